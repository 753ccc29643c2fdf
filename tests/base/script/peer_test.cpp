// What the sandbox keeps standard behaves as Debian's standalone lua5.4 does:
// each snippet runs in both, and their printed lines, error messages and
// tracebacks must be the same. Snippets print texts only, since the sandbox's
// print writes numbers by its own rules.
#include "tests/base/script/script_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kw::script {
namespace {

namespace fs = std::filesystem;

constexpr char kPrelude[] =
    "local function show(...) local t = table.pack(...) "
    "for i = 1, t.n do t[i] = tostring(t[i]) end print(table.concat(t, ' ')) end ";

// Runs one source in the engine and in a separate lua5.4 process, brings both results into the
// same form and compares them as whole texts.
class Peer : public test::ScriptTest {
  protected:
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's main.lua.
    Peer() : dir_(fs::temp_directory_path() / ("kw-script-peer-" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
    }
    ~Peer() override { fs::remove_all(dir_); }

    // What lua5.4 prints running the file main.lua, its error message
    // without the program's name and the frame of its own C entry.
    std::string standalone(const std::string& source) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the interpreter opens it.
        std::ofstream(dir_ / "main.lua") << source;
        // Changing directory first lets the program be named plainly main.lua, so positions read
        // "main.lua:1:" as they do in the sandbox. Errors go to stderr, which is joined to the
        // captured output.
        std::string command = "cd '" + dir_.string() + "' && /usr/bin/lua5.4 main.lua 2>&1";
        std::string text;
        // If the pipe cannot be opened, the text stays empty and the comparison fails for a
        // snippet that prints something.
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            // Appending by length keeps NUL bytes, which some snippets print. A read of zero bytes
            // ends the loop.
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                text.append(buffer, n);
            pclose(pipe);
        }
        const std::string program = "/usr/bin/lua5.4: ";
        std::size_t at = text.find(program);
        // The program's name is removed only at the start of a line, where the interpreter puts it
        // before an error; the at == 0 test also guards the look at the character before. Text
        // without such an error is returned unchanged.
        if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
            text.erase(at, program.size());
            const std::string entry = "\n\t[C]: in ?\n";
            // The + 1 keeps the newline that opens the entry, so "in main chunk\n\t[C]: in ?\n"
            // becomes "in main chunk\n", ending in one newline like the sandbox's text.
            if (text.ends_with(entry)) text.erase(text.size() - entry.size() + 1);
        }
        return text;
    }

    // Builds the text that standalone would return: the printed lines in order, then the error
    // with its traceback if the run failed. A script that succeeds silently gives an empty string.
    std::string sandboxed(const std::string& source) {
        // The fixture's list would otherwise still hold the lines of the previous snippet.
        lines.clear();
        std::string error;
        // The chunk name must equal the file name used in standalone, because it appears in each
        // position.
        bool ok = engine.run(env, source, "main.lua", error);
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        if (!ok) text += error + "\n";
        return text;
    }

    void expectSame(const char* const* snippets, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::string source = std::string(kPrelude) + snippets[i];
            // A new environment for each snippet matches the new process on the other side, so
            // globals set by one cannot change the next.
            env = engine.newEnvironment();
            EXPECT_EQ(sandboxed(source), standalone(source)) << snippets[i];
        }
    }

  private:
    fs::path dir_;
};

// The macro is variadic because the commas between snippets separate its arguments, and the array
// gives their number. Neighbouring literals without a comma join into one snippet, so a forgotten
// comma merges two snippets without a compile error.
#define EXPECT_SAME(...)                                                                           \
    do {                                                                                           \
        const char* const snippets[] = {__VA_ARGS__};                                              \
        expectSame(snippets, sizeof snippets / sizeof *snippets);                                  \
    } while (0)

