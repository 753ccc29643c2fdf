// kr.portal's functions: log in (with a password or the kept login), forget
// the kept login, the three account actions, enter the world with a listed
// character, ask to go back from the world, and the portal's state; and the
// portal events' script tables. The functions only start requests; the
// application's portal flow raises their outcomes as events. Over a small
// context, so that nothing here needs the application object.
#pragma once

#include "net/portal_link.hpp"
#include "net/session.hpp"
#include "script/host.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kr::script {

enum class KeepLogin : std::uint8_t { No, Yes };

struct PortalContext {
    Host& host;
    kr::net::PortalLink& link;
    // The portal screens are in charge (login, characters); false in the world.
    bool& atPortal;
    // The run came through the portal screens (never cleared).
    const bool& viaPortal;
    // A way back from the world was asked for; the application's tick acts.
    bool& leaveRequested;
    // Starts a login; raises "portal.refused" (text, -1) itself when the link
    // does not start. The password is wiped by the callee.
    std::function<bool(const std::string& account, kr::net::SecretBytes& password, KeepLogin keep)>
        login = {};
    // Starts a login with the kept login; false when there is none or its
    // secret does not open.
    std::function<bool()> again = {};
    // The kept account and its keep flag; false when no account is kept.
    std::function<bool(std::string& account, bool& keep)> kept = {};
    std::function<void()> forget = {};
    // EnterWorld was sent for this character.
    std::function<void(const std::string& name)> entering = {};
};

// Offers create, password, email, login, waiting, kept, again, forget, leave,
// enter and state on kr.portal, in that order. None raises a script error.
void offerPortal(PortalContext& context);

// The state names modules see: "idle", "asking", "listed", "acting",
// "entering", "done", "failed".
std::string_view portalStateName(int state);

// The five texts of a create request from kr.portal.create's arguments.
std::array<std::string, 5> createTexts(const Call& call);

// The action name of a result kind: "create", "password", else "email".
std::string_view portalActionName(std::uint8_t kind);

// The character tables and the world tables of "portal.characters".
Ref portalCharacters(kw::script::Engine& engine, const kr::net::PortalLink& link);
Ref portalWorlds(kw::script::Engine& engine, const kr::net::PortalLink& link);

} // namespace kr::script
