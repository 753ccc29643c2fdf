// What a sandbox environment holds and what it does not, the locked string
// metatable, independent environments, running chunks, print and error texts.
#include "tests/base/script/script_fixture.hpp"

namespace kw::script {
namespace {

using test::ScriptTest;

// Runs short Lua snippets in an environment made afresh for each test and compares what they
// print, or the error they end with, to exact strings. output() empties the captured lines, runs
// the source as main.lua and joins the result; failure() expects the run to fail and returns the
// whole error text, traceback included. Snippets within one test share the fixture's environment,
// so a global set by one is there for the next. Expected texts hold line numbers and tabs, so
// moving a line inside a snippet changes them.
struct Snippet {
    const char* source;
    const char* output;
};

class Sandbox : public ScriptTest {};

TEST_F(Sandbox, HoldsExactlyTheSandboxNames) {
    // pairs has no fixed order, so the names are sorted first. The snippet's own t and k are
    // locals and stay out of _G; a global added to the sandbox has to be added here too.
    EXPECT_EQ(output("local t = {} for k in pairs(_G) do t[#t + 1] = k end "
                     "table.sort(t) print(table.concat(t, ' '))"),
              "_G assert coroutine error getmetatable ipairs math next pairs pcall print "
              "rawequal rawget rawlen rawset select setmetatable string table tonumber "
              "tostring type utf8 xpcall");
}

TEST_F(Sandbox, Rules) {
    // The rows use locals only, so none depends on an earlier one. __gc is refused when the
    // metatable is set, while adding the field to a metatable already in use is accepted.
    const Snippet cases[] = {
        {"print(load, loadfile, dofile, require, collectgarbage, warn, _VERSION)",
         "nil\tnil\tnil\tnil\tnil\tnil\tnil"},
        {"print(os, io, debug, package, loadstring, module)", "nil\tnil\tnil\tnil\tnil\tnil"},
        {"print(_G == _ENV, _G._G == _G, _ENV._G._G == _ENV)", "true\ttrue\ttrue"},
        {"print(getmetatable(''), getmetatable('abc'))", "false\tfalse"},
        {"print(pcall(setmetatable, '', {}))",
         "false\tbad argument #1 to 'setmetatable' (table expected, got string)"},
        {"print(('x'):rep(3), ('%d'):format(7), #('abc'))", "xxx\t7\t3"},
        {"print(type(string.dump), type(coroutine.wrap), type(utf8.char), type(math.pi))",
         "function\tfunction\tfunction\tnumber"},
        {"print(select('#', string.find('abc', 'b')), string.find('abc', 'b', 1, true))",
         "2\t2\t2"},
        {"print(pcall(setmetatable, {}, {__gc = function() end}))",
         "false\tbad argument #2 to 'setmetatable' (a metatable with __gc is not allowed)"},
        {"local mt = {} local t = setmetatable({}, mt) mt.__gc = print "
         "print(getmetatable(t) == mt)",
         "true"},
        {"print(pcall(setmetatable, setmetatable({}, {__metatable = 1}), {}))",
         "false\tcannot change a protected metatable"},
        {"print(pcall(setmetatable, {}, 1))",
         "false\tbad argument #2 to 'setmetatable' (nil or table expected, got number)"},
        {"local t = setmetatable({}, {__index = function(_, k) return k .. '!' end}) "
         "print(t.x, setmetatable(t, nil) == t, t.x)",
         "x!\ttrue\tnil"},
    };
    // A snippet that raises comes back as "error: " and its first line, so it shows as a mismatch
    // and not as empty output.
    for (const Snippet& c : cases) EXPECT_EQ(output(c.source), c.output) << c.source;
}

TEST_F(Sandbox, StringMetatableCannotBeReached) {
    // getmetatable gives false for a string, so the index is tried on a boolean and fails before
    // any shared table is reached.
    EXPECT_EQ(output("print(pcall(function() return getmetatable('').__index end))"),
              "false\tmain.lua:1: attempt to index a boolean value");
}

TEST_F(Sandbox, EnvironmentsAreIndependent) {
    Ref other = engine.newEnvironment();
    // Removing string.upper changes this environment's table, yet the method call still works:
    // methods on strings do not look in that table.
    EXPECT_EQ(output("string.upper = nil; math.pi = 3; x = 1; print(('a'):upper(), string.upper)"),
              "A\tnil");
    std::string error;
    // run() is called directly here, so the line printed above must be cleared by hand or lines
    // would hold two entries.
    lines.clear();
    ASSERT_TRUE(engine.run(other, "print(x, math.pi > 3.14, ('b'):upper(), type(string.upper))",
                           "other.lua", error))
        << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "nil\ttrue\tB\tfunction");
}

TEST_F(Sandbox, Print) {
    EXPECT_EQ(output("print(1, nil, 2.5, true, {})"), "1\tnil\t2.5\ttrue\ttable");
    // 2^53 is 9007199254740992 and is cut to 14 significant digits, while 1e15 is written in full.
    // The zero byte is appended as a std::string because a literal would end there.
    EXPECT_EQ(output("print(print, false, -0.0, 2^53, 1e15, 'a\\0b')"),
              "function\tfalse\t0\t9.007199254741e+15\t1000000000000000\ta" + std::string(1, '\0') +
                  "b");
    // Two empty lines joined by one line feed; a single empty line would look the same as no print
    // at all.
    EXPECT_EQ(output("print() print('')"), "\n");
    EXPECT_EQ(output("print(coroutine.create(print))"), "");
    // With no sink the line is dropped and the run still succeeds, otherwise output() would return
    // an "error: " text.
    engine.printSink = nullptr;
    EXPECT_EQ(output("print('dropped')"), "");
}

TEST_F(Sandbox, RunFailures) {
    EXPECT_EQ(failure("x = = 1"), "main.lua:1: unexpected symbol near '='");
    EXPECT_EQ(failure("\n\nlocal x = ("), "main.lua:3: unexpected symbol near <eof>");
    std::string error;
    EXPECT_FALSE(engine.run(Ref(), "x = 1", "main.lua", error));
    EXPECT_EQ(error, "a script needs an environment");
    // A reference to a function is no environment either, and gets the same text as an empty one.
    EXPECT_FALSE(engine.run(engine.getPath(env, "print").ref, "x = 1", "main.lua", error));
    EXPECT_EQ(error, "a script needs an environment");
    Engine other;
    EXPECT_FALSE(engine.run(other.newEnvironment(), "x = 1", "main.lua", error));
    EXPECT_EQ(error, "a script needs an environment");
}

TEST_F(Sandbox, RefusesPrecompiledChunks) {
    std::string dumped;
    engine.setFunction(env, "keep", [&](Call& c) { dumped = c.text(1); });
    ASSERT_EQ(output("keep(string.dump(function() return 1 end))"), "");
    ASSERT_GT(dumped.size(), 4u);
    // The hex escape ends before the L, which is no hex digit, so this compares four bytes:
    // escape, L, u, a.
    EXPECT_EQ(dumped.substr(0, 4), "\x1bLua");
    EXPECT_EQ(failure(dumped), "attempt to load a binary chunk (mode is 't')");
}

TEST_F(Sandbox, ErrorTexts) {
    EXPECT_EQ(failure("local function f()\n  error('boom')\nend\nf()"),
              "main.lua:2: boom\nstack traceback:\n\t[C]: in function 'error'\n"
              "\tmain.lua:2: in local 'f'\n\tmain.lua:4: in main chunk");
    // A table has no text, so the message is the bare word "error". The number 42 below keeps its
    // text but gets no position, since Lua adds one to string messages only.
    EXPECT_EQ(failure("error({})"),
              "error\nstack traceback:\n\t[C]: in function 'error'\n\tmain.lua:1: in main chunk");
    EXPECT_EQ(failure("error(42)"),
              "42\nstack traceback:\n\t[C]: in function 'error'\n\tmain.lua:1: in main chunk");
    EXPECT_EQ(failure("local t = nil\nreturn t.x"),
              "main.lua:2: attempt to index a nil value (local 't')\nstack traceback:\n"
              "\tmain.lua:2: in main chunk");
}

TEST_F(Sandbox, XpcallRunsTheHandlerWithTheError) {
    // An error inside the handler is handed to the handler again: 'x' raises 'y', and the second
    // call returns "y!". A handler that fails each time ends as "error in error handling".
    const Snippet cases[] = {
        {"print(xpcall(function() error('x') end, function(m) return 'H:' .. m end))",
         "false\tH:main.lua:1: x"},
        {"print(xpcall(function(a, b) return a + b, 'ok' end, print, 1, 2))", "true\t3\tok"},
        {"print(xpcall(error, function(m) error('again') end, 'x'))",
         "false\terror in error handling"},
        {"print(xpcall(error, function(m) if m == 'x' then error('y', 0) end return m .. '!' end, "
         "'x'))",
         "false\ty!"},
        {"print(pcall(xpcall, print))",
         "false\tbad argument #2 to 'xpcall' (function expected, got no value)"},
        {"local co = coroutine.wrap(function() return xpcall(function() "
         "coroutine.yield(1) return 2 end, print) end) print(co()) print(co())",
         "1\ntrue\t2"},
    };
    for (const Snippet& c : cases) EXPECT_EQ(output(c.source), c.output) << c.source;
}

TEST_F(Sandbox, MemoryInUseFollowsTheScripts) {
    std::int64_t before = engine.memoryInUse();
    // big is a global so that the table outlives the snippet and is still counted by the next
    // reading.
    ASSERT_EQ(output("big = {} for i = 1, 100000 do big[i] = i end"), "");
    std::int64_t grown = engine.memoryInUse();
    EXPECT_GT(grown, before + 1'000'000);
    ASSERT_EQ(output("big = nil"), "");
    // The sandbox has no collectgarbage, so garbage is made to drive the collector until the big
    // table is gone, for at most 50 rounds.
    for (int i = 0; i < 50 && engine.memoryInUse() > before + 500'000; ++i)
        output("local t = {} for i = 1, 2000 do t[i] = {} end");
    EXPECT_LT(engine.memoryInUse(), grown - 1'000'000);
}

} // namespace
} // namespace kw::script
