// The portal functions and the script tables of the portal's characters and
// worlds.
#include "gameapi/portal_functions.hpp"

#include "base/script/integer.hpp"
#include "base/script/table_writer.hpp"

#include <charconv>
#include <limits>

namespace kr::script {

namespace {

using kr::net::PortalLink;
using kw::script::TableWriter;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A number argument (default -1) truncated to a 64-bit integer in decimal;
// NaN counts as the default.
std::string integerText(const Call& c, int i) {
    // 2.9 gives "2" and a missing argument "-1"; the limits passed are those of the 64-bit type,
    // so the result fits n.
    const std::int64_t n = kw::script::toInteger(c.number(i, -1), kInt64Min, kInt64Max, -1);
    // The longest text, that of the lowest value, has 20 characters, so to_chars has room. It
    // writes no terminator, hence the string is built up to its end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return std::string(digits, end);
}

// Only a real boolean true counts; a number or a text is false, whatever it holds.
bool isTrue(const Call& c, int i) {
    const Value v = c.arg(i);
    return v.kind == Value::Boolean && v.boolean;
}

// Functions that act only at the portal answer false anywhere else.
template <class Body>
Native atPortal(PortalContext* ctx, Body body) {
    // The flag is read at each call, not when the function is offered, and it is tested first:
    // away from the portal the body does not run, so nothing is sent. Either way one boolean is
    // pushed.
    return [ctx, body](Call& c) { c.push(Value::fromBool(ctx->atPortal && body(c))); };
}

// The action's single text goes as a list of one, through the same call that takes the five texts
// of a create request.
bool sendOne(PortalContext& ctx, std::uint8_t kind, const Call& c) {
    const std::string text[1] = {c.text(1)};
    return ctx.link.sendAccountAction(kind, text);
}

bool login(PortalContext& ctx, const Call& c) {
    // Tested before the password argument is read, so no copy of it is made when there is nobody
    // to take it.
    if (!ctx.login) return false;
    kr::net::SecretBytes password;
    std::string plain = c.text(2);
    password.assign(plain);
    // The wipe must follow the assign, which still reads the plain string. The copy in SecretBytes
    // is left for the login callback to use and wipe.
    kr::net::wipeText(plain);
    const KeepLogin keep = c.count() >= 3 && isTrue(c, 3) ? KeepLogin::Yes : KeepLogin::No;
    return ctx.login(c.text(1), password, keep);
}

bool enter(PortalContext& ctx, const Call& c) {
    const std::string name = c.text(1);
    // The entering callback hears only of a request that the link accepted; its absence does not
    // change the answer.
    if (!ctx.link.enterWorld(name)) return false;
    if (ctx.entering) ctx.entering(name);
    return true;
}

// Pushes two values, the account and its flag, or none at all.
void kept(PortalContext& ctx, Call& c) {
    std::string account;
    bool keep = false;
    // The callback fills account, so the test for an empty one has to come last.
    if (!ctx.kept || !ctx.kept(account, keep) || account.empty()) return;
    c.push(Value(account));
    c.push(Value::fromBool(keep));
}

} // namespace

// Only 1 as the second argument gives "1". With fewer than five arguments the last text is "0" and
// not integerText's "-1": ("Ann", 1, 130, 5) gives "Ann", "1", "130", "5", "0".
std::array<std::string, 5> createTexts(const Call& c) {
    return {c.text(1), c.number(2, 0) == 1 ? "1" : "0", integerText(c, 3), integerText(c, 4),
            c.count() < 5 ? std::string("0") : integerText(c, 5)};
}

// Functions wrapped in atPortal start something at the portal and answer false elsewhere. The
// unwrapped ones can be called anywhere, and leave has its own test because it makes sense only
// away from the portal.
void offerPortal(PortalContext& context) {
    PortalContext* ctx = &context;
    Host& host = ctx->host;
    host.offer("portal", "create", atPortal(ctx, [ctx](Call& c) {
                   const std::array<std::string, 5> texts = createTexts(c);
                   return ctx->link.sendAccountAction(PortalLink::actionCreate, texts);
               }));
    host.offer("portal", "password", atPortal(ctx, [ctx](Call& c) {
                   return sendOne(*ctx, PortalLink::actionPassword, c);
               }));
    host.offer("portal", "email",
               atPortal(ctx, [ctx](Call& c) { return sendOne(*ctx, PortalLink::actionEmail, c); }));
    host.offer("portal", "login", atPortal(ctx, [ctx](Call& c) { return login(*ctx, c); }));
    host.offer("portal", "waiting", [ctx](Call& c) { c.push(Value::fromBool(ctx->atPortal)); });
    host.offer("portal", "kept", [ctx](Call& c) { kept(*ctx, c); });
    host.offer("portal", "again",
               atPortal(ctx, [ctx](Call&) { return ctx->again && ctx->again(); }));
    host.offer("portal", "forget", [ctx](Call&) {
        if (ctx->forget) ctx->forget();
    });
    host.offer("portal", "leave", [ctx](Call& c) {
        // Assigned, not added to an earlier request: a call made at the portal, or in a run that
        // did not come through it, sets the flag back to false.
        ctx->leaveRequested = ctx->viaPortal && !ctx->atPortal;
        c.push(Value::fromBool(ctx->leaveRequested));
    });
    host.offer("portal", "enter", atPortal(ctx, [ctx](Call& c) { return enter(*ctx, c); }));
    host.offer("portal", "state",
               [ctx](Call& c) { c.push(Value(std::string(portalStateName(ctx->link.state())))); });
}

std::string_view portalStateName(int state) {
    switch (state) {
    case PortalLink::connecting:
    case PortalLink::opening:
    case PortalLink::loggedIn:
        // Three link states share one name, so modules see a single wait until the list is there.
        return "asking";
    case PortalLink::ready:
        return "listed";
    case PortalLink::acting:
        return "acting";
    case PortalLink::entering:
        return "entering";
    case PortalLink::done:
        return "done";
    case PortalLink::failed:
        return "failed";
    // A link state without a case of its own also reads as "idle", so a new one needs a case here.
    default:
        return "idle";
    }
}

std::string_view portalActionName(std::uint8_t kind) {
    if (kind == PortalLink::actionCreate) return "create";
    if (kind == PortalLink::actionPassword) return "password";
    return "email";
}

// Builds a list counted from 1, in the link's order. Each openAt or open needs its close before
// the next entry, or later fields would land in the wrong table.
Ref portalCharacters(kw::script::Engine& engine, const PortalLink& link) {
    const auto& list = link.characters();
    // Only the size given in advance stops at 1024; the loop still writes every character.
    TableWriter w(engine, int(std::min<std::size_t>(list.size(), 1024)), 0);
    std::int64_t index = 0;
    for (const PortalLink::Character& ch : list) {
        // 14 is the number of named fields written below, with team as one of them; keep it in
        // step with them.
        w.openAt(++index, 0, 14);
        w.text("name", ch.name);
        w.number("level", ch.level);
        w.number("world", ch.world);
        w.number("outfit", ch.look);
        w.number("colors", ch.colours);
        w.number("addons", ch.addons);
        w.open("team", int(std::min<std::size_t>(ch.team.size(), 1024)), 0);
        std::int64_t member = 0;
        for (std::uint16_t id : ch.team) w.numberAt(++member, id);
        w.close();
        // Passes through a signed 64-bit integer before it becomes a script number, a double,
        // which is exact for whole numbers up to 2^53.
        w.number("lastLogin", double(static_cast<std::int64_t>(ch.lastLogin)));
        w.number("percent", ch.percent);
        w.text("guild", ch.guild);
        w.number("fishing", ch.fishing);
        w.number("balance", double(static_cast<std::int64_t>(ch.balance)));
        w.boolean("online", ch.online);
        w.boolean("forSale", ch.forSale);
        w.close();
    }
    return w.finish();
}

Ref portalWorlds(kw::script::Engine& engine, const PortalLink& link) {
    const auto& list = link.worlds();
    TableWriter w(engine, int(std::min<std::size_t>(list.size(), 1024)), 0);
    std::int64_t index = 0;
    for (const PortalLink::World& world : list) {
        // Three named fields follow: id, name and open.
        w.openAt(++index, 0, 3);
        w.number("id", world.id);
        w.text("name", world.name);
        w.boolean("open", world.open);
        w.close();
    }
    return w.finish();
}

} // namespace kr::script
