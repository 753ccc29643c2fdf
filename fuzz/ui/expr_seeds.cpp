// Binding expressions in the expression target's form (the expression, a
// zero byte, the data the scope answers from): the bindings of the demo
// game's screens, and a table using every operator, nesting, lengths and
// literals. Each must evaluate without error over a scope where every path
// is the number 2 and every length 3 before it is written.
#include "fuzz/seeds/demo_files.hpp"
#include "ui/expression.hpp"

#include <set>

namespace {

constexpr const char* kExpressions[] = {
    "not a.b == 2 or (x .. 'y' // 3) and #items > 1 % -4",
    "-(-(a + b) * c / 4) % 3 <= 1.65",
    "31 + 007 - 0.5 ~= n",
    "#list >= 3 and list.1.name or \"none\"",
    "\"a'b\" .. 'c\"d' .. 1.25 .. true .. nil",
    "nil == false or not nil and not not 0",
    "((((((((x))))))))",
    "a < b",
    "a > b and b >= a or a <= b",
};

// Bindings of the demo's screens: attribute values between braces, other
// than the "each" forms ("list as item"), which are not expressions.
std::set<std::string> demoBindings(kwfuzz::Seeds& seeds) {
    std::set<std::string> found;
    for (const kwfuzz::DemoFile& file : kwfuzz::demoFiles(seeds, ".krui"))
        for (std::size_t at = file.text.find("={"); at != std::string::npos;
             at = file.text.find("={", at + 2)) {
            const std::size_t end = file.text.find('}', at);
            if (end == std::string::npos) break;
            std::string binding = file.text.substr(at + 2, end - at - 2);
            if (binding.find(" as ") == std::string::npos && binding.find('{') == std::string::npos)
                found.insert(std::move(binding));
        }
    if (found.empty()) seeds.fail("the demo's screens bind nothing");
    return found;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using namespace kr::ui;
    std::vector<std::string> all(std::begin(kExpressions), std::end(kExpressions));
    for (const std::string& b : demoBindings(seeds)) all.push_back(b);
    const ExprScope scope{[](std::string_view) { return ExprValue::ofNumber(2); },
                          [](std::string_view) { return std::uint64_t{3}; }};
    int n = 0;
    for (const std::string& expression : all) {
        ExprValue value;
        std::string error;
        if (!evaluateExpression(expression, scope, value, error))
            seeds.fail(expression + ": " + error);
        std::string input = expression;
        input += '\0';
        input += "Nan 007 0x1A 12 true -3.5 texto";
        seeds.put("expr-" + std::to_string(++n), input);
    }
}
