// Scripts for the run target: each leaves in `result` a value of another
// shape (deep and wide tables, holes, numbers at the edges, texts with any
// byte, values built by string, table, math and utf8 functions, coroutines,
// closures, protected calls and the native callback). Each must run in the
// target's sandbox and budget and its result copy out before it is written.
#include "base/script/engine.hpp"
#include "fuzz/base/script/run_sandbox.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <string>

namespace {

// Pairs a seed name with a Lua source, and a loop runs each source in a sandbox of its own, copies
// `result` out as a plain value and stores the source under the name plus ".lua". The value is a
// check and is then dropped, since the run target takes source text as its input. The scripts can
// be followed by hand: "goto" leaves { 1, 3, 5, 7, 9 }, and "native" passes 4 + 1 to its inner
// function and leaves { 5, 10 }.
constexpr std::pair<const char*, const char*> kScripts[] = {
    {"deep", "local t = {} local at = t\n"
             "for i = 1, 24 do at.next = { i, tostring(i) } at = at.next end\n"
             "result = t\n"},
    {"wide", "local t = {} for i = 1, 300 do t[i] = i * 0.5 end\n"
             "for i = 1, 50 do t['k' .. i] = i % 2 == 0 end\nresult = t\n"},
    {"holes", "result = { 1, nil, 3, [10] = 'ten', [-1] = 'minus', [1.5] = 'half' }\n"},
    {"numbers", "result = { math.maxinteger, math.mininteger, 1/0, -1/0, 0/0, -0.0,\n"
                "  2^53 + 1, 0x7fffffffffffffff // 3, 5 % -3, 3 & 5 | 8 ~ 1 << 2 >> 1 }\n"},
    {"texts", "local b = {} for i = 0, 255 do b[#b + 1] = string.char(i) end\n"
              "result = { table.concat(b), ('%q'):format('a\\0b\\n'), ('x'):rep(500),\n"
              "  ('hello world'):gsub('o', '0'), ('a,b,,c'):find(',', 1, true) }\n"},
    {"library", "local t = { 5, 3, 9, 1 } table.sort(t, function(a, b) return a > b end)\n"
                "table.insert(t, 1, 0) table.remove(t)\n"
                "result = { t, table.unpack({ 1, 2, 3 }), utf8.char(233, 8364, 128512),\n"
                "  utf8.len('ação'), string.format('%5.2f|%d|%s|%x', 3.14159, 42, nil, 255),\n"
                "  math.floor(-2.5), math.type(1), math.type(1.0), select('#', 1, nil, 3) }\n"},
    {"coroutines", "local co = coroutine.wrap(function(a)\n"
                   "  local s = 0 for i = 1, a do s = s + coroutine.yield(i) end return s end)\n"
                   "local got = { co(3) } for i = 1, 3 do got[#got + 1] = co(i) end\n"
                   "result = got\n"},
    {"closures",
     "local function counter() local n = 0 return function() n = n + 1 return n end end\n"
     "local c = counter() c() c()\n"
     "local ok, err = pcall(error, { code = 7 })\n"
     "local ok2, msg = pcall(function() local x = nil return x.y end)\n"
     "result = { c(), ok, err.code, ok2, type(msg), (xpcall(error, tostring)) }\n"},
    {"metatables", "local mt = { __index = function(_, k) return k .. '!' end,\n"
                   "  __len = function() return 3 end, __tostring = function() return 'obj' end }\n"
                   "local o = setmetatable({}, mt)\n"
                   "result = { o.name, #o, tostring(o), rawlen(o), rawget(o, 'name') }\n"},
    {"native", "result = native(function(x) return native(function(y) return { y, y * 2 } end, x + "
               "1) end, 4)\n"},
    {"goto", "local i, out = 0, {}\n::again:: i = i + 1\n"
             "if i % 2 == 0 then goto again end out[#out + 1] = i\n"
             "if i < 9 then goto again end\nresult = out\n"},
    {"scalar", "result = 'just a text'\n"},
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using namespace kw::script;
    // Both halves are plain C strings, which carry no length, so a raw zero byte would cut a
    // source short. That is why "texts" spells its zero as an escape for Lua to expand.
    for (const auto& [name, source] : kScripts) {
        // A new sandbox for each script keeps globals apart: a script that forgot to set `result`
        // can't pass on the value of the one before it.
        runfuzz::Sandbox sandbox;
        Engine& engine = sandbox.engine;
        const Ref& env = sandbox.env;
        std::string error;
        kw::Plain plain;
        // The order matters: `result` is read and copied only after the run succeeded, so `error`
        // belongs to the step that failed.
        if (!engine.run(env, source, "seed.lua", error) ||
            !engine.toPlain(engine.getPath(env, "result"), plain, error))
            seeds.fail(std::string(name) + ": " + error);
        // The length counts as well as the text, because the target passes 1 + size % 8 to
        // readInPlace: a source of 23 bytes gives 8.
        seeds.put(std::string(name) + ".lua", source);
    }
}
