// Script tables of the world's events that the application raises (strikes,
// heard lines, the chat channel list) and the reader of script id lists.
// Tables are built straight on the engine's stack with each table's room
// known in advance, since strikes and lines arrive many times a second.
#pragma once

#include "base/plain.hpp"
#include "base/script/engine.hpp"
#include "net/records.hpp"
#include "net/world_link.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kr::app {

// The hit kind's text for its three low bits ("normal" .. "status").
std::string_view hitKindName(std::uint8_t kind);
// The line kind's text for its three low bits ("say" .. "creature").
std::string_view lineKindName(std::int32_t kind);

// {caster, move, origin = {x, y, z}, facing, ticksBefore, color, hits}, hits
// always present; each hit {target, damage, kind, healthAfter, fell}.
kw::script::Ref strikeTable(kw::script::Engine& engine, const net::WorldLink::Blow& blow);
// {[kind], channel, level, [pos]}: kind left out for a notice, pos present
// only for a line with a position.
kw::script::Ref lineTable(kw::script::Engine& engine, const net::WorldLink::Line& line);
// One {id, name} per channel, in order.
kw::script::Ref channelList(kw::script::Engine& engine,
                            std::span<const net::wire::Channel> channels);

// The list items of a script table as ids 1..65535 (whole part of each
// number). False at the first item that is not such a number (the ids
// before it stay in `out`) or when the value is not a table; named fields
// are not read.
bool idList(const kw::Plain& value, std::vector<std::uint16_t>& out);

} // namespace kr::app
