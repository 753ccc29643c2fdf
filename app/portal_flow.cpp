// The current and kept portal logins and their login file.
#include "app/portal_flow.hpp"

#include "net/secret_store.hpp"

namespace kr::app {

PortalLogins::PortalLogins(std::string path, std::string keyPath)
    : path_(std::move(path)), keyPath_(std::move(keyPath)) {}

void PortalLogins::readAtLoad() {
    SavedLogin read;
    if (!readLoginFile(path_, keyPath_, read)) return;
    kept_ = std::move(read);
    keptKeep_ = true;
}

void PortalLogins::begin(std::string_view account, const net::SecretBytes& password,
                         KeepLogin keep) {
    current_.account.assign(account);
    current_.secret = net::protectSecret(password.text(), keyPath_);
    currentKeep_ = keep == KeepLogin::Yes;
}

bool PortalLogins::listed(std::string& error) {
    if (current_.account.empty() || current_.secret.empty()) return true;
    kept_ = current_;
    keptKeep_ = currentKeep_;
    if (path_.empty()) return true;
    if (!keptKeep_) return removeLoginFile(path_);
    const LoginWrite written = writeLoginFile(path_, kept_, error);
    // A login that cannot be written (a line break in the account) must not
    // leave an older one in the file in its place.
    if (written == LoginWrite::Refused) removeLoginFile(path_);
    return written != LoginWrite::Failed;
}

void PortalLogins::forget() {
    current_ = {};
    kept_ = {};
    currentKeep_ = keptKeep_ = false;
    removeLoginFile(path_);
}

bool PortalLogins::keptPassword(net::SecretBytes& out) const {
    std::string plain;
    const bool ok = !kept_.secret.empty() && net::unprotectSecret(kept_.secret, plain, keyPath_);
    if (ok) out.assign(plain);
    net::wipeText(plain);
    return ok;
}

} // namespace kr::app
