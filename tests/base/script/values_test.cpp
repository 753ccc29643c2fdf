// Script values, references and native calls: reading and pushing, texts of
// values, native functions and their failures, calls into scripts, dotted
// paths, direct writes, and the conversions to and from kw::Plain.
#include "tests/base/script/script_fixture.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kw::script {
namespace {

using test::ScriptTest;

// Passes values between C++ and Lua in both directions and checks what arrives. kept() catches a
// script value through a native function and converted() hands it on to toPlain; other tests
// register native functions of their own, call script functions, or read and write tables by
// dotted path or directly. References are tied to the engine that made them, and an empty or
// foreign one reads as nil. Tests of the memory cap build a second, small engine beside the
// fixture's. The closing test checks toInteger alone, with no engine.
class Values : public ScriptTest {
  protected:
    // The value a snippet returns through the native function `keep`.
    Value kept(std::string_view source) {
        // Stays Nil when the snippet never calls keep.
        Value v;
        // The function writes to a local of this call, so keep may run only during the run below.
        // Each kept() registers it anew, which replaces the one before.
        engine.setFunction(env, "keep", [&v](Call& c) { v = c.arg(1); });
        std::string error;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this method has one to return.
        EXPECT_TRUE(engine.run(env, source, "main.lua", error)) << error;
        return v;
    }

