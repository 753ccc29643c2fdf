// kr::app::ViewPortal, the application object's portal flow: the portal
// link, the logins the portal screens start, the world link's settings the
// ticket completes, and the way back from the world; kr.portal over them.
// A part of View, made with it and reaching its world link and host.
#pragma once

#include "app/portal_flow.hpp"
#include "net/portal_link.hpp"
#include "net/world_link.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kr::app {

class View;

class ViewPortal {
  public:
    explicit ViewPortal(View& view) : view_(view) {}
    ViewPortal(const ViewPortal&) = delete;
    ViewPortal& operator=(const ViewPortal&) = delete;

    // At the load of an online run: the login file beside the options file.
    void prepare(const std::string& settingsPath);
    // With the portal screens and no account given: they are in charge, and
    // `settings` (without a password) wait for the ticket of a login.
    void waitForLogin(const net::WorldLink::Settings& settings);
    // Reads the login file at load (portal screens only).
    void readLogin();
    // Starts a login of the portal screens; "portal.refused" when the link
    // does not start. Keeps only the protected form of the password, which
    // it wipes.
    bool startLogin(const std::string& account, net::SecretBytes& password, KeepLogin keep);
    // Once a frame at the portal: drives the link and raises its events.
    void portalEvents(double now);
    // After the world link's tick: a run that came through the portal goes
    // back when kr.portal.leave asked or the link closed.
    bool backDue() const;
    // Leaves the world for the portal screens ("portal.back").
    void backFromWorld();
    // The kept login's account and password (the site's account page);
    // false when none is kept or its secret does not open.
    bool keptLogin(std::string& account, net::SecretBytes& password) const;
    // kr.portal (online runs).
    void providePortal();

    // The portal screens are in charge (until the ticket opens the link).
    bool atPortal() const { return portalRunning; }
    // The world link's settings the ticket completes.
    const net::WorldLink::Settings& pendingSettings() const { return pendingSettings_; }

  private:
    View& view_;
    net::PortalLink portal;
    net::WorldLink::Settings pendingSettings_;
    bool portalRunning = false;
    bool viaPortal = false;      // the run came through the portal screens
    bool leaveRequested = false; // kr.portal.leave asked for the way back
    // Where the portal listens: the ticket writes the world's address into
    // `pendingSettings_`, and logins after the way back still go here.
    struct PortalAddress {
        std::string host = "127.0.0.1";
        std::uint16_t port = 7373;
    } portalAddress;
    PortalLogins logins{{}, {}};
    std::int32_t seenPortalState = 0;
    std::uint32_t seenPortalResults = 0;
    // The client's version as the portal hears it: the updater's release
    // when it is current; none gives the empty text.
    std::function<std::string()> portalVersion;
    std::unique_ptr<script::PortalContext> portalContext; // over the host: goes before it
};

} // namespace kr::app
