// Line forms: numbers in decimal, texts in double quotes with \n, \r, \" and
// \\ escaped and other control bytes as \xNN, bytes as lower-case hex, places
// as {pos=x,y,z kind=k stack=s slot=l window=w index=i} (pos only when sent).
#include "tools/testserver/core/client_decode.hpp"

#include <cstdio>

namespace kr::testserver {

namespace {

// Reads fields from `in` and appends them to the text in the same call, returning itself so that a
// chain of calls reads in wire order. Swapping two calls in a chain therefore changes what is
// decoded, not just how it is printed. A read past the end is not reported here;
// describeClientMessages looks at in.bad once the whole message has been described.
struct Line {
    In& in;
    std::string text;

    // Prints a value that is already read. Counts and flags that decide what follows go through
    // here, since describe needs the number itself as well as its text.
    Line& field(const char* name, std::uint64_t v) {
        text += ' ';
        text += name;
        text += '=';
        text += std::to_string(v);
        return *this;
    }
    Line& u8(const char* n) { return field(n, in.get(1)); }
    Line& u16(const char* n) { return field(n, in.get(2)); }
    Line& u32(const char* n) { return field(n, in.get(4)); }
    Line& u64(const char* n) { return field(n, in.get(8)); }
    Line& num(const char* n) { return field(n, in.num()); }
    Line& str(const char* n) {
        std::string s = in.text();
        text += std::string(" ") + n + "=\"";
        // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, pass
        // through unchanged; as a signed char they would be negative and fall under the control
        // byte test.
        for (unsigned char c : s) {
            char esc[8];
            if (c == '\n')
                text += "\\n";
            else if (c == '\r')
                text += "\\r";
            else if (c == '"' || c == '\\')
                text += std::string("\\") + char(c);
            else if (c < 0x20)
                std::snprintf(esc, sizeof esc, "\\x%02x", c), text += esc;
            else
                text += char(c);
        }
        text += '"';
        return *this;
    }
    Line& hex(const char* n) {
        std::uint64_t size = in.num();
        if (size > in.left()) in.fail(), size = 0;
        text += std::string(" ") + n + "=";
        for (std::uint64_t i = 0; i < size; ++i) {
            char d[3];
            std::snprintf(d, sizeof d, "%02x", *in.p++);
            text += d;
        }
        return *this;
    }
    Line& place(const char* n) {
        // On the wire the kind stands between the position flag and the position, although the
        // text shows the position first. Only a flag of exactly 1 is followed by the five position
        // bytes.
        std::uint64_t hasPos = in.get(1), kind = in.get(1);
        text += std::string(" ") + n + "={";
        if (hasPos == 1) {
            // The coordinates are read into variables first because the operands of a chain of +
            // may be evaluated in an unspecified order, which could swap the reads. For the same
            // reason the lines below make one read per statement.
            std::uint64_t x = in.get(2), y = in.get(2), z = in.get(1);
            text += "pos=" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
                    " ";
        }
        text += "kind=" + std::to_string(kind);
        text += " stack=" + std::to_string(in.get(1));
        text += " slot=" + std::to_string(in.get(1));
        text += " window=" + std::to_string(in.get(1));
        text += " index=" + std::to_string(in.num()) + "}";
        return *this;
    }
};

// Fields of one message after its id; false for an id the client never sends.
bool describe(std::uint64_t id, Line& l) {
    // Each case sets the name before reading, so that a message cut short can still be named in
    // the error. True means that the id is known, not that the fields were all there. A new
    // message needs its fields listed in exact wire order, since the next message starts where the
    // last read ended.
    switch (id) {
    case 4:
        l.text = "Pong";
        l.u32("value").u64("tick");
        return true;
    case 5:
        l.text = "Bye";
        l.str("reason");
        return true;
    case 16:
        l.text = "Login";
        l.str("account").str("password").str("version");
        return true;
    case 18: {
        l.text = "AccountAction";
        l.u8("kind");
        std::uint64_t n = l.in.num();
        l.field("texts", n);
        // The count comes from the message itself, so the loop also stops at the first failed
        // read; a huge count in a short record ends at once.
        for (std::uint64_t i = 0; i < n && !l.in.bad; ++i) l.str("text");
        return true;
    }
    case 20:
        l.text = "EnterWorld";
        l.str("name");
        return true;
    case 24:
        l.text = "WorldEnter";
        l.str("login").u8("viewWidth").u8("viewHeight").u64("dataId").u64("systemsId");
        return true;
    case 33: {
        l.text = "ChunkNeed";
        std::uint64_t n = l.in.num();
        l.field("count", n);
        // An entry takes 2 + 2 + 1 + 1 = 6 bytes, and a failed read ends the loop whatever the
        // count says.
        for (std::uint64_t i = 0; i < n && !l.in.bad; ++i) l.u16("x").u16("y").u8("z").u8("layer");
        return true;
    }
    case 56:
        l.text = "Walk";
        l.u16("step").u8("direction");
        return true;
    case 58:
        l.text = "Turn";
        l.u8("direction");
        return true;
    case 61:
        l.text = "Follow";
        l.u32("id");
        return true;
    case 64:
        l.text = "Target";
        l.u32("id");
        return true;
    case 82:
        l.text = "ContainerClose";
        l.u8("window");
        return true;
    case 84:
        l.text = "ContainerUp";
        l.u8("window");
        return true;
    case 85:
        l.text = "ContainerSeek";
        l.u8("window").num("index");
        return true;
    case 86:
        l.text = "MoveItem";
        l.place("from").place("to").u16("type").num("count");
        return true;
    case 87:
        l.text = "UseItem";
        l.place("place").u16("type").u8("window");
        return true;
    case 88: {
        l.text = "UseWith";
        // The flag leads the record but the entity id closes it, after both places. A flag other
        // than 1 is printed as sent and no id is read for it.
        std::uint64_t hasEntity = l.in.get(1);
        l.field("hasEntity", hasEntity).place("item").u16("type").place("target");
        if (hasEntity == 1) l.u32("entity");
        return true;
    }
    case 89: {
        l.text = "Look";
        // The same flag as in UseWith, here with a single place and no type between it and the id.
        std::uint64_t hasEntity = l.in.get(1);
        l.field("hasEntity", hasEntity).place("place");
        if (hasEntity == 1) l.u32("entity");
        return true;
    }
    case 96:
        l.text = "Say";
        l.u8("kind").u16("channel").str("to").str("message");
        return true;
    case 99:
        l.text = "ChannelListAsk";
        return true;
    case 100:
        l.text = "ChannelJoin";
        l.u16("channel");
        return true;
    case 101:
        l.text = "ChannelLeave";
        l.u16("channel");
        return true;
    case 104:
        l.text = "PrivateOpen";
        l.str("name");
        return true;
    case 106:
        l.text = "ChannelOwnOpen";
        return true;
    case 107:
        l.text = "ChannelOwnInvite";
        l.u8("invite").str("name");
        return true;
    case 110:
        l.text = "ShopBuy";
        l.u8("flag").u16("type").u8("tag").num("count");
        return true;
    case 111:
        l.text = "ShopSell";
        l.u8("flag").u16("type").u8("tag").num("count");
        return true;
    case 112:
        l.text = "ShopClose";
        return true;
    case 116:
        l.text = "PartyInvite";
        l.u32("player");
        return true;
    case 117:
        l.text = "PartyJoin";
        l.u32("player");
        return true;
    case 118:
        l.text = "PartyRevoke";
        l.u32("player");
        return true;
    case 119:
        l.text = "PartyLeader";
        l.u32("player");
        return true;
    case 120:
        l.text = "PartyLeave";
        return true;
    case 121:
        l.text = "PartyShare";
        l.u8("on");
        return true;
    case 128:
        l.text = "TradeRequest";
        l.place("place").u16("type").u32("player");
        return true;
    case 130:
        l.text = "TradeLook";
        l.u8("side").u8("index");
        return true;
    case 131:
        l.text = "TradeAccept";
        return true;
    case 132:
        l.text = "TradeClose";
        return true;
    case 32768:
        l.text = "Bridge.Text";
        l.u8("op").str("text");
        return true;
    default:
        return false;
    }
}

} // namespace

// An empty input gives true and no lines. On failure the lines and records of the messages before
// the bad one stay in the caller's vectors.
bool describeClientMessages(const std::uint8_t* data, std::size_t size,
                            std::vector<std::string>& lines, std::string& error,
                            std::vector<ClientRecord>* records,
                            const std::set<std::uint64_t>* systemIds) {
    In in(data, size);
    while (in.left() > 0) {
        std::uint64_t id = in.num();
        // Taken after the id is read, so that the record kept below leaves the id out.
        const std::uint8_t* start = in.p;
        Line line{in, {}};
        // The caller's ids are tried before describe, so an id in the set is shown as a system
        // message even if describe knows it. Moving to the end of the input makes all that is left
        // its record and ends the loop.
        if (!in.bad && systemIds && systemIds->count(id)) {
            line.text = "System id=" + std::to_string(id) + " bytes=" + std::to_string(in.left());
            in.p = in.end;
        } else if (in.bad || !describe(id, line)) {
            error = "unknown client message " + std::to_string(id);
            return false;
        }
        // The text holds the fields gathered up to this point, so the error shows how far the
        // message was read.
        if (in.bad) {
            error = line.text + " is cut short";
            return false;
        }
        lines.push_back(std::move(line.text));
        // The reads have moved in.p to the end of this message, so the range covers exactly the
        // bytes its fields took.
        if (records) records->push_back({id, Bytes(start, in.p)});
    }
    return true;
}

} // namespace kr::testserver
