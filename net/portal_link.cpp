// The portal link's tick: connect, handshake, Login, then frames opened and
// their messages dispatched; the senders of account actions and EnterWorld;
// and the failure that ends the link. The password lives only in wiped
// buffers and is dropped once Login is sealed.
#include "net/portal_link.hpp"

#include "net/client_messages.hpp"
#include "net/protocol.hpp"
#include "net/records.hpp"

#include <variant>

namespace kr::net {

namespace {

const char updateNotice[] = "Há uma versão nova do jogo. Feche e abra o jogo para atualizar.";
constexpr int updateCode = 8;

std::string portText(std::uint16_t port) { return std::to_string(port); }

} // namespace

bool PortalLink::start(const Settings& settings, std::string& error) {
    host_ = settings.host;
    port_ = settings.port;
    serverKey_ = settings.serverKey;
    account_ = settings.account;
    session_.holdPassword(settings.password.text());
    version_ = settings.version;
    state_ = idle;
    characters_.clear();
    worlds_.clear();
    ticket_.wipe();
    failure_.clear();
    session_.clear();
    start_ = -1;
    failureCode_ = -1;
    if (account_.empty()) {
        error = "the portal needs an account";
        return false;
    }
    if (!session_.connect(host_, port_, error)) return false;
    state_ = connecting;
    return true;
}

void PortalLink::fail(std::string_view text, int code) {
    if (state_ == done || state_ == failed) return;
    failure_ = text;
    failureCode_ = code;
    state_ = failed;
    session_.close();
    session_.dropPassword();
    session_.clear();
}

void PortalLink::tick(double now) {
    lastTick_ = now;
    if (start_ < 0) start_ = now;
    if (state_ == idle || state_ == done || state_ == failed) return;
    if (state_ != ready && now - start_ > answerLimit) return fail("the portal did not answer");
    if (state_ == connecting && !finishConnect()) return;
    inbox_.clear();
    Status received = session_.receive(inbox_);
    if (state_ == opening && !takeReply()) return;
    if (state_ >= loggedIn && state_ <= entering && !openFrames()) return;
    flush();
    if (received == Status::failed && state_ != done && state_ != failed)
        fail("the server closed the portal");
}

// True once the connection is up and the hello queued; false to end the tick.
bool PortalLink::finishConnect() {
    std::string error;
    switch (session_.pollConnect(serverKey_, error)) {
    case SealedSession::Opening::pending:
        return false;
    case SealedSession::Opening::unreachable: {
        bool lookup = error.rfind("cannot find the address of ", 0) == 0;
        fail(lookup ? error : "cannot reach " + host_ + ":" + portText(port_));
        return false;
    }
    case SealedSession::Opening::noRandom:
        fail(error);
        return false;
    case SealedSession::Opening::helloQueued:
        break;
    }
    state_ = opening;
    return true;
}

// Takes the reply from the plain bytes; on the keys, queues Login and leaves
// what followed the reply in the inbox, the start of the sealed stream.
// False to end the tick.
bool PortalLink::takeReply() {
    std::string error;
    Status s = session_.takeReply(inbox_, error);
    if (s == Status::notYet) return true;
    if (s == Status::failed) {
        fail(error);
        return false;
    }
    std::string_view password = session_.password();
    session_.reserveSecret(account_.size() + password.size() + version_.size() + 40);
    writeLogin(session_.pending(), account_, password, version_);
    session_.dropPassword();
    state_ = loggedIn;
    return true;
}

// Opens every whole frame of the inbox; false to end the tick (a failure, or
// a message that finished the link).
bool PortalLink::openFrames() {
    session_.append(inbox_);
    for (;;) {
        std::uint64_t serverTick = 0;
        kw::ByteView messages;
        std::string error;
        Status s = session_.openFrame(serverTick, messages, error);
        if (s == Status::notYet) return true;
        if (s == Status::failed) {
            fail(error);
            return false;
        }
        if (!dispatchFrame(messages) || state_ == done || state_ == failed) return false;
    }
}

// Reads and dispatches every message of one frame, whatever the state, until
// one fails the link: the failure clears the session, whose buffer holds the
// frame's bytes.
bool PortalLink::dispatchFrame(kw::ByteView messages) {
    kw::Reader reader(messages);
    while (!reader.atEnd() && state_ != failed) {
        std::uint32_t id = 0;
        if (!readMessageId(reader, id) || !dispatch(id, reader)) {
            fail("a message from the portal could not be read");
            return false;
        }
    }
    return true;
}

bool PortalLink::dispatch(std::uint32_t id, kw::Reader& reader) {
    wire::ServerRecord record;
    if (!wire::readServerRecord(id, reader, record)) return false;
    if (std::holds_alternative<wire::UpdateRequired>(record)) {
        fail(updateNotice, updateCode);
    } else if (auto* bye = std::get_if<wire::Bye>(&record)) {
        if (state_ != done) fail("the server closed the portal: " + bye->reason);
    } else if (auto* list = std::get_if<wire::CharacterList>(&record)) {
        if (state_ == loggedIn || state_ == acting) takeCharacters(*list);
    } else if (auto* result = std::get_if<wire::ActionResult>(&record)) {
        if (state_ == acting) {
            lastResult_ = {result->kind, result->code, std::move(result->text)};
            ++resultCount_;
        }
    } else if (auto* ticket = std::get_if<wire::Ticket>(&record)) {
        if (state_ == entering) {
            ticketHost_ = ticket->host.empty() ? host_ : std::move(ticket->host);
            ticketPort_ = ticket->port;
            ticket_.take(std::move(ticket->ticket));
            state_ = done;
            session_.close();
        } else if (!ticket->ticket.empty()) {
            kw::wipe(ticket->ticket.data(), ticket->ticket.size()); // one not asked for
        }
    } else if (auto* refused = std::get_if<wire::LoginRefused>(&record)) {
        fail(refused->text, refused->code);
    } else if (auto* details = std::get_if<wire::CharacterDetails>(&record)) {
        details_ = std::move(details->entries);
    }
    return true;
}

// Rebuilds the characters, merging the stored details by index when there is
// one entry for each character.
void PortalLink::takeCharacters(wire::CharacterList& list) {
    bool merge = details_.size() == list.characters.size();
    characters_.clear();
    for (std::size_t i = 0; i < list.characters.size(); ++i) {
        wire::CharacterEntry& e = list.characters[i];
        Character c;
        c.name = std::move(e.name);
        c.world = e.world, c.level = e.level;
        c.look = e.outfit.look, c.colours = e.outfit.colours, c.addons = e.outfit.addons;
        c.lastLogin = e.lastLogin;
        c.team = std::move(e.team);
        if (merge) {
            const wire::DetailEntry& d = details_[i];
            c.percent = d.percent, c.guild = d.guild, c.fishing = d.fishing;
            c.balance = d.balance, c.online = d.flags & 1, c.forSale = d.flags & 2;
        }
        characters_.push_back(std::move(c));
    }
    accountValue_ = list.accountValue;
    worlds_.clear();
    for (wire::WorldEntry& w : list.worlds)
        worlds_.push_back({w.id, std::move(w.name), (w.flags & 1) != 0});
    state_ = ready;
}

bool PortalLink::sendAccountAction(std::uint8_t kind, std::span<const std::string> texts) {
    if (state_ != ready) return false;
    kw::Bytes& pending = session_.pending(); // nothing else is pending while ready
    if (!writeAccountAction(pending, kind, texts)) return false;
    if (pending.size() > maxMessageRun) { // would not fit one frame
        session_.dropPending();
        return false;
    }
    state_ = acting;
    restartAnswerLimit();
    flush();
    return true;
}

bool PortalLink::enterWorld(std::string_view character) {
    if (state_ != ready) return false;
    bool listed = false;
    for (const Character& c : characters_) listed = listed || c.name == character;
    if (!listed) return false;
    writeEnterWorld(session_.pending(), character);
    state_ = entering;
    restartAnswerLimit();
    flush();
    return true;
}

Status PortalLink::flush() {
    std::string error;
    if (!session_.seal(0, error)) {
        fail(error);
        return Status::failed;
    }
    if (session_.unsent() == 0) return Status::done;
    Status s = session_.send();
    if (s == Status::failed && state_ != done && state_ != failed) fail("the connection was lost");
    return s;
}

} // namespace kr::net