    // toPlain of what a snippet keeps: the error text, or "ok".
    std::string converted(std::string_view source, Plain& out) {
        std::string error;
        return engine.toPlain(kept(source), out, error) ? "ok" : error;
    }
};

TEST_F(Values, TextOfValues) {
    // Whole numbers are written in full up to a bound between 8.9e15 and 9e15; beyond it, and for
    // fractions, 14 significant digits are used. So 1e15 has sixteen digits here and not an
    // exponent, and minus zero loses its sign.
    struct Case {
        double number;
        const char* text;
    } cases[] = {{-0.0, "0"},
                 {0.1, "0.1"},
                 {1e15, "1000000000000000"},
                 {1e16, "1e+16"},
                 {3, "3"},
                 {-42, "-42"},
                 {2.5, "2.5"},
                 {1.0 / 3, "0.33333333333333"},
                 {8.9e15, "8900000000000000"},
                 {9e15, "9e+15"},
                 {HUGE_VAL, "inf"},
                 {-HUGE_VAL, "-inf"}};
    for (const Case& c : cases) EXPECT_EQ(Value(c.number).text(), c.text) << c.number;
    EXPECT_EQ(Value::fromBool(true).text(), "true");
    EXPECT_EQ(Value::fromBool(false).text(), "false");
    EXPECT_EQ(Value("abc").text(), "abc");
    // text() is empty for nil and for tables, unlike print, which writes "nil" and "table" for
    // them.
    EXPECT_EQ(Value().text(), "");
    EXPECT_EQ(Value(engine.newTable()).text(), "");
}

TEST_F(Values, ReadingScriptValues) {
    EXPECT_EQ(kept("keep(nil)").kind, Value::Nil);
    // A missing argument reads the same as an explicit nil.
    EXPECT_EQ(kept("keep()").kind, Value::Nil);
    Value b = kept("keep(false)");
    EXPECT_EQ(b.kind, Value::Boolean);
    EXPECT_FALSE(b.boolean);
    EXPECT_EQ(kept("keep(7)").number, 7);
    // The power operator gives a float in Lua, and 2^63 is just past the largest 64-bit integer,
    // so it must arrive as a double without passing through an integer.
    EXPECT_EQ(kept("keep(2^63)").number, std::ldexp(1.0, 63));
    // The length is given because a std::string made from the bare literal would stop at the zero
    // byte.
    EXPECT_EQ(kept("keep('a\\0b')").str, std::string("a\0b", 3));
    Value t = kept("keep({})");
    EXPECT_EQ(t.kind, Value::Table);
    EXPECT_FALSE(t.ref.empty());
    EXPECT_EQ(kept("keep(print)").kind, Value::Function);
    EXPECT_EQ(kept("keep(function() end)").kind, Value::Function);
    EXPECT_EQ(kept("keep(coroutine.create(print))").kind, Value::Other);
}

TEST_F(Values, PushingNumbers) {
    std::string types;
    engine.setFunction(env, "show", [&](Call& c) { types = c.text(1); });
    // select(i, ...) returns everything from i on; the extra parentheses cut it to one value.
    // listTypes unpacks a table, so both ways of pushing are judged by the same typesOf.
    ASSERT_EQ(output("function typesOf(...) local t = {} for i = 1, select('#', ...) do "
                     "t[i] = math.type((select(i, ...))) end show(table.concat(t, ' ')) end "
                     "function listTypes(list) typesOf(table.unpack(list)) end"),
              "");
    std::string error;
    // Numbers passed as arguments become Lua integers when whole and not too large: 8.9e15 does,
    // 2^53 + 2 stays a float. Minus zero becomes the integer 0.
    ASSERT_TRUE(engine.call(engine.getPath(env, "typesOf").ref,
                            {3, 2.5, std::ldexp(1.0, 53) + 2, 8.9e15, 1e19, -0.0}, error))
        << error;
    EXPECT_EQ(types, "integer float float integer float integer");
    Plain list = Plain::makeTable();
    // Inside a converted table the bound is wider: 2^53 + 2 and 9.1e18 become integers, and 1e19,
    // past the 64-bit range, stays a float. The two ways of pushing thus differ on purpose of this
    // test, and merging them would change one result.
    for (double n : {3.0, std::ldexp(1.0, 53) + 2, 9.1e18, 1e19, 2.5})
        list.items.push_back(Plain::fromNumber(n));
    ASSERT_TRUE(engine.call(engine.getPath(env, "listTypes").ref, {engine.toValue(list)}, error))
        << error;
    EXPECT_EQ(types, "integer integer integer float float");
}

TEST_F(Values, CallAccessors) {
    std::vector<std::string> seen;
    // Arguments count from 1. number() reads the string '12' as 12 and gives its fallback, here
    // -1, for 'abc'. boolean() follows Lua's truth, so 0 is true and only the false argument gives
    // "f". Index 0 and indexes past the seven arguments read as nil or empty text.
    engine.setFunction(env, "probe", [&](Call& c) {
        seen = {std::to_string(c.count()),
                numberText(c.number(1, -1)),
                numberText(c.number(2, -1)),
                numberText(c.number(3, -1)),
                c.text(1),
                c.text(3),
                c.text(4),
                c.text(5),
                c.text(9),
                c.boolean(5) ? "t" : "f",
                c.boolean(6) ? "t" : "f",
                c.boolean(7) ? "t" : "f",
                c.ref(4).empty() ? "no ref" : "ref",
                c.ref(1).empty() ? "no ref" : "ref",
                c.arg(0).kind == Value::Nil && c.arg(8).kind == Value::Nil ? "nil" : "?"};
    });
    ASSERT_EQ(output("probe('12', 'abc', 2.5, {}, 3, false, 0)"), "");
    std::vector<std::string> expected = {"7", "12", "-1", "2.5", "12",  "2.5",    "",   "3",
                                         "",  "t",  "f",  "t",   "ref", "no ref", "nil"};
    EXPECT_EQ(seen, expected);
}

TEST_F(Values, NativeResultsAndCoroutines) {
    // Results reach the script in the order they are pushed. An absent third argument gives an
    // empty reference, which is pushed as nil.
    engine.setFunction(env, "pair", [](Call& c) {
        c.push(Value(c.number(1, 0) * 2));
        c.push(Value(c.text(2) + "!"));
        c.pushRef(c.ref(3));
    });
    EXPECT_EQ(output("local a, b, c = pair(4, 'x', print) print(a, b, c == print)"), "8\tx!\ttrue");
    // The native function is called on a coroutine's own stack, before and after a yield. With n =
    // 10 the first call gives 20 and "co!"; the second gets 11 and no text, so it gives 22, "!"
    // and nil.
    EXPECT_EQ(output("local co = coroutine.wrap(function(n) "
                     "local a, b = pair(n, 'co') coroutine.yield(a, b) return pair(n + 1) end) "
                     "print(co(10)) print(co())"),
              "20\tco!\n22\t!\tnil");
    std::string error;
    engine.setFunction(env, "callIn", [&](Call& c) {
        Value r;
        // Calls back into the engine while a coroutine is running. The script's error is passed on
        // as this function's own, and the return keeps r from being pushed after it.
        if (!engine.call(c.ref(1), {Value(c.number(2, 0))}, error, &r)) return c.fail(error);
        c.push(r);
    });
    EXPECT_EQ(output("local co = coroutine.wrap(function() "
                     "coroutine.yield(callIn(function(x) return x * 3 end, 5)) end) print(co())"),
              "15");
}

TEST_F(Values, NativeFailures) {
    engine.setFunction(env, "refuse", [](Call& c) { c.fail("no way"); });
    engine.setFunction(env, "oops", [](Call&) { throw std::runtime_error("oops"); });
    engine.setFunction(env, "bad", [](Call&) { throw std::bad_alloc(); });
    EXPECT_EQ(output("print(pcall(refuse))"), "false\tno way");
    EXPECT_EQ(output("\n\n\n\n\n\nprint(pcall(function() refuse() end))"),
              "false\tmain.lua:7: no way");
    EXPECT_EQ(output("print(pcall(function() oops() end))"), "false\tmain.lua:1: oops");
    // A C++ exception turns into a script error carrying its what() text, so pcall can catch it
    // like any other.
    EXPECT_EQ(output("print(pcall(function() bad() end))"), "false\tmain.lua:1: std::bad_alloc");
    EXPECT_EQ(failure("local x = 1\noops()"),
              "main.lua:2: oops\nstack traceback:\n\t[C]: in global 'oops'\n"
              "\tmain.lua:2: in main chunk");
}

TEST_F(Values, ScriptErrorsUnwindNativeFrames) {
    // Counts destructor runs. An error that jumped over the native frame would leave the count at
    // 0.
    struct Guard {
        int& n;
        ~Guard() { ++n; }
    };
    // The second limit caps the engine's memory at 4 MiB, half the size of the string pushed
    // below. The string itself is built in C++ memory, so it is the push that fails.
    Engine small(Limits{20'000'000, std::size_t(4) << 20});
    Ref smallEnv = small.newEnvironment();
    int destroyed = 0;
    small.setFunction(smallEnv, "huge", [&](Call& c) {
        Guard g{destroyed};
        c.push(Value(std::string(std::size_t(8) << 20, 'x'))); // raises a memory error
        c.fail("not reached");
    });
    std::string lastLine;
    // The fixture's sink belongs to its own engine; this one needs another to show what the
    // snippet prints.
    small.printSink = [&](const std::string& line) { lastLine = line; };
    std::string error;
    ASSERT_TRUE(small.run(smallEnv, "print(pcall(huge))", "main.lua", error)) << error;
    EXPECT_EQ(lastLine, "false\tnot enough memory");
    // One run exactly: the frame was unwound, and not twice.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Values, CallingScriptFunctions) {
    ASSERT_EQ(output("function add(a, b) return a + b end function boom() error('no') end "
                     "callable = setmetatable({}, {__call = function() return 1 end})"),
              "");
    std::string error;
    Value r;
    ASSERT_TRUE(engine.call(engine.getPath(env, "add").ref, {2, 3.5}, error, &r)) << error;
    EXPECT_EQ(r.number, 5.5);
    // r still holds 5.5 from the call above. print returns nothing, so the call has to reset it to
    // Nil.
    ASSERT_TRUE(engine.call(engine.getPath(env, "print").ref, {}, error, &r));
    EXPECT_EQ(r.kind, Value::Nil);
    EXPECT_FALSE(engine.call(engine.getPath(env, "boom").ref, {}, error));
    EXPECT_TRUE(error.starts_with("main.lua:1: no\nstack traceback:\n")) << error;
    // Only functions can be called from C++. A table with __call is refused with the same text as
    // an empty reference, though a script could call it.
    EXPECT_FALSE(engine.call(engine.getPath(env, "callable").ref, {}, error));
    EXPECT_EQ(error, "not a function");
    EXPECT_FALSE(engine.call(Ref(), {}, error));
    EXPECT_EQ(error, "not a function");
}

TEST_F(Values, Paths) {
    // The second statement replaces the string under the empty key with a table that has an empty
    // key of its own, which the path "a.." needs.
    ASSERT_EQ(output("a = {10, 20, x = {y = 'deep'}, ['1234567890'] = 'ten digits', [''] = 'empty'}"
                     " a[''] = {[''] = 'twice'} "
                     "proxy = setmetatable({}, {__index = function(_, k) return k .. '?' end, "
                     "__len = function() return 7 end, __newindex = function(t, k, v) "
                     "rawset(t, k, v .. '!') end}) badLength = setmetatable({}, "
                     "{__len = function() return 'x' end})"),
              "");
    // A piece made of digits is an integer key, leading zeros included, so "a.02" reads a[2]. Ten
    // digits stay a string key. "a.." splits into a and two empty pieces, giving "twice". A path
    // that breaks off on the way gives nil, not an error.
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {{"a.2", "20"},         {"a.02", "20"},        {"a.1234567890", "ten digits"},
                 {"a.x.y", "deep"},     {"a.x.y.z", ""},       {"a.3", ""},
                 {"a..", "twice"},      {"proxy.key", "key?"}, {"proxy.12", "12?"},
                 {"nothing.at.all", ""}};
    for (const Case& c : cases) EXPECT_EQ(engine.getPath(env, c.path).text(), c.text) << c.path;
    EXPECT_EQ(engine.getPath(Ref(), "a").kind, Value::Nil);
    EXPECT_EQ(engine.lengthAt(env, "a"), 2);
    // __len is honoured, here 7 for a table with no elements. A result that is no number, or a
    // value that is no table such as a[1], counts as 0.
    EXPECT_EQ(engine.lengthAt(env, "proxy"), 7);
    EXPECT_EQ(engine.lengthAt(env, "badLength"), 0);
    EXPECT_EQ(engine.lengthAt(env, "a.1"), 0);

    std::string error;
    EXPECT_TRUE(engine.setPath(env, "a.x.z", Value("new"), error));
    EXPECT_EQ(engine.getPath(env, "a.x.z").text(), "new");
    EXPECT_TRUE(engine.setPath(env, "top", Value(1), error));
    EXPECT_EQ(output("print(top)"), "1");
    // Unlike set(), setPath goes through __newindex: the metamethod adds the "!" before storing.
    EXPECT_TRUE(engine.setPath(env, "proxy.w", Value("v"), error));
    EXPECT_EQ(output("print(rawget(proxy, 'w'))"), "v!");
    // The script reads a[5] with an integer key, so a path piece written as the string "5" would
    // show as nil.
    EXPECT_TRUE(engine.setPath(env, "a.5", Value("five"), error));
    EXPECT_EQ(output("print(a[5])"), "five");
    // There is no global x, and setPath does not create the tables on the way.
    EXPECT_FALSE(engine.setPath(env, "x.y", Value(1), error));
    EXPECT_EQ(error, "'x.y' does not lead to a table");
    EXPECT_FALSE(engine.setPath(Ref(), "x", Value(1), error));
    EXPECT_EQ(error, "nowhere to write");
    EXPECT_FALSE(engine.setPath(env, "", Value(1), error));
    EXPECT_EQ(error, "nowhere to write");
    ASSERT_EQ(output("locked = setmetatable({}, {__newindex = function() error('locked') end})"),
              "");
    // An error raised by the metamethod comes back in error with its traceback, and the write
    // counts as failed.
    EXPECT_FALSE(engine.setPath(env, "locked.x", Value(1), error));
    EXPECT_TRUE(error.starts_with("main.lua:1: locked\nstack traceback:")) << error;
}

TEST_F(Values, DirectWritesAreRaw) {
    // __newindex raises on each new key, so a write that honoured it could not store the values
    // read back below.
    ASSERT_EQ(output("guarded = setmetatable({}, {__newindex = function() error('no') end})"), "");
    Ref guarded = engine.getPath(env, "guarded").ref;
    engine.set(guarded, "name", Value("n"));
    engine.setAt(guarded, 1, Value(1));
    engine.setRef(guarded, "self", guarded);
    // An empty reference is stored as nil.
    engine.setRefAt(guarded, 2, Ref());
    engine.setFunction(guarded, "f", [](Call& c) { c.push(Value(5)); });
    EXPECT_EQ(output("print(rawget(guarded, 'name'), guarded[1], guarded.self == guarded, "
                     "guarded[2], guarded.f())"),
              "n\t1\ttrue\tnil\t5");
    // Writing a nil value removes the field.
    engine.set(guarded, "name", Value());
    EXPECT_EQ(output("print(guarded.name)"), "nil");
    Ref notTable = engine.getPath(env, "print").ref;
    // These writes return nothing, so a caller cannot tell that a target which is no table, or an
    // empty reference, was ignored.
    engine.set(notTable, "x", Value(1)); // nothing happens
    engine.setFunction(Ref(), "x", [](Call&) {});
    EXPECT_EQ(output("print(1)"), "1");
}

TEST_F(Values, ReferencesBelongToOneEngine) {
    // Held by pointer so that the engine can be destroyed while references to its tables still
    // exist.
    auto other = std::make_unique<Engine>();
    Ref foreign = other->newTable();
    other->set(foreign, "x", Value(1));
    // A foreign reference arrives as nil and not as some unrelated object of this engine. pushRef
    // and toPlain below keep the same rule, and toPlain counts it as a success.
    engine.set(env, "foreign", Value(foreign));
    EXPECT_EQ(output("print(foreign)"), "nil");
    engine.setFunction(env, "giveForeign", [&](Call& c) { c.pushRef(foreign); });
    EXPECT_EQ(output("print(giveForeign())"), "nil");
    Plain out;
    std::string error;
    EXPECT_TRUE(engine.toPlain(Value(foreign), out, error));
    EXPECT_EQ(out.kind, Plain::Nil);
    Ref kept = other->newTable();
    Ref copy = kept;
    // foreign, kept and copy are all released after this, at the end of the test.
    other.reset();
    EXPECT_FALSE(copy.empty()); // released after its engine: touches nothing
}

TEST_F(Values, ReleasingAReferenceFreesItsEntry) {
    std::int64_t before = engine.memoryInUse();
    {
        // The inner block sets the moment of release: all 10000 references go before the garbage
        // rounds start.
        std::vector<Ref> refs;
        for (int i = 0; i < 10000; ++i) refs.push_back(engine.newTable());
        EXPECT_GT(engine.memoryInUse(), before + 200'000);
    }
    // Letting go of a reference only makes its table collectable; 20 rounds of 5000 tables give
    // the collector reason to run.
    for (int i = 0; i < 20; ++i) output("local t = {} for i = 1, 5000 do t[i] = {} end");
    std::vector<Ref> again;
    for (int i = 0; i < 10000; ++i) again.push_back(engine.newTable()); // reuses the entries
    // Checked with the second 10000 tables still held, so the bound leaves room for one batch and
    // what the collector has not yet freed.
    EXPECT_LT(engine.memoryInUse(), before + 2'000'000);
}

TEST_F(Values, ToPlainRules) {
    Plain p;
    // The keys 1 to 3 form an unbroken run and become items; the string key becomes a field.
    ASSERT_EQ(converted("keep({'a', 'b', 'c', name = 'n'})", p), "ok");
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_EQ(p.items[2].text, "c");
    ASSERT_EQ(p.fields.size(), 1u);
    EXPECT_EQ(p.fields[0].name, "name");
    EXPECT_FALSE(p.lossy);

    // A key that is neither a string nor part of an unbroken run from 1 marks the result lossy and
    // drops all items: with 1, 2 and 4 present, even 1 and 2 go. String fields stay. The print
    // under key 1.5 goes with its key, so it does not fail the conversion.
    struct Lossy {
        const char* source;
        std::size_t fields;
    } lossy[] = {{"keep({[1] = 1, [2] = 2, [4] = 4, name = 'n'})", 1},
                 {"keep({[0] = 1, a = 1})", 1},
                 {"keep({[true] = 1, a = 1, b = 2})", 2},
                 {"keep({[1.5] = print, a = 1})", 1},
                 {"keep({[{}] = 1, [-3] = 2, [print] = 3})", 0},
                 {"keep({1, 2, [2^60] = 3})", 0}};
    for (const Lossy& c : lossy) {
        Plain out;
        ASSERT_EQ(converted(c.source, out), "ok") << c.source;
        EXPECT_TRUE(out.lossy) << c.source;
        EXPECT_TRUE(out.items.empty()) << c.source;
        EXPECT_EQ(out.fields.size(), c.fields) << c.source;
    }

    ASSERT_EQ(converted("keep({1, 2.5, 'x', true, {n = {}}})", p), "ok");
    // p held three items and a field before, so five items show that a conversion replaces what
    // was there.
    ASSERT_EQ(p.items.size(), 5u);
    EXPECT_EQ(p.items[1].number, 2.5);
    EXPECT_TRUE(p.items[3].boolean);
    ASSERT_NE(p.items[4].find("n"), nullptr);
    EXPECT_EQ(p.items[4].find("n")->kind, Plain::Table);
}

TEST_F(Values, ToPlainFailures) {
    // Errors name the path to the offending value. Only a table inside itself is a cycle; {t, t}
    // is legal but copied twice, so 30 rounds would double to about a billion tables. They make 31
    // levels, within the depth limit, so size is what fails. The repeated 1 MiB string counts each
    // time, about 300 MiB.
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"local t = {} t.self = t keep(t)", "field 'self' holds a table that holds it"},
        {"local t = {} t[1] = t keep(t)", "field '1' holds a table that holds it"},
        {"local t = {a = {}} t.a.b = {c = t} keep(t)", "field 'a.b.c' holds a table that holds it"},
        {"keep({items = {1, 2, print}})", "field 'items.3' is a function, which cannot be copied"},
        {"keep({co = coroutine.create(print)})", "field 'co' is a thread, which cannot be copied"},
        {"keep({[5] = print})", "field '5' is a function, which cannot be copied"},
        {"keep(print)", "the value is a function, which cannot be copied"},
        {"keep(coroutine.create(print))", "the value is a function, which cannot be copied"},
        {"local t = {} for i = 1, 30 do t = {t, t} end keep(t)", "the value is too large to copy"},
        {"local s = string.rep('x', 2^20) local t = {} for i = 1, 300 do t[i] = s end keep(t)",
         "the value is too large to copy"},
    };
    for (const Case& c : cases) {
        Plain out = Plain(std::string("untouched"));
        EXPECT_EQ(converted(c.source, out), c.error) << c.source;
    }
    // What a failure leaves in out depends on where it happens: a value refused outright leaves it
    // alone, a failure inside a table sets it to nil. Callers cannot count on the old content.
    Plain out = Plain(std::string("untouched"));
    converted("keep(print)", out);
    EXPECT_EQ(out.text, "untouched");
    converted("local t = {} t.self = t keep(t)", out);
    EXPECT_EQ(out.kind, Plain::Nil);
}