// Backslashes are doubled where Lua should see one: '\\195\\169' here is '\195\169' in the
// snippet.
TEST_F(Peer, PatternMatching) {
    // Several snippets sit on the edges of the start position: for 'abc', an empty pattern still
    // matches at 4, one past the end, but not at 5, and a start of -10 is moved up to 1. In gmatch
    // a leading '^' is no anchor but a plain character, so '^a^a' yields two matches.
    EXPECT_SAME(
        "show(string.find('hello world', 'o w'), string.find('hello', 'l+'))",
        "show(string.find('abc', 'b', -1), string.find('abc', 'b', -10), string.find('abc', '', "
        "4))",
        "show(string.find('abc', '', 5), string.find('', ''), string.find('a.b', '.', 1, true))",
        "show(string.find('a+b', '+', 1, true), string.find('a+b', 'a+b'), string.find('x', '^'))",
        "show(string.match('key = value', '(%w+)%s*=%s*(%w+)'), string.match('  trim  ', "
        "'^%s*(.-)%s*$'))",
        "show(string.match('hello', '()ll()'), string.match('2024-01-05', '(%d+)-(%d+)-(%d+)'))",
        "show(string.match('[[x]]', '%[(%b[])%]'), string.match('THE (quick) fox', '%f[%a]%a+'))",
        "show(string.match('abcabc', '(a)(b)c%1%2'), string.match('x = \"a\\\\\"b\"', '\"(.-)\"'))",
        "show(string.match('aaa', 'a-b'), string.match('aaab', 'a-b'), string.match('ab', 'a?b'))",
        "show(string.match('0x1F', '^0[xX](%x+)$'), string.match('a1_b', '[%w_]+'), "
        "string.match('abc', '[^a]+'))",
        "show(string.match('a-z', '[a%-z]+'), string.match(']', '[]]'), string.match('^x', "
        "'[%^x]+'))",
        "show(string.match('tab\\tend', '%c'), string.match('Hi!', '%p'), string.match('Ab', "
        "'%u%l'))",
        "show(string.match('\\0a', '%z?a'), string.match('caf\\195\\169', '[\\128-\\255]+'))",
        "show(string.match('end', 'd$'), string.match('a$b', 'a$b'), string.match('abc', 'b', 3))",
        "show(string.gsub('hello world', 'o', '0'), string.gsub('abc', '%w', '%0%0'))",
        "show(string.gsub('abc', '', '-'), string.gsub('hello world', '(%w+)', '<%1>', 1))",
        "show(string.gsub('$name is $age', '%$(%w+)', {name = 'Al', age = 3}))",
        "show(string.gsub('a b c', '%w', function(c) if c ~= 'b' then return c:upper() end end))",
        "show(string.gsub('abc', '^a', 'x'), string.gsub('aaa', 'a*', '-'), string.gsub('x', 'x', "
        "'%%'))",
        "show(string.gsub('abc', '()', '%1'), string.gsub('hello', 'l', {l = false}))",
        "local t = {} for k, v in string.gmatch('a=1, b=2, c=3', '(%w+)=(%w+)') do "
        "t[#t + 1] = k .. v end show(table.concat(t, ';'))",
        "local t = {} for w in string.gmatch('one two  three', '%a+') do t[#t + 1] = w end "
        "show(#t, t[3])",
        "local t = {} for p in string.gmatch('abc', '()') do t[#t + 1] = p end "
        "show(table.concat(t, ','))",
        "local t = {} for w in string.gmatch('abcabc', 'b', 3) do t[#t + 1] = w end show(#t)",
        "local t = {} for w in string.gmatch('^a^a', '^a') do t[#t + 1] = w end show(#t)",
        "show(('x'):rep(3, ','), ('abc'):find('c'), ('%d'):format(3))");
}

// Most snippets catch the error and compare its message; the last two leave it uncaught, so the
// traceback is compared too.
TEST_F(Peer, PatternErrors) {
    // The nest of 33 captures is one more than Lua's limit of 32. The pattern of 300 optional
    // letters makes the matcher recurse once for each, past its depth limit. With gmatch the
    // pattern is first tried when the iterator is called, so pcall is given the iterator itself.
    EXPECT_SAME(
        "for _, p in ipairs{'%', '[a', '(()', '%1', '(a)%2', '%f', '%f[a', '%b', '%bx', 'a)',"
        " string.rep('(', 33) .. 'a' .. string.rep(')', 33), '[%'} do "
        "show(p, pcall(string.find, 'abc', p)) show(p, pcall(string.match, 'abc', p)) end",
        "show(pcall(string.gsub, 'abc', 'b', '%2'))", "show(pcall(string.gsub, 'abc', 'b', '%x'))",
        "show(pcall(string.gsub, 'abc', 'b', {b = {}}))",
        "show(pcall(string.gsub, 'abc', '(b', 'x'))", "show(pcall(string.gsub, 'abc', 'b', true))",
        "show(pcall(string.find, 'abc'))", "show(pcall(string.gmatch('abc', '%1')))",
        "show(pcall(string.match, string.rep('a', 300), string.rep('a?', 300)))",
        "string.find(nil, 'x')", "('abc'):gsub('(', '')");
}

