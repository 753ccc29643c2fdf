// The script tables the game functions build (positions, stats, creatures,
// items and their places) and the readers of script arguments they share
// (number fields, places). Every number read from a script goes through
// kw::script::toInteger, so NaN and out-of-range values never reach a cast.
#pragma once

#include "base/script/engine.hpp"
#include "base/script/integer.hpp"
#include "net/world_link.hpp"

#include <cstdint>
#include <string_view>

namespace kr::script {

using kw::script::Engine;
using kw::script::Ref;
using kw::script::Value;

// {x, y, z}.
Ref posTable(Engine& engine, std::int64_t x, std::int64_t y, std::int64_t floor);
// {health, healthMax, level, experience, levelPercent, speed, balance}.
Ref statsTable(Engine& engine, const kr::net::Stats& stats);
// {id, kind, name, pos, health, look, colors, addons[, owner]}.
Ref entityTable(Engine& engine, const kr::net::WorldLink::EntitySummary& entity);
// The table of a place: {slot} for inventory, {window, index} with the
// index counted from 1 for a container, {x, y, z, stack} on the ground.
Ref placeTable(Engine& engine, const kr::net::ScriptPlace& place);
// {type, count, tag, place}.
Ref itemTable(Engine& engine, std::uint16_t type, std::int64_t count, std::uint8_t tag,
              const kr::net::ScriptPlace& place);
// The kind's text for its two low bits: "player", "companion", "wild", "npc".
std::string_view entityKindName(std::uint32_t kind);

// The field holds a script number that is not NaN.
bool numberField(Engine& engine, const Ref& table, std::string_view name, double& out);

// Reads a place out of a place table, or out of the table's field place when
// that is a table. The forms, tried in order: {slot} (0 to 10), {window
// [, index]} (window 0 to 15; the index counted from 1, `defaultIndex` when
// it is not a number, and at least 1), {x, y, z [, stack]}. False for an
// empty reference or a table of no form; `out` is written only on success.
bool readPlace(Engine& engine, const Ref& table, kr::net::ScriptPlace& out, int defaultIndex);

} // namespace kr::script