TEST_F(Values, ToPlainDepth) {
    // The outer table is level 1, which is why the loop starts at 2: nested(32) makes exactly 32
    // tables, the deepest allowed.
    auto nested = [](int depth) {
        return "local t = {} local top = t for i = 2, " + std::to_string(depth) +
               " do t.a = {} t = t.a end keep(top)";
    };
    Plain out;
    EXPECT_EQ(converted(nested(32), out), "ok");
    // The table at level 33 is reached by 32 names: this first one and the 31 that the loop adds.
    std::string path = "a";
    for (int i = 3; i <= 33; ++i) path += ".a";
    EXPECT_EQ(converted(nested(33), out), "field '" + path + "' is nested too deep");
}

TEST_F(Values, ToValueAndBack) {
    Plain p = Plain::makeTable();
    p.items.push_back(Plain(std::string("one")));
    p.items.push_back(Plain::fromNumber(2));
    p.set("flag", Plain::fromBool(true));
    // set() returns a reference to the stored value, so the second call writes into the nested
    // table.
    p.set("nested", Plain::makeTable()).set("x", Plain::fromNumber(1.5));
    p.set("dup", Plain::fromNumber(1));
    // Pushed straight into fields to get two entries of one name. The later one wins in the Lua
    // table, so built.dup is 2 and only three fields come back.
    p.fields.push_back(Plain::Field{"dup", Plain::fromNumber(2)});
    Value v = engine.toValue(p);
    ASSERT_EQ(v.kind, Value::Table);
    engine.set(env, "built", v);
    EXPECT_EQ(output("print(#built, built[1], built[2], math.type(built[2]), built.flag, "
                     "built.nested.x, built.dup)"),
              "2\tone\t2\tinteger\ttrue\t1.5\t2");
    Plain back;
    std::string error;
    ASSERT_TRUE(engine.toPlain(v, back, error)) << error;
    EXPECT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.fields.size(), 3u);

    EXPECT_EQ(engine.toValue(Plain::fromNumber(3)).kind, Value::Number);
    EXPECT_EQ(engine.toValue(Plain(std::string("t"))).str, "t");
    EXPECT_EQ(engine.toValue(Plain()).kind, Value::Nil);

    Plain deep = Plain::makeTable();
    Plain* at = &deep;
    // Each step moves to the child just stored, giving a chain of 300 tables below the first.
    // toValue answers such depth with Nil and has no error text to give.
    for (int i = 0; i < 300; ++i) at = &at->set("d", Plain::makeTable());
    EXPECT_EQ(engine.toValue(deep).kind, Value::Nil);
}

