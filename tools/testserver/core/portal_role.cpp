// The portal role: the accounts file reader, and the answers to the three
// portal messages. Passwords are compared, never printed.
#include "tools/testserver/core/portal_role.hpp"

#include <charconv>
#include <fstream>
#include <sodium.h>
#include <sstream>

namespace kr::testserver {

namespace {

// There is at least one field even for an empty line, which loadLine relies on for f[0]. Two tabs
// in a row give an empty field between them. The fields are views into the line and live no longer
// than its text.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) return fields;
        at = tab + 1;
    }
}

template <class T>
bool number(std::string_view text, T& out) {
    // The end pointer is compared because from_chars stops quietly at the first character that
    // does not fit: "12x" would otherwise read as 12. Empty text and values out of range for T
    // fail too.
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Field i of f as a number; an absent optional field leaves out as it was.
template <class T>
bool field(const std::vector<std::string_view>& f, std::size_t i, T& out, bool optional = true) {
    // Only a field beyond the end of the line counts as absent. One that is present but empty goes
    // to number and fails, so a column cannot be skipped by leaving it blank between tabs.
    if (i >= f.size()) return optional;
    return number(f[i], out);
}

// Reads a list such as "3,7,12". Empty text gives an empty team and a comma at the end is
// accepted, but an empty item between two commas fails.
bool team(std::string_view text, std::vector<std::uint16_t>& out) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string_view::npos) comma = text.size();
        std::uint16_t v = 0;
        if (!number(text.substr(at, comma - at), v)) return false;
        out.push_back(v);
        at = comma + 1;
    }
    return true;
}

// World, level and look must be given; the other columns may be left off from the right. The team
// is the tenth column.
bool character(const std::vector<std::string_view>& f, PortalCharacter& c) {
    if (f.size() < 5) return false;
    c.row.name = f[1];
    return field(f, 2, c.row.world, false) && field(f, 3, c.row.level, false) &&
           field(f, 4, c.row.look.look, false) && field(f, 5, c.row.look.base) &&
           field(f, 6, c.row.look.colours) && field(f, 7, c.row.look.addons) &&
           field(f, 8, c.row.lastLogin) && (f.size() < 10 || team(f[9], c.row.team));
}

bool detail(const std::vector<std::string_view>& f, DetailRow& d) {
    if (f.size() < 5) return false;
    if (f.size() > 5) d.guild = f[5];
    return field(f, 1, d.flags) && field(f, 2, d.percent) && field(f, 3, d.fishing) &&
           field(f, 4, d.balance);
}

// The columns are id, flags, name, detail and number, and the last two may be left off.
bool world(const std::vector<std::string_view>& f, WorldRow& w) {
    if (f.size() < 4) return false;
    w.name = f[3];
    if (f.size() > 4) w.detail = f[4];
    return field(f, 1, w.id) && field(f, 2, w.flags) && field(f, 5, w.number);
}

bool scenario(const std::vector<std::string_view>& f, PortalScript& s) {
    // Ties each word of a scenario line to the flag it sets. The flags are set one by one and not
    // cleared, so several scenario lines add up.
    static const std::pair<std::string_view, bool PortalScript::*> knobs[] = {
        {"silent", &PortalScript::silent},
        {"noise", &PortalScript::noise},
        {"ticket-early", &PortalScript::ticketEarly},
        {"list-on-entry", &PortalScript::listOnEntry},
        {"unreadable", &PortalScript::unreadable},
        {"result-only", &PortalScript::resultOnly},
        {"fewer-details", &PortalScript::fewerDetails},
        {"bye-after-ticket", &PortalScript::byeAfterTicket},
    };
    std::string_view name = f.size() > 1 ? f[1] : "";
    // The one scenario that takes a text, which login sends as the reason of its Bye. The comma
    // stores the text and then returns true.
    if (name == "bye" && f.size() == 3) return s.byeOnLogin = f[2], true;
    for (const auto& [knob, member] : knobs)
        if (knob == name && f.size() == 2) return s.*member = true, true;
    return false;
}

} // namespace

