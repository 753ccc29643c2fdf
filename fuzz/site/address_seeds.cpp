// Addresses as the site link meets them: origins our address type gives
// for secure and plain hosts with and without ports, those with API paths,
// the outside links and picture links it allows, and bare API paths. Each
// must pass its own check before it is written.
#include "fuzz/seeds/seeds.hpp"
#include "site/address.hpp"

#include <string>

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::string addresses[] = {"https://dodavadi.example", "http://127.0.0.1:8080/base",
                                     "https://a-b.example.org:4443/api/v2"};
    int made = 0;
    for (const std::string& text : addresses) {
        kr::net::Address a;
        if (!kr::net::Address::parse(text, a)) seeds.fail(text + " does not parse");
        seeds.put("origin-" + std::to_string(++made), a.origin());
        seeds.put("path-" + std::to_string(made), a.origin() + a.path + "/api/news-2024_01.json");
    }
    const std::string links[] = {"https://youtube.com/watch?v=abc", "https://discord.gg/kr",
                                 "https://x.com/dodavadi"};
    for (const std::string& link : links) {
        if (!kr::net::isAllowedLink(link)) seeds.fail(link + " is not an allowed link");
        seeds.put("link-" + std::to_string(++made), link);
    }
    const std::string picture = "https://i.imgur.com/a1B2c3.png";
    if (!kr::net::isAllowedPictureLink(picture)) seeds.fail(picture + " is not a picture link");
    seeds.put("picture", picture);
    const std::string api = "/api/account/security";
    if (!kr::net::isApiPath(api)) seeds.fail(api + " is not an API path");
    seeds.put("api", api);
}
