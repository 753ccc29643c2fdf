// The checked number-to-integer conversion, and tables made by the table
// writer: nested tables, integers kept as integers, a writer left
// unfinished that leaves the stack as it found it, and names and texts made
// once that stay valid across collections.
#include "base/script/integer.hpp"
#include "base/script/table_writer.hpp"
#include "tests/base/script/script_fixture.hpp"

#include <limits>
#include <lua.hpp>

namespace {

using namespace kw::script;
using kw::script::test::ScriptTest;

// Casting a double outside the target's range is undefined in C++, so the limits must be applied
// first. NaN compares false with both limits and therefore needs the fallback.
TEST(ScriptIntegers, NaNFallsBackAndTheRestClampsBeforeTheCast) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t lo64 = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi64 = std::numeric_limits<std::int64_t>::max();
    // fallback matters only for NaN; its value differs from want in several other rows, so a wrong
    // use of it would show.
    struct Case {
        double n;
        std::int64_t lo, hi, fallback, want;
    };
    // Fractions are cut towards zero: 3.9 gives 3 and -2.5 gives -2. The int64 rows lie on both
    // sides of 2^63, about 9.223e18: 9.3e18 clamps to the maximum, while 9.2e18 converts exactly.
    const Case cases[] = {
        {nan, 0, 10, 7, 7},
        {-nan, 0, 10, -3, -3},
        {inf, 0, 10, 7, 10},
        {-inf, 0, 10, 7, 0},
        {3.9, 0, 10, 0, 3},
        {-2.5, -5, 10, 0, -2},
        {-0.5, 0, 10, 9, 0},
        {1e20, 0, kUint32Max, 0, kUint32Max},
        {9.3e18, lo64, hi64, 0, hi64},
        {-9.3e18, lo64, hi64, 0, lo64},
        {9.2e18, lo64, hi64, 0, 9200000000000000000},
        {2147483648.0, kInt32Min, kInt32Max, 0, kInt32Max},
    };
    for (const Case& c : cases) EXPECT_EQ(toInteger(c.n, c.lo, c.hi, c.fallback), c.want) << c.n;
    EXPECT_EQ(toInt32(-1e300, 5), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(toInt32(nan, 5), 5);
}

class TableWriters : public ScriptTest {};

TEST_F(TableWriters, NestedTablesAndNumberKinds) {
    lua_State* L = engine.state->lua;
    int top = lua_gettop(L);
    {
        // The sizes are not limits: seven entries go into this table, though it is opened with 2
        // and 3.
        TableWriter w(engine, 2, 3);
        w.number("whole", 5);
        w.number("half", 2.5);
        // The view carries its length, so the NUL in the middle must survive; the script checks
        // this with #t.name == 3.
        w.text("name", std::string_view("a\0b", 3));
        w.boolean("on", true);
        // Until the matching close, writes go to the nested table. The first close below ends
        // t.pos[1], the second t.pos, and numberAt then writes to the outer table again.
        w.open("pos", 0, 2);
        w.number("x", 1);
        w.openAt(1, 0, 1);
        w.textAt(1, "deep");
        w.close();
        w.close();
        w.numberAt(1, 1e300);
        w.textAt(2, "two");
        Ref t = w.finish();
        engine.set(env, "t", Value(t));
    }
    EXPECT_EQ(output("print(math.type(t.whole), math.type(t.half), #t.name, t.on, t.pos.x, "
                     "t.pos[1][1], t[1], t[2], #t)"),
              "integer\tfloat\t3\ttrue\t1\tdeep\t1e+300\ttwo\t2");
    EXPECT_EQ(lua_gettop(L), top);
    {
        // Leaves the block with a table still open and no finish, so the destructor alone has to
        // clear the stack.
        TableWriter w(engine, 0, 1);
        w.open("left", 0, 0);
    } // not finished: nothing stays on the stack
    EXPECT_EQ(lua_gettop(L), top);
}

// The order must match the texts in the test below, since an enumerator picks its text by
// position.
enum class Made { kind, pos, x, fire };

TEST_F(TableWriters, MadeKeysNameFieldsAndTextsAcrossCollections) {
    constexpr std::string_view texts[] = {"kind", "pos", "x", "fire"};
    TableKeys keys(engine, texts);
    EXPECT_TRUE(keys.belongTo(engine));
    EXPECT_FALSE(keys.belongTo(Engine()));
    lua_State* L = engine.state->lua;
    int top = lua_gettop(L);
    // The second round writes with the same keys after a full collection, so a name that was freed
    // would show up there.
    for (int round = 0; round < 2; ++round) {
        {
            TableWriter w(engine, keys, 0, 3);
            w.madeText(Made::kind, Made::fire);
            w.number("plain", round);
            w.open(Made::pos, 0, 1);
            w.number(Made::x, 0.5);
            w.close();
            engine.set(env, "t", Value(w.finish()));
        }
        EXPECT_EQ(lua_gettop(L), top);
        // The count is 3 because x lies inside pos. Setting t to nil drops the table, so it no
        // longer holds on to the strings.
        EXPECT_EQ(output("local n = 0 for _ in pairs(t) do n = n + 1 end "
                         "print(n, t.kind, t.plain, t.pos.x) t = nil"),
                  "3\tfire\t" + std::to_string(round) + "\t0.5");
        lua_gc(L, LUA_GCCOLLECT); // only the key list keeps the names now
    }
}

} // namespace
