// The sealed session's steps: connect and hello, the reply and the keys,
// frames opened and sealed.
#include "net/session.hpp"

#include "net/protocol.hpp"

#include <cstring>

namespace kr::net {

bool SealedSession::connect(const std::string& host, std::uint16_t port, std::string& error) {
    // Clearing first keeps a half-gathered reply or unsent frames of the old connection from
    // mixing with the new one's bytes.
    clear();
    return socket_.connect(host, port, error);
}

void SealedSession::clear() {
    plain_.clear();
    send_.clear();
    pending_.wipe();
    cipher_ = FrameCipher();
}

SealedSession::Opening SealedSession::pollConnect(kw::KeyView serverKey, std::string& error) {
    Status s = socket_.pollConnect(error);
    if (s == Status::notYet) return Opening::pending;
    if (s == Status::failed) return Opening::unreachable;
    // A connected socket reports done on each poll, so the caller must stop polling after
    // helloQueued, or a second handshake begins and another hello is queued.
    if (!handshake_.begin(serverKey, protocolVersion, protocolConstant)) {
        error = "the system has no random source";
        return Opening::noRandom;
    }
    send_.insert(send_.end(), handshake_.hello().begin(), handshake_.hello().end());
    return Opening::helloQueued;
}

Status SealedSession::takeReply(kw::Bytes& got, std::string& error) {
    plain_.insert(plain_.end(), got.begin(), got.end());
    got.clear();
    kw::Bytes reply;
    Status s = takeFrame(plain_, reply, replyLimit);
    if (s == Status::notYet) return s;
    if (s == Status::failed) {
        error = "the server answered with something that is not this protocol";
        return s;
    }
    SessionKeys keys{};
    if (!handshake_.finish(reply, keys)) {
        error = "the opening with the server failed";
        return Status::failed;
    }
    cipher_ = FrameCipher(keys);
    kw::wipe(keys.data(), keys.size());
    // What is left in `plain_` after the reply already belongs to the sealed transport: if 20
    // bytes came behind the reply, `got` returns with those 20, to be passed to `append`.
    got.swap(plain_);
    plain_.clear();
    return Status::done;
}

Status SealedSession::openFrame(std::uint64_t& tick, kw::ByteView& messages, std::string& error) {
    Status s = cipher_.open(tick, messages);
    if (s == Status::failed)
        error = "a frame from the server did not open (is the server key the right one?)";
    return s;
}

bool SealedSession::seal(std::uint64_t tick, std::string& error) {
    // With nothing queued no frame is made, and that counts as success.
    if (pending_.empty()) return true;
    bool sealed = cipher_.seal(tick, pending_.bytes(), send_, error);
    // Wiped even when sealing failed, so no secret lingers; the messages are then gone and must be
    // queued again.
    pending_.wipe();
    return sealed;
}

// A partial write leaves the rest at the front of `send_`, so the hello and the frames keep their
// order over repeated calls.
Status SealedSession::send() { return socket_.send(send_); }

} // namespace kr::net
