// Evaluates one binding expression per input line and prints "ok " and the
// value's text form or "error " and the message. Paths answer from a fixed
// table: a is "12", b is "x", t is "true", f is "false", anything else nil.
#include "ui/view.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    using namespace kr::ui;
    ExprScope scope;
    scope.value = [](std::string_view p) {
        View::Resolved r;
        if (p == "a") r = {"12", true, 0};
        if (p == "b") r = {"x", true, 0};
        if (p == "t") r = {"true", true, 0};
        if (p == "f") r = {"false", false, 0};
        return valueOfResolved(r);
    };
    scope.length = [](std::string_view p) { return std::uint64_t(p.size()); };
    std::string line;
    while (std::getline(std::cin, line)) {
        ExprValue v;
        std::string error;
        if (evaluateExpression(line, scope, v, error))
            std::printf("ok %s\n", v.toText().c_str());
        else
            std::printf("error %s\n", error.c_str());
    }
    return 0;
}
