// kw::data::Systems: the game-system definitions (a "KWMS" file) with their
// declared types and numbered messages, lookups by number and name, and the
// message codec that turns a message between its plain form (kw::Plain) and
// its wire form.
#pragma once

#include "base/bytes.hpp"
#include "base/data/name_map.hpp"
#include "base/plain.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kw::data {

// Field kinds: 0..7 fixed integers, 8..9 LEB128 integers, then the rest.
enum FieldKind : std::uint8_t {
    U8,
    U16,
    U32,
    U64,
    I8,
    I16,
    I32,
    I64,
    VarUint,
    VarInt,
    Bool,
    F32,
    Str,
    ByteText,
    Declared
};

// The name of a field kind as error texts write it ("u8" .. "bytes"; "" for 14).
std::string_view kindName(std::uint8_t kind);
// Bits a condition may test on a value of that kind (0 for non-integers).
constexpr unsigned kindWidth(std::uint8_t kind) {
    constexpr unsigned widths[] = {8, 16, 32, 64, 8, 16, 32, 64, 64, 64};
    return kind <= VarInt ? widths[kind] : 0;
}

// A short description of a value for error texts: "nil", "the number 3", ...
std::string describe(const Plain& value);
// "" for the empty path, else "field '" + path + "': ".
std::string fieldPath(std::string_view path);

class Systems {
  public:
    enum TypeKind : std::uint8_t { Alias = 0, Enum = 1, Record = 2 };
    enum Side : std::uint8_t { Client = 0, Server = 1, Either = 2 };

    struct Field {
        std::string name;
        std::uint8_t kind = U8;
        std::uint32_t type = 0; // index into types (kind 14 only)
        bool list = false;
        bool optional = false;
        std::int32_t condField = -1; // earlier field whose bit decides presence
        std::uint32_t condBit = 0;
        bool hasHeaderBit = false;
        std::int32_t headerBit = 0;
    };
    struct Type {
        std::uint8_t kind = Alias;
        std::string name;
        std::uint8_t base = U8;         // alias and enum
        std::vector<std::string> names; // enum value names, value i at i
        std::vector<Field> fields;      // record
        std::int32_t headerBytes = 0;
    };
    struct Message {
        std::uint32_t number = 0;
        std::string name;
        std::uint8_t side = Client;
        Type record;
    };

    // Parses and checks a whole definition; on failure the object is left
    // empty and error holds the reason.
    bool parse(ByteView bytes, std::string& error);
    void clear();

    const std::vector<Type>& types() const { return types_; }
    const std::vector<Message>& messages() const { return messages_; }
    // Content hash of the definition's bytes; 0 when nothing is loaded.
    std::uint64_t identity() const { return identity_; }

    const Message* findMessage(std::uint32_t number) const;
    const Message* findMessage(std::string_view name) const;
    // A message of that number is declared and sent by `side` or by either.
    bool accepts(std::uint32_t number, std::uint8_t side) const;
    // The name of message `number`, or null when it is not declared.
    const std::string* messageName(std::uint32_t number) const;

    // Appends the message number and record to out; out is unchanged on failure.
    bool encode(std::string_view name, std::uint8_t side, const Plain& value, Bytes& out,
                std::string& error) const;
    // The values (fields and list items, at any depth) one decoded message
    // may hold. A list element can take a single byte, so a frame's 4 MiB
    // body could otherwise make millions of 56-byte values; a larger message
    // does not decode. A full 1 MiB frame of 32-bit values stays within it.
    static constexpr std::uint64_t decodedValueLimit = 1u << 18;
    // Decodes the record of message `number` from `in` into out. False, with
    // out untouched, for an unknown message, a wrong side or a failed read.
    bool decode(std::uint32_t number, std::uint8_t side, Reader& in, Plain& out) const;

  private:
    struct Decoding;

    bool parseTypes(Reader& in, std::string& error);
    bool parseMessages(Reader& in, std::string& error);
    bool parseFields(Reader& in, Type& record, std::size_t typeLimit, std::string& error);
    bool parseField(Reader& in, Type& record, std::size_t typeLimit, std::string& error);
    void markEmptyRecords();

    bool encodeRecord(const Type& record, const Plain& value, Bytes& out, std::string& path,
                      std::string& error) const;
    bool encodeList(const Field& field, const Plain& value, Bytes& out, std::string& path,
                    std::string& error) const;
    bool encodeElement(std::uint8_t kind, std::uint32_t type, const Plain& value, Bytes& out,
                       std::string& path, std::string& error) const;
    bool encodeEnum(const Type& type, const Plain& value, Bytes& out, std::string& path,
                    std::string& error) const;

    bool spendEmpty(std::uint32_t type, Decoding& d) const;
    static bool spendValue(Decoding& d);
    void decodeRecord(const Type& record, Decoding& d, Plain& out, int depth) const;
    void decodeList(const Field& field, Decoding& d, Plain& out, int depth) const;
    std::uint64_t decodeElement(std::uint8_t kind, std::uint32_t type, Decoding& d, Plain& out,
                                int depth) const;
    std::uint64_t decodeOther(std::uint8_t kind, std::uint32_t type, Decoding& d, Plain& out,
                              int depth) const;

    std::vector<Type> types_;
    std::vector<Message> messages_;
    std::unordered_map<std::uint32_t, std::uint32_t> byNumber_;
    NameMap<std::uint32_t> byName_;
    std::uint64_t identity_ = 0;
    // emptyRecord_[t]: type t is a record whose wire form takes no bytes.
    std::vector<bool> emptyRecord_;
};

} // namespace kw::data
