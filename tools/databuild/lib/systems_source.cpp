// The definition source of the data builder: aliases, enums, records and
// messages in text, checked as the client checks them but with the file and
// line of the fault, and written as a "KWMS" definition.
#include "base/data/systems.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/databuild/lib/lexer.hpp"

#include <unordered_map>

namespace kw::databuild {

namespace {

using data::Systems;

// Parses a definition source in one pass, one declaration at a time, into the caller's type and
// message lists. The read method picks a reader by the leading word; records and messages share
// readFields, which goes through readField to readKind and readCondition. Types are entered in
// typeIndex_ by their position in the list, and a field refers to its type by that position, so a
// type must be declared before its use. The first fault stops the pass with a file and line.
// buildSystems then writes the lists out and has the result parsed again before accepting it.
class SystemsSource {
  public:
    SystemsSource(std::string_view file, std::string_view text, std::vector<Type>& types,
                  std::vector<Message>& messages)
        : in_(file, text), types_(types), messages_(messages) {}

    bool read(std::string& error);

  private:
    bool readAlias(bool isEnum, std::string& error);
    bool readRecord(std::string& error);
    bool readMessage(std::string& error);
    bool readFields(Type& record, std::size_t typeLimit, std::string& error);
    bool readField(Type& record, std::size_t typeLimit, std::string& error);
    bool readKind(Systems::Field& f, std::size_t typeLimit, std::string& error);
    bool readCondition(Type& record, Systems::Field& f, int line, std::string& error);
    bool readTypeName(std::string& name, std::string& error);
    bool readEnumNames(Type& t, std::string& error);

