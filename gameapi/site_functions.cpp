// The site functions: field checks, the account pages, the browser, the
// web-picture request and the four-way answer rule of "site.answer".
#include "gameapi/site_functions.hpp"

#include "base/json.hpp"
#include "base/script/integer.hpp"
#include "net/session.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <spawn.h>
#include <sys/wait.h>

// Connects kr.site to the site link, the browser and the picture fetch. A post, get or account
// call starts a request and gives the script its id at once; the answer comes later, when
// emitSiteAnswers collects it from the link and raises site.answer with that id, so that function
// has to be called regularly. Addresses for the browser pass a check and then go to openPage,
// which prints them instead in a robot run. The registered functions keep a pointer to the
// context, which must outlive them.
extern char** environ;

namespace kr::script {

namespace {

// The fields of argument 2 as a plain table; absent or nil: an empty table.
bool fieldsOf(Host& host, const Call& c, kw::Plain& fields, std::string& error) {
    fields = kw::Plain::makeTable();
    Value arg = c.arg(2);
    if (arg.kind == Value::Nil) return true;
    return host.engine().toPlain(arg, fields, error);
}

void pushJob(Call& c, std::int32_t id, const std::string& error) {
    // A positive id is the one result of success; 0 or less becomes false and the error text, the
    // same two values refuse gives.
    if (id > 0) return c.push(Value(id));
    c.push(Value::fromBool(false));
    c.push(Value(error));
}

void refuse(Call& c, std::string error) {
    c.push(Value::fromBool(false));
    c.push(Value(std::move(error)));
}

bool isLoopback(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

// A script names a kind, not a path of its own. An unknown kind gives an empty path, which the
// account call refuses.
std::string_view accountPath(std::string_view kind) {
    if (kind == "security") return "/api/conta/seguranca";
    if (kind == "confirm") return "/api/conta/email/enviar";
    return {};
}

void openPage(SiteContext& context, const std::string& address) {
    if (context.run == RunKind::Robot) {
        if (context.say) context.say("site: would open " + address + "\n");
    } else if (context.open) {
        context.open(address);
    }
}

// The account page's body, {"conta":..,"senha":..,"lang":..}, in room made
// for the longest escaping up front: no growth frees a copy of the password.
// The caller wipes it.
std::string accountBody(std::string_view account, std::string_view password,
                        std::string_view language) {
    std::string body;
    body.reserve(40 + 6 * (account.size() + password.size() + language.size()));
    body += "{\"conta\":";
    kw::json::appendText(body, account);
    body += ",\"senha\":";
    kw::json::appendText(body, password);
    body += ",\"lang\":";
    kw::json::appendText(body, language);
    body += '}';
    return body;
}

constexpr std::string_view kRobotPictures = "http://127.0.0.1:";
constexpr std::int32_t kPictureMin = 8, kPictureMaxWidth = 1600, kPictureMaxHeight = 1200;

// Interface units times the scale, rounded; out-of-range and NaN values
// land outside every accepted size.
std::int32_t pixelsOf(double units, float scale) {
    return kw::script::toInt32(std::round(units * double(scale)), 0);
}

} // namespace

void offerSiteRequests(SiteContext& context) {
    SiteContext* ctx = &context;
    ctx->host.offer("site", "post", [ctx](Call& c) {
        kw::Plain fields;
        std::string error;
        if (!fieldsOf(ctx->host, c, fields, error)) return refuse(c, "site: " + error);
        if (fields.kind != kw::Plain::Table) return refuse(c, "site: the fields are not a table");
        std::int32_t id = ctx->link.post(c.text(1), kw::json::write(fields), error);
        pushJob(c, id, error);
    });
    ctx->host.offer("site", "get", [ctx](Call& c) {
        kw::Plain fields;
        std::string error, query;
        if (!fieldsOf(ctx->host, c, fields, error)) return refuse(c, error);
        bool empty =
            fields.kind == kw::Plain::Table && fields.fields.empty() && fields.items.empty();
        if (!empty && !kr::net::percentEncode(fields, query))
            return refuse(c, "site: the fields are not plain");
        // error goes by reference, so pushJob sees the text that link.get writes, in whichever
        // order the arguments are evaluated.
        pushJob(c, ctx->link.get(c.text(1), query, error), error);
    });
    ctx->host.offer("site", "account", [ctx](Call& c) {
        std::string_view path = accountPath(c.text(1));
        std::string account, error;
        kr::net::SecretBytes password;
        // The order matters: the password is read back only after the path is known and the link
        // may receive the login.
        bool ready = !path.empty() && mayReceiveLogin(ctx->link, ctx->run) && ctx->keptLogin &&
                     ctx->keptLogin(account, password) && !account.empty();
        std::int32_t id = 0;
        if (ready) {
            std::string body =
                accountBody(account, password.text(), ctx->language ? ctx->language() : "pt");
            id = ctx->link.post(path, body, error);
            // Wiped whether or not the post succeeded, since body holds the password in clear.
            kr::net::wipeText(body);
        }
        c.push(id > 0 ? Value(id) : Value::fromBool(false));
    });
    ctx->host.offer("site", "link", [ctx](Call& c) {
        std::string address = c.text(1);
        // The script learns whether the address was allowed, not whether a browser started.
        bool allowed = kr::net::isAllowedLink(address);
        if (allowed) openPage(*ctx, address);
        c.push(Value::fromBool(allowed));
    });
}

bool BrowserLauncher::open(const std::string& address) {
    reap();
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawnp returns an error number rather than -1, and looks the program up in PATH.
    // Success means that the child was started, not that a page was shown.
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    children_.push_back(child);
    return true;
}

void BrowserLauncher::reap() {
    std::erase_if(children_, [](pid_t child) {
        int status = 0;
        pid_t r;
        // WNOHANG gives 0 while the child still runs, which keeps it in the list. An interrupted
        // call is repeated, or its -1 would drop a child that is still running.
        while ((r = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return r != 0; // ended and reaped, or not ours to wait for any more
    });
}

bool mayReceiveLogin(const kr::net::SiteLink& link, RunKind run) {
    // An address the link has not accepted ends the test first. Plain http to localhost passes in
    // a robot run and fails in a windowed one.
    if (!link.accepted()) return false;
    const kr::net::Address& a = link.address();
    return a.secure || (run == RunKind::Robot && isLoopback(a.host));
}

bool isSitePagePath(std::string_view path) {
    if (path.empty() || path[0] != '/' || path.find("..") != std::string_view::npos) return false;
    // The permitted characters leave out the question mark, the hash and the percent sign, so no
    // query, fragment or escape gets through: /news/a-1 passes, /news?a=1 does not.
    for (char ch : path) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '/';
        if (!ok) return false;
    }
    return true;
}

bool pictureRequest(std::string_view address, double width, double height, double radius,
                    float scale, RunKind run, PictureRequest& out) {
    const bool testSite = run == RunKind::Robot && address.starts_with(kRobotPictures);
    if (!testSite && !kr::net::isAllowedPictureLink(address)) return false;
    // The limits hold for pixels, after scaling: 5 units at scale 1.5 round from 7.5 to 8 and
    // pass, at scale 1 they stay 5 and fail.
    const std::int32_t w = pixelsOf(width, scale), h = pixelsOf(height, scale);
    if (w < kPictureMin || w > kPictureMaxWidth || h < kPictureMin || h > kPictureMaxHeight)
        return false;
    out.address = address;
    // The query is cut from the name but stays in the address: one ending in a.png?v=2 at 64 by 32
    // gets a name ending in a.png/64x32.
    out.name = "web/" + std::string(address.substr(0, address.find('?'))) + "/" +
               std::to_string(w) + "x" + std::to_string(h);
    out.width = w;
    out.height = h;
    out.radius = std::max(pixelsOf(radius, scale), 0);
    return true;
}

void offerSitePicture(SiteContext& context) {
    SiteContext* ctx = &context;
    ctx->host.offer("site", "picture", [ctx](Call& c) {
        PictureRequest request;
        const float scale = ctx->scale ? ctx->scale() : 1.0f;
        // A refused request returns no value at all, so the script finds nil where the name would
        // be.
        if (!pictureRequest(c.text(1), c.number(2, 0), c.number(3, 0), c.number(4, 0), scale,
                            ctx->run, request))
            return;
        // Pushed first, because the move below may empty the name.
        c.push(Value(request.name));
        if (ctx->picture) ctx->picture(std::move(request));
    });
}

void offerSitePages(SiteContext& context) {
    SiteContext* ctx = &context;
    ctx->host.offer("site", "url", [ctx](Call& c) { c.push(Value(ctx->link.addressText())); });
    ctx->host.offer("site", "open", [ctx](Call& c) {
        std::string path = c.text(1);
        // Only the parsed address is opened: a refused address text never is.
        if (!isSitePagePath(path) || !ctx->link.accepted()) return c.push(Value::fromBool(false));
        const kr::net::Address& a = ctx->link.address();
        openPage(*ctx, a.origin() + a.path + path);
        c.push(Value::fromBool(true));
    });
}

void offerSite(SiteContext& context) {
    offerSiteRequests(context);
    offerSitePicture(context);
    offerSitePages(context);
}

void emitSiteAnswers(SiteContext& context) {
    kw::script::Engine& engine = context.host.engine();
    for (kr::net::SiteAnswer& answer : context.link.collect()) {
        Value table, error;
        kw::Plain parsed;
        std::string ignored;
        // The link's own error comes first. Then a JSON table is passed on whatever the status, so
        // a 404 with a table body reaches the script as that table and 404. A 404 with other text
        // gives "site: HTTP 404", and a 200 with other text leaves both table and error nil.
        if (!answer.error.empty())
            error = Value(answer.error);
        else if (kw::json::parse(answer.answer, parsed, ignored) && parsed.kind == kw::Plain::Table)
            table = engine.toValue(parsed);
        else if (answer.status != 200)
            error = Value("site: HTTP " + std::to_string(answer.status));
        context.host.emit("site.answer", {Value(answer.id), table, error, Value(answer.status)});
    }
}

} // namespace kr::script
