// Address parsing, the API path rule, query encoding and the outside link
// and picture checks, as tables of cases.
#include "site/address.hpp"

#include <gtest/gtest.h>

namespace kr::net {
namespace {

// Pins how an address is split. A missing port follows the scheme, 443 for https and 80 for http,
// and trailing slashes are dropped, so "/base//" becomes "/base" and "/" becomes empty. An API
// path, which brings its own leading slash, can then be appended directly.
TEST(SiteAddress, AcceptedAddressesAndTheirParts) {
    struct Case {
        const char* text;
        bool secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"https://site.example:444/base//", true, "site.example", 444, "/base"},
        {"http://site.example", false, "site.example", 80, ""},
        {"https://a-b.c9", true, "a-b.c9", 443, ""},
        {"https://h/", true, "h", 443, ""},
        {"https://h:65535/x/y", true, "h", 65535, "/x/y"},
        {"http://127.0.0.1:8080/p", false, "127.0.0.1", 8080, "/p"},
    };
    for (const Case& c : cases) {
        Address a;
        ASSERT_TRUE(Address::parse(c.text, a)) << c.text;
        EXPECT_EQ(a.secure, c.secure) << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.path, c.path) << c.text;
    }
}

TEST(SiteAddress, RefusedAddressesLeaveTheOutputAlone) {
    // Ports run from 1 to 65535 and are also limited in digits: "000443" is refused although its
    // value would fit. A query, a fragment, an upper-case scheme, an underscore in the host or an
    // empty host refuses the whole address.
    const char* refused[] = {
        "https://h:0",   "https://h:65536", "https://h:",        "https://h:000443",
        "https://h/a?b", "https://h/a#b",   "HTTPS://h",         "https://a_b",
        "ftp://h",       "https://",        "https://:443",      "https:///path",
        "https://h:4x3", "https://h h",     "https://h\xC3\xA9", "",
    };
    for (const char* text : refused) {
        Address a;
        // A marker that a parser filling its output before finishing its checks would overwrite.
        a.host = "kept";
        EXPECT_FALSE(Address::parse(text, a)) << text;
        EXPECT_EQ(a.host, "kept") << text;
    }
}

TEST(SiteAddress, ApiPaths) {
    // Five characters of prefix and 195 letters make 200, the longest path accepted; the table
    // adds one letter to cross the limit.
    std::string longest = "/api/" + std::string(195, 'a');
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"/api/x", true},         {longest, true},      {longest + "a", false},
        {"/api", false},          {"/api/", false},     {"/apix/y", false},
        {"/api/a..b", false},     {"/api/a//b", false}, {"/api/a b", false},
        {"/api/\xC3\xA9", false}, {"/api/a?b", false},  {"/api/A-Z_0.9/x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isApiPath(c.path), c.ok) << c.path;
}

// Passes each pair to set; an empty list gives an empty table, which encodes to an empty query and
// is not an error.
kw::Plain table(std::vector<std::pair<std::string, kw::Plain>> fields) {
    kw::Plain t = kw::Plain::makeTable();
    for (auto& [name, value] : fields) t.set(name, value);
    return t;
}

TEST(SiteAddress, PercentEncoding) {
    using P = kw::Plain;
    // Text is escaped byte by byte, so one accented letter becomes two escapes, while "~" stays as
    // it is. Booleans become 1 or 0 and whole numbers as large as 1e15 are written without an
    // exponent. A nested table, an empty value or anything that is not a table is refused.
    struct Case {
        P fields;
        bool ok;
        const char* query;
    } cases[] = {
        {table({{"name", P("a b")}, {"n", P::fromNumber(2)}, {"ok", P::fromBool(true)}}), true,
         "name=a%20b&n=2&ok=1"},
        {table({{"t~i", P("x~/y")}}), true, "t~i=x~%2Fy"},
        {table({{"f", P::fromNumber(0.5)}, {"no", P::fromBool(false)}}), true, "f=0.5&no=0"},
        {table({{"big", P::fromNumber(1e15)}}), true, "big=1000000000000000"},
        {table({{"u", P("\xC3\xA9")}}), true, "u=%C3%A9"},
        {table({}), true, ""},
        {table({{"t", P::makeTable()}}), false, ""},
        {table({{"nil", P()}}), false, ""},
        {P("text"), false, ""},
    };
    for (const Case& c : cases) {
        // Unlike Address::parse, a refused call must clear its output, so the stale text has to be
        // gone in the failing rows too.
        std::string out = "stale";
        EXPECT_EQ(percentEncode(c.fields, out), c.ok) << c.query;
        EXPECT_EQ(out, c.query);
    }
    P withItems = P::makeTable();
    // An item has no field name, so a table that holds one can't become a query.
    withItems.items.push_back(P("x"));
    std::string out;
    EXPECT_FALSE(percentEncode(withItems, out));
    // 1000 characters pass, 1001 do not.
    EXPECT_TRUE(percentEncode(table({{"a", P(std::string(998, 'x'))}}), out));
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_FALSE(percentEncode(table({{"a", P(std::string(999, 'x'))}}), out));
    // The call before left 1000 characters in out, so this also proves that the refusal cleared
    // them.
    EXPECT_TRUE(out.empty());
}

TEST(SiteAddress, LinkAndPictureChecks) {
    // The prefix is 20 characters, so this link is 300 long, the longest allowed; the table also
    // tries 301.
    std::string longLink = "https://youtube.com/" + std::string(280, 'a');
    struct Case {
        std::string address;
        bool link;
        bool picture;
    } cases[] = {
        {"https://youtube.com/watch?v=x", true, false},
        {"https://youtube.com:443/watch", true, false},
        {"https://youtube.com:444/watch", false, false},
        {"http://youtube.com/watch", false, false},
        {"HTTPS://youtube.com/watch", false, false},
        {"https://www.youtube.com/x", true, false},
        {"https://m.youtube.com/x", false, false},
        {"https://WWW.youtube.com/x", false, false},
        {"https://YouTube.com/x", false, false},
        {"https://youtube.com/?a=b@c%20", true, false},
        {"https://youtube.com/a/", true, false},
        {"https://youtube.com/a b", false, false},
        {"https://youtube.com/a#b", false, false},
        {"https://youtube.com/a+b", false, false},
        {"https://youtube.com/\xC3\xA9", false, false},
        {longLink, true, false},
        {longLink + "a", false, false},
        {"https://i.imgur.com/a.png", false, true},
        {"https://i.imgur.com/a.png?w=2&h=3", false, true},
        {"https://www.i.imgur.com/a.png", false, false},
        {"https://i.imgur.com/a.png?x=@", false, false},
        {"https://i.imgur.com/a%20.png", false, false},
        {"https://i.imgur.com:8443/a.png", false, false},
        {"https://", false, false},
    };
    for (const Case& c : cases) {
        // Both checks run on every row, so an address let through by the wrong one fails as well.
        EXPECT_EQ(isAllowedLink(c.address), c.link) << c.address;
        EXPECT_EQ(isAllowedPictureLink(c.address), c.picture) << c.address;
    }
}

} // namespace
} // namespace kr::net
