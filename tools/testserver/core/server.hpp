// The test server's core: a loopback listener whose connections run the
// server side of the handshake, open and print the client's frames and seal
// frames of their own, with knobs for the faults a client must survive.
// `step` never waits, so a test can drive client and server in one loop.
#pragma once

#include "tools/testserver/core/client_decode.hpp"
#include "tools/testserver/core/session.hpp"

#include <functional>
#include <memory>

namespace kr::testserver {

struct Faults {
    int replyLength = 32;    // length field of the reply; its payload that long (0..300)
    bool noReply = false;    // take the hello and never answer
    bool badTag = false;     // flip the last tag byte of every sealed frame
    bool byteWrites = false; // write one byte per step
    bool silent = false;     // after the reply, send nothing
    bool closeAfterReply = false;
    long bareFrameLength = -1; // in place of the first sealed frame, this length field
    bool keepOnClose = false;  // a client's close goes unnoticed, as over a dead network
};

// A frame the client sent, as opened and decoded.
struct Received {
    std::uint64_t counter = 0, tick = 0;
    std::uint8_t flag = 0;
    Bytes messages;
    std::vector<std::string> lines; // one per message, as describeClientMessages prints
    std::vector<ClientRecord> records;
};

class Connection;

// What a server does with its connections; called from inside `step`, before
// the step writes, so that a frame queued here goes out with the reply.
struct Hooks {
    std::function<void(Connection&)> onOpen;                   // after the handshake
    std::function<void(Connection&, const Received&)> onFrame; // each frame opened
    std::function<void(const std::string&)> log;               // what the server sees
    std::set<std::uint64_t> systemMessages; // game-system ids the clients may send
};

class Connection {
  public:
    enum class State { hello, open, closed };

    Connection(int fd, Session session, Faults faults, const Hooks& hooks);
    ~Connection();

    State state() const { return state_; }
    const std::vector<Received>& received() const { return received_; }
    Session& session() { return session_; }
    // Seals the messages into one frame and queues it.
    void send(const Bytes& messages, std::uint64_t tick, Packing packing = Packing::asClient);
    // Queues bytes as they are.
    void sendRaw(const Bytes& bytes);
    void close(const std::string& why);
    // Closes once everything queued has been written.
    void closeAfterWrite() { closeWhenWritten_ = true; }

    // Reads what arrived, handles it and writes what is queued.
    void step();

  private:
    void readSome();
    void handleHello();
    void openFrames();
    void log(const std::string& line) const;
    void writeSome();
    void queueReply();

    int fd_;
    Session session_;
    Faults faults_;
    const Hooks& hooks_;
    State state_ = State::hello;
    Bytes in_, out_;
    bool peerClosed_ = false, closeWhenWritten_ = false, bareSent_ = false;
    std::vector<Received> received_;
};

class Server {
  public:
    // Ephemeral secrets come from the seed and a connection number, so a run
    // with the same seed replies with the same keys.
    Server(const Key& staticSecret, std::string seed, Faults faults = {});
    ~Server();
    Server(const Server&) = delete; // connections hold a reference to the hooks
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(std::uint16_t port, std::string& error);
    std::uint16_t port() const { return port_; }
    // Stops accepting (new connections are refused) until listen is called
    // again, with the same port to take it back.
    void closeListener();
    Key publicKey() const { return publicKeyOf(staticSecret_); }
    void setFaults(const Faults& faults) { faults_ = faults; }

    void step();
    const std::vector<std::unique_ptr<Connection>>& connections() const { return connections_; }

    Hooks hooks;

  private:
    void acceptAll();
    Key ephemeralFor(std::uint64_t n) const;

    Key staticSecret_;
    std::string seed_;
    Faults faults_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace kr::testserver
