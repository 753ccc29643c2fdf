// The portal link: the login connection. It connects, runs the KWL1
// handshake, logs an account in, keeps the account's characters and worlds,
// runs account actions and asks to enter a world, whose ticket the world link
// then connects with. Driven once a frame by `tick`; nothing here waits.
#pragma once

#include "base/bytes.hpp"
#include "base/seal.hpp"
#include "net/records.hpp"
#include "net/session.hpp"
#include "net/status.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::net {

class PortalLink {
  public:
    enum State : std::uint8_t {
        idle = 0,       // not started, or stopped before connecting
        connecting = 1, // TCP connect under way
        opening = 2,    // hello sent, waiting for the reply
        loggedIn = 3,   // Login sent, waiting for the character list
        ready = 4,      // characters known: account actions and world entry may be asked
        acting = 5,     // an account action was sent, waiting for its answer
        entering = 6,   // EnterWorld sent, waiting for the Ticket
        done = 7,       // the ticket is taken and the socket closed
        failed = 8,     // failure text and code are set and the socket closed
    };

    struct Settings {
        std::string host = "127.0.0.1";
        std::uint16_t port = 7373;
        kw::Key32 serverKey{};
        std::string account;
        SecretBytes password;
        std::string version;
    };

    // The first eight fields come from CharacterList, the rest from the
    // CharacterDetails entry of the same index.
    struct Character {
        std::string name;
        std::uint16_t world = 0, level = 0, look = 0;
        std::uint32_t colours = 0;
        std::uint8_t addons = 0;
        std::uint64_t lastLogin = 0;
        std::vector<std::uint16_t> team;
        std::uint8_t percent = 0;
        std::string guild;
        std::uint16_t fishing = 0;
        std::uint64_t balance = 0;
        bool online = false, forSale = false;
    };
    struct World {
        std::uint16_t id = 0;
        std::string name;
        bool open = false;
    };
    struct Result {
        std::uint8_t kind = 0, code = 0;
        std::string text;
    };

    static constexpr double answerLimit = 30.0; // seconds, in every state but ready
    static constexpr std::uint8_t actionCreate = 1, actionPassword = 2, actionEmail = 3;

    PortalLink() = default;

    // Takes the settings and starts the TCP connection; false with the text
    // filled for an empty account or a connect that cannot start (state 0).
    // The details, the last result and the ticket host and port are kept.
    bool start(const Settings& settings, std::string& error);
    // The driver, once a frame; `now` in seconds of the frame clock.
    void tick(double now);
    // Kind 1 (create, 5 texts), 2 (password, 1 text) or 3 (e-mail, 1 text),
    // only while ready; false and nothing sent otherwise.
    bool sendAccountAction(std::uint8_t kind, std::span<const std::string> texts);
    // Only while ready and for the exact name of a listed character.
    bool enterWorld(std::string_view character);
    // The first failure wins; nothing happens once done or failed.
    void fail(std::string_view text, int code = -1);
    // Seals the pending messages into one frame (tick 0) and writes the send
    // buffer: done when all is written (or nothing was waiting), notYet when
    // the socket would block, failed when the link failed.
    Status flush();

    State state() const { return state_; }
    const std::vector<Character>& characters() const { return characters_; }
    const std::vector<wire::DetailEntry>& details() const { return details_; }
    const std::vector<World>& worlds() const { return worlds_; }
    std::uint64_t accountValue() const { return accountValue_; }
    const Result& lastResult() const { return lastResult_; }
    std::uint32_t resultCount() const { return resultCount_; }
    const std::string& ticketHost() const { return ticketHost_; }
    std::uint16_t ticketPort() const { return ticketPort_; }
    const SecretBytes& ticket() const { return ticket_; }
    const std::string& failure() const { return failure_; }
    int failureCode() const { return failureCode_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }

  private:
    bool finishConnect();
    bool takeReply();
    bool openFrames();
    bool dispatchFrame(kw::ByteView messages);
    bool dispatch(std::uint32_t id, kw::Reader& reader);
    void takeCharacters(wire::CharacterList& list);
    void restartAnswerLimit() { start_ = lastTick_; }

    std::string host_ = "127.0.0.1";
    std::uint16_t port_ = 7373;
    kw::Key32 serverKey_{};
    std::string account_; // the password is held by the session until Login is sealed
    std::string version_;
    State state_ = idle;
    SealedSession session_;
    kw::Bytes inbox_; // what one tick's receive brought
    double start_ = -1, lastTick_ = 0;
    std::vector<Character> characters_;
    std::vector<wire::DetailEntry> details_; // from the last CharacterDetails
    std::uint64_t accountValue_ = 0;
    std::vector<World> worlds_;
    Result lastResult_;
    std::uint32_t resultCount_ = 0;
    std::string ticketHost_;
    std::uint16_t ticketPort_ = 0;
    SecretBytes ticket_;
    std::string failure_;
    int failureCode_ = -1;
};

} // namespace kr::net