bool PortalRole::load(std::string_view text, std::string& error) {
    std::size_t lineNumber = 0;
    // The line number is counted in the loop header so that skipped blank lines and comments count
    // too, and errors name the line as an editor shows it. Text ending in a newline gives one last
    // empty line, which is skipped.
    for (std::size_t at = 0; at <= text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (!loadLine(splitTabs(line), error)) {
            error = "accounts line " + std::to_string(lineNumber + 1) + ": " + error;
            return false;
        }
    }
    return true;
}

bool PortalRole::loadLine(const std::vector<std::string_view>& f, std::string& error) {
    std::string_view kind = f[0];
    // The message is filled in before the line is tried, so it means something only when false is
    // returned.
    error = "bad " + std::string(kind) + " line";
    if (kind == "account") {
        if (f.size() < 3) return false;
        PortalAccount a;
        a.name = f[1], a.password = f[2];
        if (f.size() > 3) a.email = f[3];
        if (!field(f, 4, a.value)) return false;
        accounts.push_back(std::move(a));
        return true;
    }
    if (kind == "character") {
        PortalCharacter c;
        // A character belongs to the last account above it, and a detail line to the last
        // character of that account. The order of lines in the file therefore matters, and a line
        // with no owner yet is refused.
        if (accounts.empty() || !character(f, c)) return false;
        accounts.back().characters.push_back(std::move(c));
        return true;
    }
    if (kind == "detail")
        return !accounts.empty() && !accounts.back().characters.empty() &&
               detail(f, accounts.back().characters.back().detail);
    if (kind == "world") {
        WorldRow w;
        if (!world(f, w)) return false;
        script.worlds.push_back(std::move(w));
        return true;
    }
    if (kind == "version" && f.size() == 2) return script.requiredVersion = f[1], true;
    if (kind == "ticket-host" && f.size() == 2) return script.ticketHost = f[1], true;
    if (kind == "world-port") return f.size() == 2 && number(f[1], script.worldPort);
    if (kind == "scenario") return scenario(f, script);
    error = "unknown line " + std::string(kind);
    return false;
}

bool PortalRole::loadFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return load(text.str(), error);
}

// The hooks keep a pointer to this role, so the role must stay in place for as long as the server
// may call them.
void PortalRole::attach(Server& server) {
    server_ = &server;
    server.hooks.onOpen = [this](Connection& c) { greet(c); };
    server.hooks.onFrame = [this](Connection& c, const Received& r) { answer(c, r); };
}

void PortalRole::log(const std::string& line) const {
    if (server_ && server_->hooks.log) server_->hooks.log("portal: " + line);
}

// The pointer leads into the accounts vector and is stale once an account is added. If two
// accounts share a name, the first is found.
PortalAccount* PortalRole::findAccount(std::string_view name) {
    for (PortalAccount& a : accounts)
        if (a.name == name) return &a;
    return nullptr;
}

// A Welcome as the first sealed frame, so that a client holding the wrong
// server key finds out from a frame that does not open.
void PortalRole::greet(Connection& c) {
    Out o;
    rec::welcome(o, {}, 0, 50, 0);
    c.send(o.bytes, 0);
}

void PortalRole::answer(Connection& c, const Received& frame) {
    // The answers to all messages of a frame are gathered and sent as one frame, in the order the
    // messages came. Ids other than these three get no answer.
    Out o;
    for (const ClientRecord& m : frame.records) {
        if (m.id == 16)
            login(o, c, m.record);
        else if (m.id == 18)
            accountAction(o, c, m.record);
        else if (m.id == 20)
            enterWorld(o, c, m.record);
    }
    if (!o.bytes.empty()) c.send(o.bytes, 0);
}

void PortalRole::lists(Out& o, const PortalAccount& account) const {
    std::vector<CharacterRow> rows;
    std::vector<DetailRow> details;
    for (const PortalCharacter& c : account.characters) {
        rows.push_back(c.row);
        details.push_back(c.detail);
    }
    // Rows and details are built side by side, one of each per character. Dropping the last detail
    // makes the two counts differ on purpose for this scenario.
    if (script.fewerDetails && !details.empty()) details.pop_back();
    rec::characterDetails(o, details);
    rec::characterList(o, rows, script.worlds, account.value);
}

