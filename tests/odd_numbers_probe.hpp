// A module's script that hands every function of its `kr` table numbers at
// and past the ends of what a double holds (huge, infinite, not a number,
// past the 64-bit integers, tiny, negative zero), alone and in the argument
// shapes functions take (positions, boxes, a name first), each call in a
// protected call. It leaves `functions` (how many it found) and `succeeded`
// (the calls that did not raise) as globals. Left out are the functions that
// end the run.
#pragma once

namespace krtest {

inline constexpr char oddNumbersProbe[] = R"(
local odd = { 1e300, -1e300, 0/0, math.huge, -math.huge, 2^63, -2^63, 2^53 + 1, 1e-300, -0.0 }
local skip = { ["kr.quit"] = true, ["kr.robot.quit"] = true }
local list, seen = {}, {}
local function walk(t, prefix)
    seen[t] = true
    for k, v in pairs(t) do
        local name = prefix .. "." .. tostring(k)
        if type(v) == "function" then
            if not skip[name] then list[#list + 1] = { name = name, f = v } end
        elseif type(v) == "table" and not seen[v] then
            walk(v, name)
        end
    end
end
walk(kr, "kr")
table.sort(list, function(a, b) return a.name < b.name end)
functions, succeeded = #list, 0
for _, each in ipairs(list) do
    for _, x in ipairs(odd) do
        local box = { x = x, y = x, z = x, w = x, h = x, floor = x, count = x, time = x }
        for _, args in ipairs({ { x }, { x, x }, { x, x, x, x }, { "a", x, x }, { box, x },
                                { x, box }, { "a", box } }) do
            if pcall(each.f, table.unpack(args)) then succeeded = succeeded + 1 end
        end
    end
end
)";

} // namespace krtest
