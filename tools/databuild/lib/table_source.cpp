// The table source of the data builder: a form line, then records of values
// written like script tables, checked with file and line and written as a
// "KRDT" table.
#include "base/data/table.hpp"
#include "base/hash.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/databuild/lib/lexer.hpp"

#include <unordered_map>

namespace kw::databuild {

namespace {

// Reads a table source: the form line first, then records until the end, each a run of names, an
// equals sign and a value. ValueSource reads values by recursion, with read taking the plain ones
// and readTable calling back into read for what stands between braces. All of them move the same
// lexer, and each leaves it on the token after what it read. buildTable writes the records out and
// has the result parsed again before accepting it.
class ValueSource {
  public:
    explicit ValueSource(Lexer& in) : in_(in) {}
    bool read(Plain& out, int depth, std::string& error);

  private:
    bool readTable(Plain& out, int depth, std::string& error);
    Lexer& in_;
};

bool ValueSource::read(Plain& out, int depth, std::string& error) {
    const Token& t = in_.peek();
    // The record's own value is depth 0 and each table around a value adds one. The limit also
    // bounds the recursion between read and readTable.
    if (depth > data::maxValueDepth)
        return in_.fail(error, "values nest at most 64 levels below a record");
    if (t.is('{')) return readTable(out, depth, error);
    if (t.kind == Token::Number)
        out = Plain::fromNumber(t.number);
    else if (t.kind == Token::Text)
        out = Plain(t.text);
    else if (t.isName("true") || t.isName("false"))
        out = Plain::fromBool(t.isName("true"));
    else if (t.isName("nil"))
        out = Plain();
    else
        return in_.fail(error, "expected a value, found " + describeToken(t));
    in_.next();
    return true;
}

// { NAME = VALUE, VALUE, ... } with optional commas or semicolons.
bool ValueSource::readTable(Plain& out, int depth, std::string& error) {
    in_.next();
    out = Plain::makeTable();
    while (!in_.peek().is('}')) {
        const Token& t = in_.peek();
        // One token of lookahead tells a field, as in { a = 1 }, from an item. It is asked for
        // only after a name or text, and t stays valid across it.
        bool named = (t.kind == Token::Name || t.kind == Token::Text) && in_.peekAfter().is('=');
        // Only the bare words are refused; a quoted "true" is a Text token and may name a field.
        if (named && t.kind == Token::Name &&
            (t.isName("true") || t.isName("false") || t.isName("nil")))
            return in_.fail(error, describeToken(t) + " is a value, not a field name");
        if (named) {
            // t refers to the lexer's current token, which the two calls below replace, so the
            // name is copied first.
            std::string name = t.kind == Token::Text ? t.text : std::string(t.spelling);
            in_.next();
            in_.next();
            // The value is read straight into the new entry. Deeper calls fill that entry's own
            // vectors and not this one, so the reference to it holds.
            out.fields.push_back(Plain::Field{std::move(name), Plain()});
            if (!read(out.fields.back().value, depth + 1, error)) return false;
        } else {
            out.items.emplace_back();
            if (!read(out.items.back(), depth + 1, error)) return false;
        }
        // At most one separator is taken after a value: { 1 2, } has two items, while { , } fails
        // for want of a value.
        if (in_.peek().is(',') || in_.peek().is(';')) in_.next();
    }
    in_.next();
    return true;
}

// Texts matters only while reading: it is written as a named table whose names have been turned
// into keys.
enum class Form { Numbered, Named, Texts };

bool readForm(Lexer& in, Form& form, std::string& error) {
    std::string word;
    if (!in.peek().isName("form"))
        return in.fail(error, "a table source begins with 'form numbered' or 'form named'");
    in.next();
    int line = in.peek().line;
    if (!in.expectName(word, "numbered, named or texts", error)) return false;
    if (word != "numbered" && word != "named" && word != "texts")
        return in.failAt(error, line, "the form is numbered, named or texts, not '" + word + "'");
    form = word == "numbered" ? Form::Numbered : word == "named" ? Form::Named : Form::Texts;
    return true;
}

// The record name a translation is found under: the 16 lower-case hex digits
// of the 8-byte BLAKE2b digest of the text it translates.
std::string textKey(std::string_view text) { return hexEncode(blake2b(asBytes(text), 8)); }

// record [NAME ...] = VALUE
bool readRecord(Lexer& in, bool numbered, Record& r, std::string& error) {
    int line = in.peek().line;
    if (!in.peek().isName("record"))
        return in.fail(error, "expected 'record', found " + describeToken(in.peek()));
    in.next();
    while (!in.peek().is('=')) {
        std::string name;
        if (!in.expectNameOrText(name, "a record name or '='", error)) return false;
        r.names.push_back(std::move(name));
    }
    in.next();
    // A numbered record may have no names, as in "record = 5", and then gets no entry in the name
    // index.
    if (!numbered && r.names.size() != 1)
        return in.failAt(error, line, "a record of a named table has exactly one name");
    return ValueSource(in).read(r.value, 0, error);
}

} // namespace

bool readValueText(std::string_view file, std::string_view text, Plain& out, std::string& error) {
    Lexer in(file, text);
    if (!in.start(error) || !ValueSource(in).read(out, 0, error)) return false;
    if (in.peek().kind != Token::End) return in.fail(error, "expected the end after the value");
    return true;
}

bool readTableSource(std::string_view file, std::string_view text, bool& numbered,
                     std::vector<Record>& records, std::string& error) {
    records.clear();
    Lexer in(file, text);
    Form form = Form::Numbered;
    if (!in.start(error) || !readForm(in, form, error)) return false;
    numbered = form == Form::Numbered;
    // Names are unique across the whole table, so "record a a = 1" is refused too, with its own
    // line cited as the earlier use.
    std::unordered_map<std::string, int> lines;
    while (in.peek().kind != Token::End) {
        Record r;
        int line = in.peek().line;
        if (!readRecord(in, numbered, r, error)) return false;
        for (const std::string& name : r.names)
            if (auto [it, fresh] = lines.emplace(name, line); !fresh)
                return in.failAt(error, line,
                                 "the name '" + name + "' is already used on line " +
                                     std::to_string(it->second));
        records.push_back(std::move(r));
    }
    // Keys replace the texts only after the duplicate check, so that its message shows the text as
    // written. names[0] exists because readRecord demanded exactly one name.
    if (form == Form::Texts)
        for (Record& r : records) r.names[0] = textKey(r.names[0]);
    return !in.failed() || in.fail(error, "");
}

bool buildTable(std::string_view file, std::string_view text, Bytes& out, std::string& error) {
    bool numbered = true;
    std::vector<Record> records;
    if (!readTableSource(file, text, numbered, records, error)) return false;
    out = writeTable(numbered, records);
    data::Table check;
    return readBack(file, check.parse(out, error), error);
}

} // namespace kw::databuild
