// The HTTP layer under the site link and the updater, over libcurl: one-time
// library set-up, the test-only CA file, and an easy handle made with the
// settings every request shares (verification on, no redirects, proxies from
// the environment).
#pragma once

#include <string>

typedef void CURL;

namespace kr::net {

// Initialises libcurl once, with every block of its own wiped before it is
// freed; the first call must come before any other thread uses it. Never
// cleaned up here: the TLS library's own clean-up runs at exit, so every
// owner of a request thread cancels and joins it before it goes.
void initHttp();

// A PEM file of trusted certificates in place of the system's (tests); set at
// start, before the first request. Empty restores the system's store.
void setCaFile(const std::string& path);

// A new easy handle with the shared settings, or null.
CURL* newEasyHandle();
// Sets the shared settings again (after curl_easy_reset).
void applySharedOptions(CURL* easy);

} // namespace kr::net