// Messages the portal link must read and drop.
void PortalRole::noise(Out& o) const {
    rec::welcome(o, {1, 2, 3}, 99, 50, 0);
    rec::ping(o, 7);
    rec::serverNotice(o, 1, "welcome to the test portal");
    rec::chunkOffer(o, {{ChunkPos{1, 2, 7, 0}, 0x1122334455667788ull}});
    rec::bridgeText(o, 3, "hello");
}

// The ticket is a 32-byte hash of the seed and the number of tickets issued so far, so the same
// seed gives the same run of tickets. The number grows only when a ticket is stored: a second call
// before that returns the same bytes.
Bytes PortalRole::nextTicket() {
    Out material;
    material.raw(seed_.data(), seed_.size()).u64(tickets.size());
    Bytes t(32);
    crypto_generichash(t.data(), t.size(), material.bytes.data(), material.bytes.size(), nullptr,
                       0);
    return t;
}

void PortalRole::login(Out& o, Connection& c, const Bytes& record) {
    In in(record);
    std::string name = in.text(), password = in.text(), version = in.text();
    const PortalAccount* account = findAccount(name);
    // The comparison must come before the next line, which wipes the decoded password on every
    // path out of the function.
    bool known = account && account->password == password;
    sodium_memzero(password.data(), password.size());
    if (in.bad || in.left() != 0) return c.close("a Login that cannot be read");
    // From here the order decides which answer wins: silence, then a Bye, then the version, then
    // the password. A client with the wrong version is told to update even if its password is
    // wrong as well.
    if (script.silent) return log("Login by " + name + " left unanswered");
    if (!script.byeOnLogin.empty()) { // more messages after it in the same frame
        rec::bye(o, script.byeOnLogin);
        return noise(o);
    }
    if (!script.requiredVersion.empty() && version != script.requiredVersion)
        return rec::updateRequired(o, script.requiredVersion, "this portal wants another client");
    if (!known) {
        log("Login by " + name + " refused");
        return rec::loginRefused(o, 1, "the account or the password is wrong");
    }
    log("Login by " + name + " accepted");
    // The other two handlers look the connection up here, and close it when it has no entry.
    loggedIn_[&c] = name;
    if (script.noise) noise(o);
    lists(o, *account);
    // This ticket is not stored in tickets, unlike the one enterWorld sends, and its host is left
    // empty.
    if (script.ticketEarly) rec::ticket(o, "", script.worldPort, nextTicket());
    if (script.unreadable) o.num(19).u8(1); // an ActionResult cut short after its kind
}

// Texts of an account action, or false when the record does not read.
static bool readTexts(const Bytes& record, std::uint8_t& kind, std::vector<std::string>& texts) {
    In in(record);
    kind = static_cast<std::uint8_t>(in.get(1));
    std::uint64_t n = in.num();
    // A false result may leave some texts already read, which is why accountAction wipes them on
    // its refusal path too.
    for (std::uint64_t i = 0; i < n && !in.bad; ++i) texts.push_back(in.text());
    return !in.bad && in.left() == 0;
}

// Codes: 0 done; 1 refused (exists, too short, not an address); 2 incomplete.
std::pair<std::uint8_t, std::string> PortalRole::act(const std::string& name, std::uint8_t kind,
                                                     const std::vector<std::string>& texts) {
    // accountAction has checked the shape: five texts for kind 1, one text for kinds 2 and 3, and
    // a name that has logged in. The texts are indexed here without a further check.
    if (kind == 1) {
        std::uint16_t worldId = 0;
        if (texts[0].empty() || texts[1].empty() || texts[3].empty() || !number(texts[4], worldId))
            return {2, "the new account is not complete"};
        if (findAccount(texts[0])) return {1, "that account exists already"};
        PortalAccount made{texts[0], texts[1], texts[2], {}, 0};
        PortalCharacter first;
        first.row.name = texts[3], first.row.world = worldId, first.row.level = 1;
        made.characters.push_back(std::move(first));
        // Adding may move the whole vector, so the reference to the caller's own account is taken
        // only below, on the paths that add nothing.
        accounts.push_back(std::move(made));
        return {0, "the account was made"};
    }
    PortalAccount& account = *findAccount(name);
    if (kind == 2) {
        if (texts[0].size() < 4) return {1, "the password is too short"};
        // The old password is wiped first because the assignment may release or reuse its memory
        // without clearing all of it.
        sodium_memzero(account.password.data(), account.password.size());
        account.password = texts[0];
        return {0, "the password was changed"};
    }
    if (texts[0].find('@') == std::string::npos) return {1, "that is not an e-mail address"};
    account.email = texts[0];
    return {0, "the e-mail address was changed"};
}

