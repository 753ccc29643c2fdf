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

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::assign(std::string_view text) {
    wipe();
    bytes_.assign(text.begin(), text.end());
}

void SecretBytes::wipe() {
    if (!bytes_.empty()) kw::wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

bool PortalLink::start(const Settings& settings, std::string& error) {
    host_ = settings.host;
    port_ = settings.port;
    serverKey_ = settings.serverKey;
    account_ = settings.account;
    password_.assign(settings.password);
    version_ = settings.version;
    state_ = idle;
    characters_.clear();
    worlds_.clear();
    ticket_.clear();
    failure_.clear();
    plain_.clear();
    send_.clear();
    pending_.wipe();
    cipher_ = FrameCipher();
    start_ = -1;
    failureCode_ = -1;
    if (account_.empty()) {
        error = "the portal needs an account";
        return false;
    }
    if (!socket_.connect(host_, port_, error)) return false;
    state_ = connecting;
    return true;
}

void PortalLink::fail(std::string_view text, int code) {
    if (state_ == done || state_ == failed) return;
    failure_ = text;
    failureCode_ = code;
    state_ = failed;
    socket_.close();
    password_.wipe();
    pending_.wipe();
    send_.clear();
}

void PortalLink::tick(double now) {
    lastTick_ = now;
    if (start_ < 0) start_ = now;
    if (state_ == idle || state_ == done || state_ == failed) return;
    if (state_ != ready && now - start_ > answerLimit) return fail("the portal did not answer");
    if (state_ == connecting && !finishConnect()) return;
    inbox_.clear();
    int received = socket_.receive(inbox_);
    if (state_ == opening && !takeReply()) return;
    if (state_ >= loggedIn && state_ <= entering && !openFrames()) return;
    flush();
    if (received == 2 && state_ != done && state_ != failed) fail("the server closed the portal");
}

// True once the connection is up and the hello queued; false to end the tick.
bool PortalLink::finishConnect() {
    std::string error;
    int r = socket_.pollConnect(error);
    if (r == 1) return false;
    if (r == 2) {
        bool lookup = error.rfind("cannot find the address of ", 0) == 0;
        fail(lookup ? error : "cannot reach " + host_ + ":" + portText(port_));
        return false;
    }
    if (!handshake_.begin(serverKey_, protocolVersion, protocolConstant)) {
        fail("the system has no random source");
        return false;
    }
    send_ = handshake_.hello();
    state_ = opening;
    return true;
}

// Looks for the reply among the plain bytes; on the keys, queues Login and
// leaves what followed the reply in the inbox, the start of the sealed
// stream. False to end the tick.
bool PortalLink::takeReply() {
    plain_.insert(plain_.end(), inbox_.begin(), inbox_.end());
    inbox_.clear();
    kw::Bytes reply;
    int r = takeFrame(plain_, reply, replyLimit);
    if (r == 1) return true;
    if (r == 2) {
        fail("the server answered with something that is not this protocol");
        return false;
    }
    SessionKeys keys{};
    if (!handshake_.finish(reply, keys)) {
        fail("the opening with the server failed");
        return false;
    }
    cipher_ = FrameCipher(keys);
    kw::wipe(keys.data(), keys.size());
    inbox_.swap(plain_);
    plain_.clear();
    // Room for the whole Login first: a vector that grew would free a copy
    // of the password unwiped.
    pending_.bytes().reserve(pending_.bytes().size() + account_.size() + password_.text().size() +
                             version_.size() + 40);
    writeLogin(pending_.bytes(), account_, password_.text(), version_);
    password_.wipe();
    state_ = loggedIn;
    return true;
}

// Opens every whole frame of the inbox; false to end the tick (a failure, or
// a message that finished the link).
bool PortalLink::openFrames() {
    cipher_.append(inbox_);
    for (;;) {
        std::uint64_t serverTick = 0;
        kw::ByteView messages;
        int r = cipher_.open(serverTick, messages);
        if (r == 1) return true;
        if (r == 2) {
            fail("a frame from the server did not open (is the server key the right one?)");
            return false;
        }
        if (!dispatchFrame(messages) || state_ == done || state_ == failed) return false;
    }
}

// Reads and dispatches every message of one frame, whatever the state.
bool PortalLink::dispatchFrame(kw::ByteView messages) {
    kw::Reader reader(messages);
    while (!reader.atEnd()) {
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
            ticket_ = std::move(ticket->ticket);
            state_ = done;
            socket_.close();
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
    if (!writeAccountAction(pending_.bytes(), kind, texts)) return false;
    if (pending_.bytes().size() > maxMessageRun) { // would not fit one frame; nothing else is
        pending_.wipe();                           // pending while ready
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
    writeEnterWorld(pending_.bytes(), character);
    state_ = entering;
    restartAnswerLimit();
    flush();
    return true;
}

int PortalLink::flush() {
    if (!pending_.empty()) {
        std::string error;
        bool sealed = cipher_.seal(0, pending_.bytes(), send_, error);
        pending_.wipe();
        if (!sealed) {
            fail(error);
            return 2;
        }
    }
    if (send_.empty()) return 0;
    int r = socket_.send(send_);
    if (r == 2 && state_ != done && state_ != failed) fail("the connection was lost");
    return r;
}

} // namespace kr::net
