// Game-system messages sent by name from the loaded definitions, checked
// against the state and the server's definitions, and bridge texts received
// with their per-op counts.
#include "net/world_link.hpp"

namespace kr::net {

bool WorldLink::sendSystemMessage(std::string_view name, const kw::Plain& value,
                                  std::string& error) {
    error.clear();
    if (systems_.messages().empty()) {
        error = "this client has no definitions of the game systems";
        return false;
    }
    kw::Bytes encoded;
    if (!systems_.encode(name, kw::data::Systems::Client, value, encoded, error)) return false;
    if (encoded.size() > maxMessageRun) {
        error = "the message is too long";
        return false;
    }
    if (state_ != inWorld) {
        error = "not in the world";
        return false;
    }
    if (!systemsMatch_) {
        error = "the server's definitions of the game systems are not this client's";
        return false;
    }
    session_.pending().insert(session_.pending().end(), encoded.begin(), encoded.end());
    ++counters_.systemsOut;
    flush();
    return true;
}

void WorldLink::handle(const wire::BridgeText& m) {
    ++counters_.bridgeIn;
    MessageCount& count = counters_.byBridgeOp[m.op];
    ++count.count;
    count.bytes += m.text.size();
    if (onBridge) onBridge(m.op, m.text);
}

} // namespace kr::net
