// The world link's social state: the party, heard lines and notices handed
// to the line listener (with their speech), and the open chat channels, at
// most a bound of them with their names cut to the name limit.
#include "net/world_link.hpp"

namespace kr::net {

void WorldLink::handle(const wire::PartyState& m) {
    Party& party = belongings_.party;
    party.members.clear();
    for (const wire::PartyMember& p : m.members)
        party.members.push_back({p.entity, p.name, bool(p.flags & 0x01), bool(p.flags & 0x02)});
    party.invited = m.invited;
    party.invitedBy = m.invitedBy;
    if (onParty) onParty();
}

void WorldLink::handle(const wire::Heard& m) {
    ++counters_.linesHeard;
    Line line;
    line.speaker = m.speaker;
    line.text = m.message;
    line.kind = m.kind;
    line.channel = m.channel;
    line.level = m.level;
    line.hasPosition = m.flags & 0x01;
    if (line.hasPosition)
        line.x = m.position.x, line.y = m.position.y, line.floor = m.position.floor;
    onHeard(line);
    if (onLine) onLine(line);
}

void WorldLink::handle(const wire::TextNotice& m) {
    ++counters_.linesHeard;
    Line line;
    line.text = m.text;
    line.kind = m.kind;
    line.notice = true;
    if (onLine) onLine(line);
}

void WorldLink::handle(const wire::ChannelList& m) {
    if (!onChannels) return;
    net::ChannelList list;
    for (const wire::Channel& c : m.channels) list.emplace_back(c.id, c.name);
    onChannels(list);
}

// Past the open channel limit a new channel is not opened, nor reported: its
// lines still arrive as heard lines with its id.
void WorldLink::handle(const wire::ChannelOpened& m) {
    net::ChannelList& open = belongings_.channels;
    std::size_t before = open.size();
    std::erase_if(open, [&](auto& c) { return c.first == m.channel; });
    if (open.size() == before && before >= openChannelLimit) return;
    std::string name(cutText(m.name, nameLimit));
    open.emplace_back(m.channel, name);
    if (onChannel) onChannel(m.channel, name, true);
}

void WorldLink::handle(const wire::ChannelClosed& m) {
    std::string name;
    for (const auto& c : belongings_.channels)
        if (c.first == m.channel) name = c.second;
    std::erase_if(belongings_.channels, [&](auto& c) { return c.first == m.channel; });
    if (onChannel) onChannel(m.channel, name, false);
}

void WorldLink::handle(const wire::PrivateOpen& m) {
    if (onPrivate) onPrivate(m.name);
}

} // namespace kr::net
