// kr.data: read access for interface modules to the data pack's tables (one
// function per table that returns the record of a key) and the five fixed
// functions count, keys, tables, hash and matches.
#pragma once

#include "base/data/pack.hpp"
#include "script/host.hpp"

#include <functional>

namespace kr::script {

// Whether the loaded data is the connected world's: 1 yes, 0 no, below 0 not
// known (offline, or the server has not told its data identity yet).
using DataMatch = std::function<int()>;

// Offers a function per table of the pack (none without a pack), then the
// fixed functions, which so hide a table of the same name. The pack outlives
// every script call.
void offerData(Host& host, const kw::data::Pack* pack, DataMatch match);

} // namespace kr::script
