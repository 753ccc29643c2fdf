// The portal flow of the running client: logins that the portal screens
// start, the portal link followed once a frame and turned into "portal.*"
// events, the world link opened with the ticket, the way back from the
// world, the kept login and its file, and kr.portal over them.
#include "app/view_portal.hpp"

#include "app/view.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_events.hpp"
#include "net/secret_store.hpp"
#include "script/host.hpp"

#include <cstdio>

namespace kr::app {

void ViewPortal::prepare(const std::string& settingsPath) {
    logins = PortalLogins(loginPath(settingsPath), net::secretKeyPath());
}

void ViewPortal::waitForLogin(const net::WorldLink::Settings& settings) {
    pendingSettings_ = settings;
    portalAddress = {settings.host, settings.port};
    portalRunning = viaPortal = true;
    readLogin();
}

void ViewPortal::readLogin() { logins.readAtLoad(); }

bool ViewPortal::startLogin(const std::string& account, net::SecretBytes& password,
                            KeepLogin keep) {
    net::PortalLink::Settings s;
    s.host = portalAddress.host;
    s.port = portalAddress.port;
    s.serverKey = pendingSettings_.serverKey;
    s.account = account;
    s.password.assign(password.text());
    if (portalVersion) s.version = portalVersion();
    logins.begin(account, password, keep);
    password.wipe();
    std::string error;
    const bool started = portal.start(s, error);
    s.password.wipe();
    seenPortalState = portal.state();
    if (!started && view_.host) view_.host->emit("portal.refused", {error, -1});
    return started;
}

bool ViewPortal::keptLogin(std::string& account, net::SecretBytes& password) const {
    if (logins.kept().account.empty() || !logins.keptPassword(password)) return false;
    account = logins.kept().account;
    return true;
}

namespace {

// The world link's settings completed by the ticket; the login's own
// account and password are not needed any more.
void takeTicket(const net::PortalLink& portal, net::WorldLink::Settings& settings) {
    settings.host = portal.ticketHost();
    settings.port = portal.ticketPort();
    settings.ticket = portal.ticket();
    settings.account.clear();
    settings.password.wipe();
}

} // namespace

void ViewPortal::portalEvents(double time) {
    portal.tick(time);
    if (!view_.host) return;
    if (portal.resultCount() != seenPortalResults) {
        // Only the latest of the results that came in one frame is told.
        // The list that follows a result may have come in the same frame:
        // the link was acting since the last look, whatever it is now.
        seenPortalResults = portal.resultCount();
        seenPortalState = net::PortalLink::acting;
        const net::PortalLink::Result& r = portal.lastResult();
        view_.host->emit("portal.result", {std::string(script::portalActionName(r.kind)),
                                           std::int32_t(r.code), r.text});
    }
    if (portal.state() == seenPortalState) return;
    seenPortalState = portal.state();
    if (portal.state() == net::PortalLink::ready) {
        std::string error;
        if (!logins.listed(error))
            std::fprintf(stderr, "portal: the login is not kept: %s\n", error.c_str());
        view_.host->emit("portal.characters",
                         {script::Value(script::portalCharacters(view_.host->engine(), portal)),
                          script::Value(script::portalWorlds(view_.host->engine(), portal))});
    } else if (portal.state() == net::PortalLink::failed) {
        view_.host->emit("portal.refused", {portal.failure(), portal.failureCode()});
    } else if (portal.state() == net::PortalLink::done) {
        takeTicket(portal, pendingSettings_);
        std::string error;
        const bool opened = view_.link.open(pendingSettings_, error);
        pendingSettings_.ticket.wipe(); // the world link holds its own copy
        if (!opened) {
            view_.host->emit("portal.refused", {"connect: " + error, -1});
            return;
        }
        portalRunning = false;
        std::printf("portal: entering the world as %s\n", pendingSettings_.character.c_str());
        view_.host->emit("portal.entering", {pendingSettings_.character});
    }
}

bool ViewPortal::backDue() const {
    return viaPortal && !portalRunning &&
           (leaveRequested || view_.link.state() == net::WorldLink::closed);
}

void ViewPortal::backFromWorld() {
    std::string reason, bye;
    if (!leaveRequested) {
        reason = view_.link.errorText();
        bye = view_.link.byeReason();
    }
    leaveRequested = false;
    view_.link.disconnect();
    // The game API sees the world gone at once, so that modules leave it.
    if (view_.gameApi) view_.gameApi->notice();
    // Lines and messages held for the world go with it.
    if (view_.hooks.worldEvents()) view_.hooks.worldEvents()->backFromWorld();
    view_.worldShown = false;
    view_.followId = 0;
    portalRunning = true;
    portal = net::PortalLink();
    seenPortalState = portal.state();
    seenPortalResults = 0;
    std::printf("portal: back from the world%s%s\n", reason.empty() ? "" : ": ", reason.c_str());
    if (view_.host) view_.host->emit("portal.back", {reason, bye});
}

void ViewPortal::providePortal() {
    portalContext = std::make_unique<script::PortalContext>(
        script::PortalContext{*view_.host, portal, portalRunning, viaPortal, leaveRequested});
    script::PortalContext& c = *portalContext;
    c.login = [this](const std::string& account, net::SecretBytes& password, KeepLogin keep) {
        return startLogin(account, password, keep);
    };
    c.again = [this] {
        net::SecretBytes password;
        const std::string account = logins.kept().account;
        if (account.empty() || !logins.keptPassword(password)) return false;
        return startLogin(account, password, logins.keptKeep() ? KeepLogin::Yes : KeepLogin::No);
    };
    c.kept = [this](std::string& account, bool& keep) {
        account = logins.kept().account;
        keep = logins.keptKeep();
        return !account.empty();
    };
    c.forget = [this] { logins.forget(); };
    c.entering = [this](const std::string& name) {
        pendingSettings_.character = name;
        if (view_.scene) view_.scene->editWalker([&](auto& w) { w.name = name; });
    };
    script::offerPortal(c);
}

} // namespace kr::app