// Where one show holds two pcalls, the first contributes only its false; the message compared is
// that of the last.
TEST_F(Peer, StringsAndTables) {
    // Order matters in some snippets: arguments are evaluated from left to right, so the
    // table.remove line prints "3 1 2 nil". The first table.move copies onto itself one place up
    // and must give 1,1,2,3, which needs copying from the end. The requests for 2^62 repetitions
    // and 1e8 results must be refused with the standard messages.
    EXPECT_SAME(
        "show(string.format('%5.2f|%d|%x|%X|%o|%e|%g|%c', 3.14159, 42, 255, 255, 8, 12345.678, "
        "0.1, 65))",
        "show(string.format('%q', 'a\\nb\\0c\"'), string.format('%q', 1/3), string.format('%q', "
        "7))",
        "show(string.format('%-5s|%5s|%.2s', 'ab', 'cd', 'xyz'), string.format('%s %s', 1, 2.0))",
        "show(pcall(string.format, '%d', 1.5), pcall(string.format, '%y', 1))",
        "show(string.byte('abc', 1, -1), string.byte('abc', 10), string.char(72, 105))",
        "show(('Hello'):upper(), ('Hello'):lower(), ('abc'):reverse(), ('hello'):sub(2, -2))",
        "show(('hello'):sub(-3), ('hello'):sub(0), ('hello'):sub(10), #('a\\0b'), string.len(''))",
        "show(string.rep('ab', 3, '-'), string.rep('x', 0), string.rep('x', -1), "
        "pcall(string.rep))",
        "show(string.unpack('<i4', string.pack('<i4', -2)), string.packsize('i4i8'), "
        "#string.pack('z', 'abc'))",
        "show(pcall(string.rep, 'x', 2^62))",
        "show(table.concat({1, 2, 3}, ', '), table.concat({}, 'x'), table.concat({'a', 'b'}, '', "
        "2))",
        "show(pcall(table.concat, {1, {}, 3}))",
        "local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) show(table.concat(t, ','))",
        "local t = {1, 2, 3} show(table.remove(t), table.remove(t, 1), table.concat(t, ','), "
        "table.remove({}))",
        "show(pcall(table.insert, {1}, 5, 2), pcall(table.insert, {}, 1, 2, 3))",
        "local t = table.move({1, 2, 3}, 1, 3, 2) show(table.concat(t, ','))",
        "local t = table.move({1, 2, 3}, 1, 3, 1, {}) show(#t)",
        "local t = {5, 2, 8, 1} table.sort(t) show(table.concat(t, ','))",
        "local t = {5, 2, 8, 1} table.sort(t, function(a, b) return a > b end) "
        "show(table.concat(t, ','))",
        "show(pcall(table.sort, {1, 'x'}))",
        "show(table.unpack({1, 2, 3})) show(table.unpack({1, 2, 3}, 2)) show(table.unpack({}, 1, "
        "2))",
        "local p = table.pack(1, nil, 3) show(p.n, p[1], p[2], p[3])",
        "show(pcall(table.unpack, {}, 1, 1e8))");
}

