// A small fixture for script tests: an engine whose print lines are kept, one
// environment, and helpers that run a snippet and give its output or error.
#pragma once

#include "base/script/engine.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kw::script::test {

class ScriptTest : public ::testing::Test {
  protected:
    explicit ScriptTest(const Limits& limits = {}) : engine(limits) {
        engine.printSink = [this](const std::string& line) { lines.push_back(line); };
        env = engine.newEnvironment();
    }

    // The printed lines joined by line feeds, or "error: " and the error's
    // first line.
    std::string output(std::string_view source) {
        lines.clear();
        std::string error;
        if (!engine.run(env, source, "main.lua", error))
            return "error: " + error.substr(0, error.find('\n'));
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        return text;
    }

    // The whole error text of a snippet that must fail.
    std::string failure(std::string_view source) {
        std::string error;
        EXPECT_FALSE(engine.run(env, source, "main.lua", error)) << source;
        return error;
    }

    Engine engine;
    Ref env;
    std::vector<std::string> lines;
};

} // namespace kw::script::test