    Lexer in_;
    std::vector<Type>& types_;
    std::vector<Message>& messages_;
    std::unordered_map<std::string, std::size_t> typeIndex_;
    std::unordered_map<std::string, int> messageNames_;
    std::unordered_map<std::uint32_t, int> messageNumbers_;
};

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

int kindNamed(std::string_view word) {
    for (int k = 0; k < data::Declared; ++k)
        if (data::kindName(static_cast<std::uint8_t>(k)) == word) return k;
    return -1;
}

bool SystemsSource::read(std::string& error) {
    if (!in_.start(error)) return false;
    while (in_.peek().kind != Token::End) {
        const Token& t = in_.peek();
        bool ok;
        if (t.isName("alias") || t.isName("enum"))
            ok = readAlias(t.isName("enum"), error);
        else if (t.isName("record"))
            ok = readRecord(error);
        else if (t.isName("message"))
            ok = readMessage(error);
        else
            ok = in_.fail(error,
                          "expected alias, enum, record or message, found " + describeToken(t));
        if (!ok) return false;
    }
    // A malformed token ends the loop just as the real end does; fail then hands over the stored
    // scan error, so the empty message given here is never shown.
    return !in_.failed() || in_.fail(error, "");
}

bool SystemsSource::readTypeName(std::string& name, std::string& error) {
    int line = in_.peek().line;
    if (!in_.expectNameOrText(name, "a type name", error)) return false;
    // readKind looks for built-in kinds first, so a type with such a name could never be reached
    // by a field.
    if (kindNamed(name) >= 0)
        return in_.failAt(error, line, quoted(name) + " is a field kind, not a type name");
    if (typeIndex_.count(name))
        return in_.failAt(error, line, "the type " + quoted(name) + " is declared twice");
    return true;
}

bool SystemsSource::readEnumNames(Type& t, std::string& error) {
    if (!in_.expect('{', error)) return false;
    while (!in_.peek().is('}')) {
        std::string value;
        if (!in_.expectNameOrText(value, "a value name or '}'", error)) return false;
        t.names.push_back(std::move(value));
    }
    int line = in_.next().line;
    unsigned width = data::kindWidth(t.base);
    // The values must fit the base: 8 bits allow 256 names, and a 257th is refused. 64-bit bases
    // skip the size test, as shifting a 64-bit one by 64 is undefined.
    if (t.names.empty() || (width < 64 && t.names.size() > (std::uint64_t(1) << width)))
        return in_.failAt(error, line,
                          "the enum " + quoted(t.name) + " has too many or no values for " +
                              std::string(data::kindName(t.base)));
    return true;
}

// alias NAME KIND, or enum NAME KIND { VALUE ... }
bool SystemsSource::readAlias(bool isEnum, std::string& error) {
    in_.next();
    Type t;
    t.kind = isEnum ? Systems::Enum : Systems::Alias;
    if (!readTypeName(t.name, error)) return false;
    std::string base;
    int line = in_.peek().line;
    if (!in_.expectName(base, "an integer kind", error)) return false;
    int k = kindNamed(base);
    // Relies on the integer kinds being numbered from 0 up to I64, so that one comparison refuses
    // all others; -1 is a word that names no kind.
    if (k < 0 || k > data::I64)
        return in_.failAt(error, line,
                          quoted(t.name) + " must be over u8, u16, u32, u64, i8, i16, i32 or i64");
    t.base = static_cast<std::uint8_t>(k);
    if (isEnum && !readEnumNames(t, error)) return false;
    // The name is copied into the index before the type is moved away, and the list's size before
    // the push is the new type's position.
    typeIndex_.emplace(t.name, types_.size());
    types_.push_back(std::move(t));
    return true;
}

// record NAME { FIELD ... }
bool SystemsSource::readRecord(std::string& error) {
    in_.next();
    Type t;
    t.kind = Systems::Record;
    // The record enters typeIndex_ only after its fields are read, so a field can name neither its
    // own record nor a later type, and declared types cannot form a cycle.
    if (!readTypeName(t.name, error) || !readFields(t, types_.size(), error)) return false;
    typeIndex_.emplace(t.name, types_.size());
    types_.push_back(std::move(t));
    return true;
}

// message NUMBER NAME SIDE { FIELD ... }
bool SystemsSource::readMessage(std::string& error) {
    int line = in_.next().line;
    Message m;
    const Token& number = in_.peek();
    // The number may be decimal or hexadecimal, 32768 or 0x8000, but not 32768.0. Being whole and
    // in range, it survives the cast to 32 bits below unchanged.
    if (number.kind != Token::Number || !number.integer || number.number < 0x8000 ||
        number.number > 0xFFFFFFFF)
        return in_.fail(error,
                        "a message number is 0x8000 to 0xFFFFFFFF, found " + describeToken(number));
    m.number = static_cast<std::uint32_t>(in_.next().number);
    if (!in_.expectNameOrText(m.name, "a message name", error)) return false;
    // Names and numbers must each be unique among messages. They are kept apart from typeIndex_,
    // so a message name is not compared with type names here.
    if (messageNames_.count(m.name) || messageNumbers_.count(m.number))
        return in_.failAt(error, line,
                          "the message " + quoted(m.name) + " or its number is declared twice");
    std::string side;
    if (!in_.expectName(side, "client, server or either", error)) return false;
    if (side == "client")
        m.side = Systems::Client;
    else if (side == "server")
        m.side = Systems::Server;
    else if (side == "either")
        m.side = Systems::Either;
    else
        return in_.failAt(error, line,
                          "a message is sent by client, server or either, not " + quoted(side));
    // The fields go into a nested record named after the message, which lets readFields serve both
    // declarations and puts the message's name into its errors.
    m.record.kind = Systems::Record;
    m.record.name = m.name;
    if (!readFields(m.record, types_.size(), error)) return false;
    messageNames_.emplace(m.name, line);
    messageNumbers_.emplace(m.number, line);
    messages_.push_back(std::move(m));
    return true;
}

bool SystemsSource::readFields(Type& record, std::size_t typeLimit, std::string& error) {
    if (!in_.expect('{', error)) return false;
    while (!in_.peek().is('}'))
        if (!readField(record, typeLimit, error)) return false;
    in_.next();
    return true;
}

bool SystemsSource::readKind(Systems::Field& f, std::size_t typeLimit, std::string& error) {
    int line = in_.peek().line;
    std::string kind;
    if (!in_.expectNameOrText(kind, "a field kind", error)) return false;
    int k = kindNamed(kind);
    if (k >= 0) {
        f.kind = static_cast<std::uint8_t>(k);
        return true;
    }
    auto it = typeIndex_.find(kind);
    if (it == typeIndex_.end() || it->second >= typeLimit)
        return in_.failAt(error, line,
                          quoted(kind) + " is neither a kind nor a type declared before");
    f.kind = data::Declared;
    // The position in the type list is stored, not the name, so the list must be written in this
    // same order.
    f.type = static_cast<std::uint32_t>(it->second);
    return true;
}

// if FIELD.BIT: an earlier single, required, unconditional integer field.
bool SystemsSource::readCondition(Type& record, Systems::Field& f, int line, std::string& error) {
    std::string on;
    if (!in_.expectName(on, "the field a condition tests", error) || !in_.expect('.', error))
        return false;
    const Token& bit = in_.peek();
    if (bit.kind != Token::Number || !bit.integer || bit.number < 0 || bit.number > 63)
        return in_.fail(error, "expected a bit number, found " + describeToken(bit));
    f.condBit = static_cast<std::uint32_t>(in_.next().number);
    std::string what = "field " + quoted(f.name) + " of " + quoted(record.name);
    // The field being read is not in the record yet, so it cannot test itself or a later field.
    for (std::size_t i = 0; i < record.fields.size(); ++i)
        if (record.fields[i].name == on) f.condField = static_cast<std::int32_t>(i);
    if (f.condField < 0)
        return in_.failAt(error, line, what + " depends on " + quoted(on) + ", no earlier field");
    // The writer stores the position plus one in a single byte: 254 becomes 255, the largest that
    // fits.
    if (f.condField > 254)
        return in_.failAt(error, line, what + " depends on a field after the 255th");
    const Systems::Field& c = record.fields[f.condField];
    // A list holds any number of values, and an optional or conditional field may be absent, which
    // would leave no single set of bits to test.
    if (c.kind > data::VarInt || c.list || c.optional || c.condField >= 0)
        return in_.failAt(error, line,
                          what + " depends on " + quoted(on) +
                              ", which is not a single required unconditional integer");
    // Bits count from 0, so an 8-bit field allows 0 to 7 and refuses 8.
    if (f.condBit >= data::kindWidth(c.kind))
        return in_.failAt(error, line, what + " tests a bit beyond the width of " + quoted(on));
    return true;
}

// NAME KIND [list] [optional] [if FIELD.BIT], all on one line.
bool SystemsSource::readField(Type& record, std::size_t typeLimit, std::string& error) {
    Systems::Field f;
    int line = in_.peek().line;
    if (!in_.expectNameOrText(f.name, "a field name or '}'", error) ||
        !readKind(f, typeLimit, error))
        return false;
    for (const Systems::Field& other : record.fields)
        if (other.name == f.name)
            return in_.failAt(error, line,
                              "field " + quoted(f.name) + " of " + quoted(record.name) +
                                  " is declared twice");
    // Line ends matter here: a name on the next line begins a new field, while one on the same
    // line must be an option. A closing brace is punctuation and may follow on the same line.
    while (in_.peek().kind == Token::Name && in_.peek().line == line) {
        std::string word(in_.next().spelling);
        if (word == "list")
            f.list = true;
        else if (word == "optional")
            f.optional = true;
        else if (word == "if") {
            if (!readCondition(record, f, line, error)) return false;
        } else
            return in_.failAt(error, line, "expected list, optional or if, found " + quoted(word));
    }
    // Checked after the loop because the two words may come in either order.
    if (f.optional && f.condField >= 0)
        return in_.failAt(error, line,
                          "field " + quoted(f.name) + " is both optional and conditional");
    record.fields.push_back(std::move(f));
    return true;
}

} // namespace

bool readSystemsSource(std::string_view file, std::string_view text, std::vector<Type>& types,
                       std::vector<Message>& messages, std::string& error) {
    // Both lists are emptied, then filled as declarations are read; after a failure they hold what
    // came before the fault.
    types.clear();
    messages.clear();
    return SystemsSource(file, text, types, messages).read(error);
}

bool buildSystems(std::string_view file, std::string_view text, Bytes& out, std::string& error) {
    std::vector<Type> types;
    std::vector<Message> messages;
    if (!readSystemsSource(file, text, types, messages, error)) return false;
    out = writeSystems(types, messages);
    data::Systems check;
    // By now out is already assigned, so a caller must go by the result and not by whether out has
    // bytes.
    return readBack(file, check.parse(out, error), error);
}

} // namespace kw::databuild