// Integers and floats print differently, so these lines check the kind of a result as well as its
// value: 7 // 2 is 3, but 7.0 // 2 is 3.0.
TEST_F(Peer, Utf8MathAndBase) {
    // Edge values include math.abs(math.mininteger), which wraps round to itself, and math.ult(1,
    // -1), which is true because -1 counts as the largest unsigned number. Floor division and
    // modulo follow Lua's rounding down: -7 // 2 is -4 and 7 % -3 is -2. In the snippets with
    // metatables the handlers return fixed or simple results, so the line shows which handler ran:
    // t[21], t(1), #t and tostring(t) give "42 2 42 T".
    EXPECT_SAME(
        "show(utf8.char(72, 228, 8364, 128512), utf8.charpattern)",
        "show(utf8.len('h\\195\\164'), utf8.len('\\255'), utf8.len('abc', 2), utf8.len('', 1))",
        "show(utf8.codepoint('h\\195\\164x', 1, -1), pcall(utf8.codepoint, '\\255'))",
        "show(utf8.offset('a\\195\\164b', 3), utf8.offset('a\\195\\164b', -1), utf8.offset('abc', "
        "5))",
        "local t = {} for p, c in utf8.codes('a\\195\\164b') do t[#t + 1] = p .. ':' .. c end "
        "show(table.concat(t, ' '))",
        "show(pcall(function() for p, c in utf8.codes('a\\255') do end end))",
        "show(math.tointeger(3.0), math.tointeger(3.5), math.type(1), math.type(1.0), "
        "math.type('1'))",
        "show(math.floor(-2.5), math.ceil(-2.5), math.fmod(7, 3), math.fmod(-7, 3), "
        "math.abs(math.mininteger))",
        "show(math.maxinteger, math.mininteger, math.huge, -math.huge, math.pi, math.ult(1, -1))",
        "show(7 // 2, 7.0 // 2, -7 // 2, 7 % -3, 2^10, 10 / 2, 1e100, 0.1, -0.0, 2^63, 1/0 == "
        "math.huge)",
        "show(pcall(function() return 1 // 0 end), pcall(function() return 1 % 0 end))",
        "show(math.max(1, 5, 3), math.min(2.5, 1), pcall(math.max), math.sqrt(16), math.exp(0))",
        "show('10' + 5, '3.0' * 2, '0x10' + 0, 10 .. 20, pcall(function() return 'abc' + 1 end))",
        "show(3 & 5, 3 | 5, 3 ~ 5, ~0, 1 << 62, 1 >> 1, pcall(function() return 1.5 | 0 end))",
        "show(tonumber('0x1p4'), tonumber('  12  '), tonumber('z', 36), tonumber('ff', 16), "
        "tonumber('1e2'), tonumber(''), tonumber('8', 8), tonumber(nil))",
        "show(pcall(tonumber), pcall(tonumber, '1', 99), tostring(nil), tostring(true), "
        "tostring(12))",
        "show(select('#', 1, nil, nil), select(2, 'a', 'b', 'c'), select(-1, 'a', 'b'), "
        "pcall(select, 0))",
        "local t = {1, 2, nil, 4} local n = 0 for _ in ipairs(t) do n = n + 1 end show(n, "
        "rawlen({1, 2}))",
        "show(next({}), type(next), rawequal('a', 'a'), rawget({5}, 1), rawequal({}, {}))",
        "show(pcall(error, 'msg', 0), pcall(error, 'msg'), pcall(error), pcall(error, nil))",
        "local function f() error('deep', 2) end show(pcall(function() f() end))",
        "show(pcall(assert, false), pcall(assert, nil, 'why'), pcall(assert, 1, 2), select('#', "
        "assert(1, 2)))",
        "show(type(nil), type({}), type(print), type(2), type('x'), type(coroutine.create(print)))",
        "local t = setmetatable({}, {__index = function(t, k) return k * 2 end, __call = "
        "function(_, x) "
        "return x + 1 end, __len = function() return 42 end, __tostring = function() return 'T' "
        "end}) "
        "show(t[21], t(1), #t, tostring(t))",
        "local a = setmetatable({}, {__eq = function() return true end, __lt = function() return "
        "true end,"
        " __le = function() return false end, __concat = function() return 'cat' end}) "
        "local b = setmetatable({}, getmetatable(a)) show(a == b, a < b, a <= b, a .. 'x', 'x' .. "
        "a)",
        "do local x <close> = setmetatable({}, {__close = function() show('closed') end}) "
        "show('in') end",
        "show(pcall(function() local x <close> = 1 end))",
        "local t = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, v * 10) end}) t.x "
        "= 2 "
        "show(t.x)");
}

