// The test server's portal role: accounts with passwords and characters read
// from a small text file, answers to Login, AccountAction and EnterWorld
// (character lists with their details, action results, world tickets,
// refusals, an update-required answer, Bye) and scenario knobs that make the
// portal misbehave in the ways a client must survive.
#pragma once

#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kr::testserver {

struct PortalCharacter {
    CharacterRow row;
    DetailRow detail;
};

struct PortalAccount {
    std::string name, password, email;
    std::vector<PortalCharacter> characters;
    std::uint64_t value = 0;
};

// How the portal answers beyond its accounts; each knob is one line of the
// accounts file.
struct PortalScript {
    std::string requiredVersion; // a Login with another version gets UpdateRequired
    std::string ticketHost;      // empty: the client takes the portal's own host
    std::uint16_t worldPort = 7374;
    std::vector<WorldRow> worlds;
    bool silent = false;         // take Login and never answer
    std::string byeOnLogin;      // answer Login with Bye and this reason
    bool noise = false;          // Welcome, Ping, ServerNotice, ChunkOffer, Bridge.Text first
    bool ticketEarly = false;    // a Ticket right after the first list (ignored by the client)
    bool listOnEntry = false;    // a CharacterList before the Ticket (ignored by the client)
    bool unreadable = false;     // a record cut short after the first list
    bool resultOnly = false;     // account actions get their result but no new list
    bool fewerDetails = false;   // one detail entry fewer than characters
    bool byeAfterTicket = false; // more messages and a Bye after the Ticket, in its frame
};

// A ticket handed out, for a world role to check.
struct IssuedTicket {
    std::string account, character;
    Bytes ticket;
};

// Field table of the accounts file: one record a line, fields split by tabs,
// "#" lines and empty lines ignored. Character and detail lines belong to
// the account (or character) above them.
//   account   NAME PASSWORD [EMAIL [VALUE]]
//   character NAME WORLD LEVEL LOOK [BASE [COLOURS [ADDONS [LASTLOGIN [TEAM,..]]]]]
//   detail    FLAGS PERCENT FISHING BALANCE [GUILD]
//   world     ID FLAGS NAME [DETAIL [NUMBER]]
//   version   REQUIRED
//   ticket-host HOST;  world-port PORT
//   scenario  silent | bye REASON (more messages after it) | noise | ticket-early |
//             list-on-entry | unreadable | result-only | fewer-details | bye-after-ticket
class PortalRole {
  public:
    explicit PortalRole(std::string seed = "portal") : seed_(std::move(seed)) {}

    bool load(std::string_view text, std::string& error);
    bool loadFile(const std::string& path, std::string& error);
    // Makes the server answer as this portal (its onOpen and onFrame hooks).
    void attach(Server& server);

    void greet(Connection& c);
    void answer(Connection& c, const Received& frame);

    PortalAccount* findAccount(std::string_view name);

    std::vector<PortalAccount> accounts;
    PortalScript script;
    std::vector<IssuedTicket> tickets;

  private:
    bool loadLine(const std::vector<std::string_view>& f, std::string& error);
    void login(Out& o, Connection& c, const Bytes& record);
    void accountAction(Out& o, Connection& c, const Bytes& record);
    void enterWorld(Out& o, Connection& c, const Bytes& record);
    std::pair<std::uint8_t, std::string> act(const std::string& name, std::uint8_t kind,
                                             const std::vector<std::string>& texts);
    void lists(Out& o, const PortalAccount& account) const;
    void noise(Out& o) const;
    void log(const std::string& line) const;
    Bytes nextTicket();

    std::string seed_;
    std::map<const Connection*, std::string> loggedIn_; // connection -> account name
    const Server* server_ = nullptr;
};

// A line of the client messages' log with the Login password and the
// WorldEnter login (which may hold a password) shown as ***.
std::string maskPassword(const std::string& line);

} // namespace kr::testserver
