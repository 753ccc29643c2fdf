// Writing an asset set as an asset pack: the entry "objects" and the sprite
// pages "page/%05u", through the pack builder.
#pragma once

#include "tools/assetbuild/asset_builder.hpp"
#include "tools/packer/lib/pack_writer.hpp"

namespace kr::assetbuild {

// Adds the set's entries to a pack being built; `options` applies to every
// entry (compressed pages are small: most of a page is transparent).
bool addAssets(kw::packer::PackWriter& pack, const AssetSet& set, kw::packer::EntryOptions options,
               std::string& error);

// With a key, every block is sealed under it (options.seal is then set).
bool writeAssetPack(const AssetSet& set, const std::string& path, kw::packer::EntryOptions options,
                    std::string& error, const kw::Key32* key = nullptr);

} // namespace kr::assetbuild
