// The login the portal screens work with: the current login (the last one
// started) and the kept login (from the login file, or the current one once
// the portal listed its characters). Only the protected form of a password
// is held here; the plain password passes through SecretBytes.
#pragma once

#include "app/portal_flow_login.hpp"
#include "gameapi/portal_functions.hpp"
#include "net/session.hpp"

#include <string>
#include <string_view>

namespace kr::app {

using script::KeepLogin;

class PortalLogins {
  public:
    // `path`: the login file (empty: none is read, written or removed);
    // `keyPath`: the user's secret key file.
    PortalLogins(std::string path, std::string keyPath);

    // Reads the login file at load; a missing or damaged one keeps nothing.
    void readAtLoad();
    // A login is starting: keeps the account, the protected password (empty
    // when protection fails, so no login file is written for it) and `keep`.
    void begin(std::string_view account, const net::SecretBytes& password, KeepLogin keep);
    // The portal listed the characters: the current login becomes the kept
    // one, and the file is written (keep) or removed (no keep). False with
    // `error` when the file could not be written.
    bool listed(std::string& error);
    // Forgets both logins and removes the file (a failure is ignored).
    void forget();
    // The kept password for logging in again; false when there is none or it
    // does not unprotect.
    bool keptPassword(net::SecretBytes& out) const;

    const SavedLogin& kept() const { return kept_; }
    bool keptKeep() const { return keptKeep_; }
    const SavedLogin& current() const { return current_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_, keyPath_;
    SavedLogin current_, kept_;
    bool currentKeep_ = false, keptKeep_ = false;
};

} // namespace kr::app
