// The portal flow of the running client: logins that the portal screens
// start, the portal link followed once a frame and turned into "portal.*"
// events, the world link opened with the ticket, the way back from the
// world, the kept login and its file, and kr.portal over them.
#include "app/view.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_events.hpp"
#include "script/host.hpp"

#include <cstdio>

namespace kr::app {

void View::readLogin() { logins.readAtLoad(); }

bool View::startLogin(const std::string& account, net::SecretBytes& password, KeepLogin keep) {
    net::PortalLink::Settings s;
    s.host = portalAddress.host;
    s.port = portalAddress.port;
    s.serverKey = pendingSettings.serverKey;
    s.account = account;
    s.password.assign(password.text());
    if (portalVersion) s.version = portalVersion();
    logins.begin(account, password, keep);
    password.wipe();
    std::string error;
    const bool started = portal.start(s, error);
    s.password.wipe();
    seenPortalState = portal.state();
    if (!started && host) host->emit("portal.refused", {error, -1});
    return started;
}

bool View::keptLogin(std::string& account, net::SecretBytes& password) const {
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

void View::portalEvents(double time) {
    portal.tick(time);
    if (!host) return;
    if (portal.resultCount() != seenPortalResults) {
        // Only the latest of the results that came in one frame is told.
        // The list that follows a result may have come in the same frame:
        // the link was acting since the last look, whatever it is now.
        seenPortalResults = portal.resultCount();
        seenPortalState = net::PortalLink::acting;
        const net::PortalLink::Result& r = portal.lastResult();
        host->emit("portal.result",
                   {std::string(script::portalActionName(r.kind)), std::int32_t(r.code), r.text});
    }
    if (portal.state() == seenPortalState) return;
    seenPortalState = portal.state();
    if (portal.state() == net::PortalLink::ready) {
        std::string error;
        if (!logins.listed(error))
            std::fprintf(stderr, "portal: the login is not kept: %s\n", error.c_str());
        host->emit("portal.characters",
                   {script::Value(script::portalCharacters(host->engine(), portal)),
                    script::Value(script::portalWorlds(host->engine(), portal))});
    } else if (portal.state() == net::PortalLink::failed) {
        host->emit("portal.refused", {portal.failure(), portal.failureCode()});
    } else if (portal.state() == net::PortalLink::done) {
        takeTicket(portal, pendingSettings);
        std::string error;
        const bool opened = link.open(pendingSettings, error);
        pendingSettings.ticket.clear(); // the world link holds its own copy
        if (!opened) {
            host->emit("portal.refused", {"connect: " + error, -1});
            return;
        }
        portalRunning = false;
        std::printf("portal: entering the world as %s\n", pendingSettings.character.c_str());
        host->emit("portal.entering", {pendingSettings.character});
    }
}

void View::backFromWorld() {
    std::string reason, bye;
    if (!leaveRequested) {
        reason = link.errorText();
        bye = link.byeReason();
    }
    leaveRequested = false;
    link.disconnect();
    // The game API sees the world gone at once, so that modules leave it.
    if (gameApi) gameApi->notice();
    // Lines and messages held for the world go with it.
    if (worldEvents) worldEvents->backFromWorld();
    worldShown = false;
    followId = 0;
    portalRunning = true;
    portal = net::PortalLink();
    seenPortalState = portal.state();
    seenPortalResults = 0;
    std::printf("portal: back from the world%s%s\n", reason.empty() ? "" : ": ", reason.c_str());
    if (host) host->emit("portal.back", {reason, bye});
}

void View::providePortal() {
    portalContext = std::make_unique<script::PortalContext>(
        script::PortalContext{*host, portal, portalRunning, viaPortal, leaveRequested});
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
        pendingSettings.character = name;
        if (scene) scene->name = name;
    };
    script::offerPortal(c);
}

} // namespace kr::app