// The first snippet passes values both ways: resuming with 1 and 2 yields 3, with 10 yields 20,
// with 3 and 4 returns 7, and a further resume reports a dead coroutine.
TEST_F(Peer, Coroutines) {
    // "local co co = ..." is two statements: the variable is declared first, so the function body
    // refers to it and not to a global of that name. The isyieldable line prints "false true true"
    // in the standalone program, so the sandbox has to present its main chunk as the main thread.
    // Yielding inside a table.sort comparison must fail, because sort is a C function that cannot
    // be suspended.
    EXPECT_SAME(
        "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) "
        "local d, e = coroutine.yield(c * 2) return d + e end) "
        "show(coroutine.resume(co, 1, 2)) show(coroutine.resume(co, 10)) "
        "show(coroutine.resume(co, 3, 4)) show(coroutine.resume(co)) show(coroutine.status(co))",
        "local co = coroutine.create(function() error('boom') end) show(coroutine.resume(co))",
        "local co = coroutine.create(function() error({}) end) local ok, e = coroutine.resume(co) "
        "show(ok, type(e))",
        "local f = coroutine.wrap(function() error('boom') end) show(pcall(f))",
        "local g = coroutine.wrap(function() coroutine.yield(1) end) show(g()) show(g()) "
        "show(pcall(g))",
        "local g = coroutine.wrap(function() coroutine.yield(1) end) g() g() g()",
        "show(pcall(coroutine.wrap, 1), pcall(coroutine.resume, 1), pcall(coroutine.create))",
        "show(coroutine.isyieldable(), coroutine.running() ~= nil, select(2, coroutine.running()))",
        "local co co = coroutine.create(function() show(coroutine.status(co), "
        "coroutine.isyieldable()) "
        "end) show(coroutine.status(co)) coroutine.resume(co) show(coroutine.status(co))",
        "local co = coroutine.create(function() local x <close> = setmetatable({}, {__close = "
        "function() "
        "show('closed') end}) coroutine.yield() end) coroutine.resume(co) "
        "show(coroutine.close(co), coroutine.status(co))",
        "local co = coroutine.wrap(function() local ok, v = pcall(coroutine.yield, 1) return ok, v "
        "end) "
        "show(co()) show(co('back'))",
        "show(pcall(coroutine.yield, 1))",
        "local co = coroutine.wrap(function() table.sort({3, 2, 1}, function(a, b) "
        "coroutine.yield() return a < b end) end) show(pcall(co))",
        "local co = coroutine.create(function() return coroutine.resume(coroutine.running()) end) "
        "show(coroutine.resume(co))",
        "local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end) "
        "show(gen(), gen(), gen())");
}

// Nothing is caught here, so each snippet ends with its error, and message, line numbers and
// traceback frames all have to agree.
TEST_F(Peer, ErrorPositionsAndTracebacks) {
    // The parentheses in "return (inner())" and "return (rec(n - 1))" prevent a tail call, which
    // would drop the calling frames from the traceback. Leading newlines in the first snippet move
    // its error to a later line. Some snippets, such as "x = 1 +" and "goto nowhere", already fail
    // to compile, so they compare syntax messages instead of runtime ones.
    EXPECT_SAME(
        "\n\n\n\n\n\n\n\n\n\n\nlocal x = nil + 1",
        "local function inner()\n  local t = {}\n  return t.a.b\nend\n"
        "local function outer()\n  return (inner())\nend\nouter()",
        "local t = {}\nfunction t.method(self)\n  error('in method')\nend\n"
        "local function call(f)\n  f(t)\nend\ncall(t.method)",
        "local obj = {}\nfunction obj:m()\n  return self.missing.x\nend\nobj:m()",
        "(function()\n  error('anonymous')\nend)()",
        "local up = function() error('up') end\nlocal function f() up() end\nf()",
        "local co = coroutine.wrap(function()\n  error('in co')\nend)\nco()",
        "local function rec(n) if n == 0 then error('bottom') end return (rec(n - 1)) end rec(5)",
        "string.rep()", "local s = 'x' .. {}",
        "local t = setmetatable({}, {__index = function() error('idx') end}) local v = t.x",
        "error('plain', 0)", "local a = {} a.b.c = 1", "undefinedFunction()", "local x = #5",
        "for i = 1, 'x' do end", "x = 1 +", "local t = {} t[nil] = 1", "goto nowhere",
        "local x <const> = 1 x = 2", "return 'a' < 1", "local a = {} < {}");
}

// Takes the bytes of a compiled function out of the sandbox and hands them back as source, which
// the engine has to refuse as Lua's text-only mode does.
TEST_F(Peer, BinaryChunksAreRefusedAlike) {
    std::string dumped;
    engine.setFunction(env, "keep", [&](Call& c) { dumped = c.text(1); });
    // An empty result means neither output nor error, so dumped has been filled; the test stops
    // here otherwise, since the checks below would have no binary chunk to load.
    ASSERT_EQ(sandboxed("keep(string.dump(function() return 1 end))"), "");
    std::string error;
    EXPECT_FALSE(engine.run(env, dumped, "main.lua", error));
    // Running the bytes as a file would not do for comparison, because the standalone interpreter
    // accepts binary files. The peer therefore calls load with mode 't' and prints its second
    // result, the message. The '=' makes Lua use the chunk name as it stands.
    EXPECT_EQ(error + "\n",
              standalone("io.write(select(2, load(string.dump(function() return 1 end), "
                         "'=main.lua', 't')), '\\n')"));
}

} // namespace
} // namespace kw::script
