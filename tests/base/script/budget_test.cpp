// The instruction budget and the memory cap: loops, caught budget errors,
// message handlers, coroutines, pattern matching and library calls that work
// in C, native calls that share the budget, and the memory limit. Every case
// that used to hang ends with the budget's or the memory error.
#include "tests/base/script/script_fixture.hpp"

#include <chrono>

namespace kw::script {
namespace {

using test::ScriptTest;

// Holds the message alone, without position or traceback. sizeof counts the closing NUL too, which
// is why endsWithBudget subtracts one.
constexpr char kBudget[] = "the script ran for too long and was stopped";

// Looks only at the first line, so a traceback below it is ignored, and only at that line's end,
// so a position may stand in front: "main.lua:4: the script ran ..." passes. An error without a
// newline is taken whole, since find then gives npos.
bool endsWithBudget(const std::string& error) {
    std::string first = error.substr(0, error.find('\n'));
    // The length test comes first because a line shorter than kBudget would make the subtraction
    // wrap round and compare throw.
    return first.size() >= sizeof kBudget - 1 &&
           first.compare(first.size() - (sizeof kBudget - 1), std::string::npos, kBudget) == 0;
}

class DefaultBudget : public ScriptTest {};

// The message has no position here because the loop sits in the main chunk, which no Lua function
// called.
TEST_F(DefaultBudget, StopsAfterTwentyMillionInstructions) {
    std::string error = failure("while true do end");
    EXPECT_TRUE(error.starts_with("the script ran for too long and was stopped\nstack traceback:"))
        << error;
    EXPECT_GT(engine.state->count, 20'000'000);
    // The count may pass the limit before the error is raised, so the test allows a small
    // overshoot rather than an exact number.
    EXPECT_LE(engine.state->count, 20'000'000 + 1'100); // and a few allocation charges
    EXPECT_EQ(output("print('next call starts afresh')"), "next call starts afresh");
    // The count starts again with each run from the host: had it carried on, it would still be
    // above 20 million here.
    EXPECT_LT(engine.state->count, 10'000);
}

TEST_F(DefaultBudget, PositionComesFromTheAuxiliaryLibrary) {
    EXPECT_EQ(failure("local function f()\n  while true do end\nend\nf()"),
              "main.lua:4: the script ran for too long and was stopped\nstack traceback:\n"
              "\tmain.lua:2: in local 'f'\n\tmain.lua:4: in main chunk");
}

class SmallBudget : public ScriptTest {
  protected:
    // One million instructions keep the many endless cases short; the second limit is 64 MiB of
    // memory.
    SmallBudget() : ScriptTest(Limits{1'000'000, std::size_t(64) << 20}) {}
};

// Each of these ran for hours or for ever before the sandbox was hardened.
TEST_F(SmallBudget, EveryEscapeEndsWithTheBudgetError) {
    // The cases fall into groups: errors caught by pcall, xpcall or a coroutine inside an outer
    // loop, single library calls that work long in C, and __close handlers that loop. The pattern
    // cases look for a 'b' that is not there: 40 stars can share out up to 40 letters in about
    // 10^23 ways, all within one call. string.rep('', 2^53) needs no memory for its result, so
    // only a charge for the repetitions can end it.
    const char* cases[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do pcall(pcall, function() while true do end end) end",
        "xpcall(function() while true do end end, function() while true do end end)",
        "while true do xpcall(function() while true do end end, function() while true do end end) "
        "end",
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "while true do pcall(coroutine.wrap(function() while true do end end)) end",
        "coroutine.wrap(function() while true do pcall(function() while true do end end) end "
        "end)()",
        "local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
        "while true do co() end",
        "while true do local co = coroutine.create(function() while true do end end) "
        "coroutine.resume(co) coroutine.close(co) end",
        "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
        "string.match(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
        "string.gsub(string.rep('a', 40), string.rep('a*', 40) .. 'b', '')",
        "for _ in string.gmatch(string.rep('a', 40), string.rep('a*', 40) .. 'b') do end",
        "while true do pcall(string.find, string.rep('a', 40), string.rep('a*', 40) .. 'b') end",
        "local s = string.rep('a', 2^20) while true do "
        "string.find(s, string.rep('a', 1000) .. 'b', 1, true) end",
        "local s = string.rep('(', 2^16) while true do pcall(string.find, s, '%b()') end",
        "string.rep('', 2^53)",
        "while true do pcall(string.rep, 'x', 2^40) end",
        "table.move({}, 1, 2^40, 1)",
        "local t = {} for i = 1, 1e5 do t[i] = i end "
        "while true do table.insert(t, 1, 0) table.remove(t, 1) end",
        "local t = {} for i = 1, 1e5 do t[i] = i end while true do table.sort(t) end",
        "local t = {} for i = 1, 1e5 do t[i] = '' end while true do table.concat(t) end",
        "local s = string.rep('x', 2^20) while true do local t = s .. s end",
        "local s = string.rep('\\x80', 2^20) while true do pcall(utf8.len, s) end",
        "local s = string.rep('\\x80', 2^20) local f = utf8.codes('') "
        "while true do pcall(f, s, 0) end",
        "local s = string.rep(' ', 2^20) while true do tonumber(s) end",
        "local s = string.rep(' ', 2^20) .. '1' while true do local _ = s + 0 end",
        "local s = string.rep(' ', 2^20) while true do string.packsize(s) end",
        "local s = string.rep('a', 2^20) while true do string.byte(s, 1, 2^19) end",
        "while true do pcall(function() local t = {} for i = 1, 1e9 do t[i] = {} end end) end",
        "do local x <close> = setmetatable({}, {__close = function() while true do end end}) end",
        "pcall(function() local x <close> = setmetatable({}, {__close = function() "
        "while true do end end}) error('e') end)",
        "local co = coroutine.create(function() local x <close> = setmetatable({}, {__close = "
        "function() while true do end end}) coroutine.yield() end) coroutine.resume(co) "
        "coroutine.close(co)",
    };
    for (const char* source : cases) {
        std::string error = failure(source);
        // Both endings count, since a case that also allocates, like the one filling t with new
        // tables, may reach the 64 MiB first. The memory error is compared whole because it
        // carries no position or traceback.
        EXPECT_TRUE(endsWithBudget(error) || error == "not enough memory") << source << "\n"
                                                                           << error;
    }
}

// Finalizers run with hooks off, so a looping one would hang: refused.
TEST_F(SmallBudget, FinalizersAreRefused) {
    // If setmetatable took the __gc field, ok would be true, and the 10,000 dropped tables would
    // give the collector reason to run the finalizer.
    EXPECT_EQ(output("local ok = pcall(setmetatable, {}, {__gc = function() while true do end end})"
                     " for i = 1, 1e4 do local t = {} end print(ok)"),
              "false");
}

// pcall does return here, but the budget is still spent, so the error must come again before
// reach() is called.
TEST_F(SmallBudget, CaughtBudgetErrorStopsTheNextInstruction) {
    int reached = 0;
    engine.setFunction(env, "reach", [&](Call&) { ++reached; });
    std::string error = failure("pcall(function() while true do end end) reach()");
    EXPECT_TRUE(endsWithBudget(error)) << error;
    EXPECT_EQ(reached, 0);
    // The bound covers both stops together: catching the first error may not buy the script
    // another long run.
    EXPECT_LE(engine.state->count, 1'000'000 + 1'010);
}

// The script spends part of the budget, then enters a native function that calls back into Lua.
// The inner call has to go on from the count it finds, not begin a new one.
TEST_F(SmallBudget, NativeCallsShareTheBudget) {
    std::int64_t before = 0, after = 0;
    std::string inner;
    engine.setFunction(env, "callBack", [&](Call& c) {
        before = c.state->count;
        // The inner error goes into its own string, so the test can check both levels separately.
        if (!engine.call(c.ref(1), {}, inner)) c.fail("inner call failed");
        after = c.state->count;
    });
    std::string error =
        failure("for i = 1, 400000 do end callBack(function() for i = 1, 1e9 do end end)");
    // An empty numeric loop costs about one instruction a turn, so 400,000 turns put the count
    // well above this loose lower bound.
    EXPECT_GT(before, 300'000);
    EXPECT_GT(after, 1'000'000);
    EXPECT_TRUE(endsWithBudget(inner)) << inner;
    // Two outcomes are right: the text passed to c.fail, or the budget error raised anew in the
    // outer script, whose budget is spent as well.
    EXPECT_TRUE(endsWithBudget(error) || error.starts_with("main.lua:1: inner call failed"))
        << error;
    EXPECT_EQ(output("print(1)"), "1");
}

// Lua keeps hooks per thread, so this checks that the long loop is stopped inside co after the
// main chunk has used about half the budget.
TEST_F(SmallBudget, CoroutinesShareTheBudget) {
    std::string error = failure("local co = coroutine.wrap(function() for i = 1, 1e9 do end end) "
                                "for i = 1, 500000 do end co()");
    EXPECT_TRUE(endsWithBudget(error)) << error;
}

class ShortDeadline : public ScriptTest {
  protected:
    // The third value sets the deadline, which the other fixtures leave at its default. The 256
    // MiB leave ample room for the texts, so that memory does not end a case first.
    ShortDeadline() : ScriptTest(Limits{20'000'000, std::size_t(256) << 20, 200}) {}
};

// Comparing long texts is the language's own work, which the instruction count
// does not see; the wall-clock backstop ends such a loop. The clock is read
// once a hook step, so the loop ends within two steps of comparisons past the
// deadline: texts of 1 MiB keep that well inside the bound on a loaded machine,
// while the instruction budget alone would take minutes.
TEST_F(ShortDeadline, LongTextComparisonsEnd) {
    // Each text is 1024 times 1024 bytes, built twice so that a and b are distinct objects with
    // equal contents. Lua does not intern strings this long, so a comparison cannot settle on the
    // pointer and has to read to the end.
    const char* cases[] = {
        "local a, b = string.rep(('x'):rep(1024), 2^10), string.rep(('x'):rep(1024), 2^10) while "
        "true do local _ = a == b end",
        "local a, b = string.rep(('x'):rep(1024), 2^10), string.rep(('x'):rep(1024), 2^10) while "
        "true do local _ = a < b end",
        "local a, b = string.rep(('x'):rep(1024), 2^10), string.rep(('x'):rep(1024), 2^10) local t "
        "= {[a] = 1} "
        "while true do local _ = t[b] end",
    };
    for (const char* source : cases) {
        auto start = std::chrono::steady_clock::now();
        std::string error = failure(source);
        EXPECT_TRUE(endsWithBudget(error)) << source << "\n" << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << source;
    }
    // A passed deadline belongs to the call that missed it and must not stop the next one.
    EXPECT_EQ(output("print('later calls run again')"), "later calls run again");
}

class SmallMemory : public ScriptTest {
  protected:
    SmallMemory() : ScriptTest(Limits{20'000'000, std::size_t(16) << 20}) {}
};

// Sizes are chosen around the 16 MiB cap: 64 KiB repeated 512 times is 32 MiB, and joining a 6 MiB
// text to itself needs 12 MiB more, 18 in all.
TEST_F(SmallMemory, LibraryCallsCannotAllocatePastTheCap) {
    EXPECT_EQ(output("print(pcall(string.rep, string.rep('x', 2^16), 512))"),
              "false\tnot enough memory");
    EXPECT_EQ(
        output("local s = string.rep('x', 6 * 2^20) print(pcall(function() return s .. s end))"),
        "false\tnot enough memory");
    EXPECT_EQ(failure("local t = {} for i = 1, 1e8 do t[i] = i end"), "not enough memory");
    // One MiB still fits, which also shows that the failed calls before it left the engine usable.
    EXPECT_EQ(output("print(#string.rep('x', 2^20))"), "1048576");
    // Three texts of 6 MiB would make a line of 18 MiB; print refuses that with a message of its
    // own.
    EXPECT_EQ(output("local s = string.rep('x', 6 * 2^20) print(pcall(print, s, s, s))"),
              "false\tthe line is too long to print");
}

// The Ref keeps the table alive, so the collector cannot bring the 40 MiB back under the cap
// before the script starts.
TEST_F(SmallMemory, NativeWritesOutsideCallsIgnoreTheCap) {
    Ref table = engine.newTable();
    for (int i = 1; i <= 40; ++i) engine.setAt(table, i, Value(std::string(1 << 20, 'x')));
    EXPECT_GT(engine.memoryInUse(), 40 << 20);
    EXPECT_EQ(failure("local t = {}"), "not enough memory"); // the script is held to the cap
}

} // namespace
} // namespace kw::script
