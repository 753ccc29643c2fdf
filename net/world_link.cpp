// The world link's connection: opening, the per-frame driver with its time
// limits, entering with WorldEnter, leaving, failing, dropping and the way
// back with the resume token, and the reset of what a session showed.
#include "net/world_link.hpp"

#include "base/checks.hpp"
#include "net/client_messages.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace kr::net {

namespace {

constexpr double attemptLimit = 10.0; // seconds from an attempt's start to the first SelfState
constexpr double silenceLimit = 15.0;
constexpr double retryDelay = 2.0;

std::string portText(std::uint16_t port) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    return std::string(digits, end);
}

bool readWholeFile(const std::string& path, kw::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

WorldLink::~WorldLink() { leave(); }

bool WorldLink::loadSystems(std::string& error) {
    std::string why;
    if (!settings_.systemsPath.empty()) {
        kw::Bytes bytes;
        if (!readWholeFile(settings_.systemsPath, bytes)) {
            error = "cannot read " + settings_.systemsPath;
            return false;
        }
        if (!systems_.parse(bytes, why)) {
            error = settings_.systemsPath + ": " + why;
            return false;
        }
    } else if (!settings_.systems.empty() && !systems_.parse(settings_.systems, why)) {
        error = "the systems of the data pack: " + why;
        return false;
    }
    return true;
}

bool WorldLink::open(const Settings& settings, std::string& error) {
    settings_ = settings;
    session_.holdPassword(settings_.password.text()); // the settings' copy is not kept
    settings_.password.wipe();
    startTime_ = -1;
    clearConnection();
    clock_ = ServerClock();
    clock_.setViewDelay(settings_.viewDelayMs / 1000.0);
    systems_.clear();
    systemsMatch_ = manifestSeen_ = false;
    serverDataId_ = 0;
    if (!loadSystems(error)) return false;
    cache_.open(settings_.cachePath, settings_.chunkCacheCap);
    std::string why;
    if (!session_.connect(settings_.host, settings_.port, why)) {
        fail(why);
        error = why;
        return false;
    }
    state_ = connecting;
    return true;
}

// Listeners run inside the tick; one that ticks the link again is a caller's
// mistake, stopped by the misuse checks.
void WorldLink::tick(double now) {
    KW_CHECK(!ticking_, "WorldLink::tick called from inside its own tick");
    struct Ticking {
        bool& on;
        explicit Ticking(bool& flag) : on(flag) { on = true; }
        ~Ticking() { on = false; }
    } ticking(ticking_);
    now_ = now;
    if (startTime_ < 0) startTime_ = now;
    expireSteps();
    pruneVisuals();
    cache_.step(); // a rewrite of the cache file goes on a few milliseconds a tick
    if (state_ == idle || state_ == closed) return;
    if (state_ == comingBack && !startAttempt()) return;
    if (state_ == connecting && !pollConnecting()) return;
    if (stopReading_) {
        if (state_ == inWorld && now_ - lastFrame_ > silenceLimit) drop("the server went silent");
        return;
    }
    workUntil_ = Clock::now() + tickBudget;
    received_.clear();
    std::size_t room = inboundLimit - std::min(inboundWaiting(), inboundLimit);
    if (room > 0 && session_.receive(received_, room) == Status::failed) peerClosed_ = true;
    counters_.bytesIn += received_.size();
    bool going = state_ != opening || takeReply(received_);
    if (going && (state_ == entering || state_ == inWorld)) going = openFrames(received_);
    workUntil_ = Clock::time_point::max();
    if (going) sendAndWatch();
}

// State 5: the next attempt, once its time has come; true when it goes on
// connecting in this tick.
bool WorldLink::startAttempt() {
    if (now_ < nextAttempt_) return false;
    ++counters_.tries;
    clearConnection();
    startTime_ = now_;
    std::string why;
    if (!session_.connect(settings_.host, settings_.port, why)) {
        drop(why);
        return false;
    }
    state_ = connecting;
    return true;
}

// State 1: true once connected and the hello is queued.
bool WorldLink::pollConnecting() {
    std::string why;
    switch (session_.pollConnect(settings_.serverKey, why)) {
    case SealedSession::Opening::unreachable:
        drop("cannot reach " + settings_.host + ":" + portText(settings_.port));
        return false;
    case SealedSession::Opening::pending:
        if (now_ - startTime_ > attemptLimit) drop("the server did not answer");
        return false;
    case SealedSession::Opening::noRandom:
        fail(why);
        return false;
    case SealedSession::Opening::helloQueued:
        break;
    }
    counters_.bytesOut += session_.unsent();
    state_ = opening;
    return true;
}

// State 2: takes the plain reply; false when the link failed. On success the
// bytes after the reply are left in got for the frames.
bool WorldLink::takeReply(kw::Bytes& got) {
    std::string why;
    Status s = session_.takeReply(got, why);
    if (s == Status::failed) {
        fail(why);
        return false;
    }
    if (s == Status::notYet) return true;
    state_ = entering;
    queueWorldEnter();
    return state_ == entering;
}

// The login is made in wiped storage sized for it up front, and WorldEnter
// is sealed at once, before any other message could grow the pending run
// and free a copy of it; the password is then dropped, as later entries come
// back with the resume token.
void WorldLink::queueWorldEnter() {
    EntryCredentials who;
    if (resuming_) who.resumeToken = &resumeToken_.bytes();
    if (!settings_.ticket.empty()) who.ticket = &settings_.ticket.bytes();
    who.account = settings_.account;
    who.character = settings_.character;
    who.password = session_.password();
    SecretBytes login;
    login.reserve(std::max(resumeToken_.size(), settings_.ticket.size()) + who.account.size() +
                  who.character.size() + who.password.size() + 2);
    std::string why;
    if (!entryLogin(who, login.bytes(), why)) return fail(why);
    if (resuming_)
        resumeToken_.wipe();
    else
        settings_.ticket.wipe();
    auto viewSide = [](std::uint32_t n) { return static_cast<std::uint8_t>(std::min(n, 255u)); };
    session_.reserveSecret(login.size() + 40);
    writeWorldEnter(session_.pending(), login.bytes(), viewSide(settings_.viewWidth),
                    viewSide(settings_.viewHeight), settings_.dataId, systems_.identity());
    sealPending();
    session_.dropPassword();
}

// Step 10 of the tick: send, then watch for a lost, closed or silent
// connection and for an attempt that never gets into the world.
// A closed connection is acted on once every frame that came before the end
// has been handled.
void WorldLink::sendAndWatch() {
    if (session_.unsent() > 0 && session_.send() == Status::failed)
        return drop("the connection was lost");
    if (peerClosed_) {
        if (backlog_.empty() && !offerPaused()) drop("the server closed the connection");
        return;
    }
    if (state_ == inWorld && now_ - lastFrame_ > silenceLimit)
        return drop("the server went silent");
    if ((state_ == opening || state_ == entering) && now_ - startTime_ > attemptLimit)
        drop("the server did not answer");
}

void WorldLink::sealPending() {
    std::size_t before = session_.unsent();
    std::string why;
    if (!session_.seal(lastServerTick_, why)) return fail(why);
    counters_.bytesOut += session_.unsent() - before;
}

void WorldLink::sendNow() {
    sealPending();
    if (!stopReading_ && session_.unsent() > 0) session_.send();
}

Status WorldLink::flush() {
    ++counters_.requests;
    sealPending();
    if (stopReading_) return Status::notYet;
    return session_.send();
}

void WorldLink::drop(const std::string& reason) {
    if (state_ == closed) return;
    if (state_ == inWorld && !resumeToken_.empty() && resumeWindow_ > 0) {
        ++counters_.drops;
        resuming_ = true;
        outageStart_ = now_;
        deadline_ = now_ + std::max(resumeWindow_ - retryDelay, 0.0);
        error_ = reason;
        session_.close();
        resetSession();
        state_ = comingBack;
        nextAttempt_ = now_;
        if (onDrop) onDrop(reason);
        return;
    }
    if (resuming_ && !resumeToken_.empty() && deadline_ > now_ + retryDelay) {
        error_ = reason;
        session_.close();
        state_ = comingBack;
        nextAttempt_ = now_ + retryDelay;
        return;
    }
    end(resuming_ ? "could not come back: " + reason : reason);
}

void WorldLink::fail(const std::string& text) {
    if (state_ != closed) end(text);
}

void WorldLink::end(const std::string& text) {
    error_ = text;
    state_ = closed;
    resuming_ = false;
    session_.close();
    session_.dropPassword(); // a closed link enters no more
}

// The first SelfState after WorldEnter.
void WorldLink::enterWorld() {
    state_ = inWorld;
    predictions_.clear();
    if (resuming_) {
        resuming_ = false;
        ++counters_.backIn;
        counters_.lastOutage = now_ - outageStart_;
        if (onResumed) onResumed(counters_.lastOutage);
    } else {
        counters_.entryTime = now_ - startTime_;
    }
}

void WorldLink::resetSession() {
    forgetEntities();
    predictions_.clear();
    forgetOverrides();
    forgetShown();
    clearConnection();
    systemsMatch_ = manifestSeen_ = false;
}

// What one connection had in flight; none of it belongs to the next one.
void WorldLink::clearConnection() {
    stopReading_ = peerClosed_ = false;
    session_.clear();
    backlog_.clear();
    dropOffer();
}

void WorldLink::leave() {
    if (state_ == inWorld) {
        writeBye(session_.pending(), "leaving");
        sealPending();
        if (!stopReading_) session_.send();
    }
    session_.close();
    if (state_ != closed) state_ = idle;
}

void WorldLink::disconnect() {
    leave();
    resetSession();
    session_.dropPassword();
    resumeToken_.wipe();
    resumeWindow_ = 0;
    resuming_ = false;
    error_.clear();
    byeReason_.clear();
    state_ = idle;
}

void WorldLink::dropNow(bool silent) {
    if (state_ != inWorld) return;
    if (silent)
        stopReading_ = true;
    else
        session_.close();
}

} // namespace kr::net
