// kr.site's request and page functions over the site link: JSON posts and
// queries to the site's API, the kept login sent to an account page, outside
// links and site pages opened in the user's browser, web pictures asked for
// by address and size, and the answers turned into "site.answer" events.
// Browser opening goes through `BrowserLauncher`.
#pragma once

#include "script/host.hpp"
#include "site/site_link.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kr::script {

enum class RunKind : std::uint8_t { Windowed, Robot };

// One web picture to fetch and fit: the address as given (query included),
// the name it is stored and reported under, and its size and corner radius
// in pixels.
struct PictureRequest {
    std::string address;
    std::string name;
    std::int32_t width = 0, height = 0, radius = 0;
};

struct SiteContext {
    Host& host;
    kr::net::SiteLink& link;
    RunKind run = RunKind::Windowed;
    // The kept login's account name and password; false when there is none
    // or its secret cannot be read back.
    std::function<bool(std::string& account, kr::net::SecretBytes& password)> keptLogin = {};
    std::function<std::string()> language = {};
    // Opens an address in the browser (windowed runs); robot runs print
    // "site: would open ..." through `say` instead.
    std::function<void(const std::string&)> open = {};
    std::function<void(const std::string&)> say = {};
    // Pixels per interface unit; empty: 1.
    std::function<float()> scale = {};
    // Starts the fetch of a web picture; empty: pictures are never fetched.
    std::function<void(PictureRequest)> picture = {};
};

// The browsers started for the user: xdg-open with the address as its one
// argument (no shell). A child that has ended is reaped by `reap` (once a
// frame), with no thread waiting on it; those still running when the
// launcher goes are left to the system.
class BrowserLauncher {
  public:
    BrowserLauncher() = default;
    BrowserLauncher(const BrowserLauncher&) = delete;
    BrowserLauncher& operator=(const BrowserLauncher&) = delete;
    ~BrowserLauncher() { reap(); }

    // False when xdg-open could not be started.
    bool open(const std::string& address);
    void reap();
    std::size_t running() const { return children_.size(); }

  private:
    std::vector<pid_t> children_;
};

// Whether the kept password may go to the site: https, or a loopback host in
// a robot run (the test site).
bool mayReceiveLogin(const kr::net::SiteLink& link, RunKind run);

// A site page's path: "/" first, no "..", only a-z A-Z 0-9 "-" "_" "/".
bool isSitePagePath(std::string_view path);

// Offers post, get, account and link on kr.site, in that order.
void offerSiteRequests(SiteContext& context);
// Offers picture on kr.site.
void offerSitePicture(SiteContext& context);
// Offers url and open on kr.site.
void offerSitePages(SiteContext& context);
// All of the above: post, get, account, link, picture, url and open.
void offerSite(SiteContext& context);

// The request of kr.site.picture for an address and a size in interface
// units at `scale`; false when the address is not allowed or the size in
// pixels is outside 8..1600 by 8..1200.
bool pictureRequest(std::string_view address, double width, double height, double radius,
                    float scale, RunKind run, PictureRequest& out);

// Raises "site.answer" (id, answer table or nil, error or nil, status) for
// each answer the link has collected.
void emitSiteAnswers(SiteContext& context);

} // namespace kr::script