TEST_F(Values, ToValueUnderTheMemoryCap) {
    Engine small(Limits{20'000'000, std::size_t(4) << 20});
    Plain big = Plain::makeTable();
    // 100 strings of 100000 bytes are about 10 MB, over the 4 MiB cap.
    for (int i = 0; i < 100; ++i) big.items.push_back(Plain(std::string(100000, 'x')));
    EXPECT_EQ(small.toValue(big).kind, Value::Nil);
    // About 1 MB is left, which fits. The same engine is used again, so the failed attempt must
    // not have kept the memory it took.
    big.items.resize(10);
    EXPECT_EQ(small.toValue(big).kind, Value::Table);
}

// Script numbers become integers only through the checked conversion.
TEST(ScriptIntegers, TruncatedHeldAndNaNFallsBack) {
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, so -2.9 gives -2. Values beyond -100 and 100, infinities
    // included, are held at the nearer bound, and NaN gives the fallback 7.
    struct Case {
        double n;
        std::int64_t expected;
    } cases[] = {
        {2.9, 2},       {-2.9, -2}, {0.0, 0},     {-0.0, 0},         {4, 4},      {1e300, 100},
        {-1e300, -100}, {inf, 100}, {-inf, -100}, {std::nan(""), 7}, {99.99, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(toInteger(c.n, -100, 100, 7), c.expected) << c.n;
    // The largest 64-bit integer is about 9.22e18, so 9.3e18 must be held at the bound before any
    // cast, which would be undefined in C++. The smallest is written as -big - 1 because negating
    // it would overflow.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(toInteger(9.3e18, -big - 1, big, 0), big);
    EXPECT_EQ(toInteger(-9.3e18, -big - 1, big, 0), -big - 1);
}

} // namespace
} // namespace kw::script