void PortalRole::accountAction(Out& o, Connection& c, const Bytes& record) {
    std::uint8_t kind = 0;
    std::vector<std::string> texts;
    bool shaped = readTexts(record, kind, texts) && kind >= 1 && kind <= 3 &&
                  texts.size() == (kind == 1 ? 5u : 1u);
    auto who = loggedIn_.find(&c);
    if (!shaped || who == loggedIn_.end()) {
        for (std::string& t : texts) sodium_memzero(t.data(), t.size());
        return c.close("an AccountAction out of place");
    }
    std::string name = who->second; // the account vector may grow below
    auto [code, text] = act(name, kind, texts);
    for (std::string& t : texts) sodium_memzero(t.data(), t.size());
    log("AccountAction " + std::to_string(kind) + " by " + name + ": " + text);
    rec::actionResult(o, kind, code, text);
    // The account is looked up again because act may have moved the vector. The lists are those of
    // the account logged in, even when the action made another one, and they follow a refusal as
    // well as a success.
    if (!script.resultOnly) lists(o, *findAccount(name));
}

void PortalRole::enterWorld(Out& o, Connection& c, const Bytes& record) {
    In in(record);
    std::string character = in.text();
    auto who = loggedIn_.find(&c);
    if (in.bad || in.left() != 0 || who == loggedIn_.end())
        return c.close("an EnterWorld out of place");
    // The result is used without a null check: login stores a name only after finding its account.
    const PortalAccount* account = findAccount(who->second);
    bool listed = false;
    for (const PortalCharacter& ch : account->characters)
        listed = listed || ch.row.name == character;
    if (!listed) return rec::loginRefused(o, 3, "there is no such character");
    if (script.listOnEntry) lists(o, *account);
    Bytes ticket = nextTicket();
    // Storing the ticket also moves the count that nextTicket hashes, so the next entry gets a
    // different one.
    tickets.push_back({account->name, character, ticket});
    log("EnterWorld " + character + ": ticket for port " + std::to_string(script.worldPort));
    rec::ticket(o, script.ticketHost, script.worldPort, ticket);
    if (script.byeAfterTicket) noise(o), rec::bye(o, "see you in the world");
}

namespace {

// The line with the quoted value after `field` shown as ***, when the line
// logs `message`.
std::string maskField(const std::string& line, std::string_view message, std::string_view field) {
    std::size_t at = line.find(field);
    if (line.find(message) == std::string::npos || at == std::string::npos) return line;
    // The scan steps over a backslash together with the character after it, so an escaped quote
    // does not end the value: "a\"b" is masked as a whole. The step of two can pass the end of a
    // line that stops in a backslash, hence the min below.
    std::size_t from = at + field.size(), to = from;
    while (to < line.size() && line[to] != '"') to += line[to] == '\\' ? 2 : 1;
    return line.substr(0, from) + "***" + line.substr(std::min(to, line.size()));
}

} // namespace

std::string maskPassword(const std::string& line) {
    // The field names include the space and the opening quote that the decoder's Line::str writes,
    // so a change to that form must be made here too. A line holding neither message name comes
    // back unchanged.
    return maskField(maskField(line, "Login ", " password=\""), "WorldEnter ", " login=\"");
}

} // namespace kr::testserver
