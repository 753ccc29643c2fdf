// The asset pack of an asset set.
#include "tools/assetbuild/asset_pack.hpp"

#include "assets/page_name.hpp"

namespace kr::assetbuild {

// Puts an asset set into a pack: the object table first, then the pages under names built from
// their index, stopping at the first add that fails. The pack is written only after the adds
// succeed.
bool addAssets(kw::packer::PackWriter& pack, const AssetSet& set, kw::packer::EntryOptions options,
               std::string& error) {
    if (!pack.add("objects", 0, set.objectsEntry(), options, error)) return false;
    for (std::uint32_t p = 0; p < set.pages.size(); ++p)
        if (!pack.add(assets::pageName(p), 0, set.pages[p], options, error)) return false;
    return true;
}

bool writeAssetPack(const AssetSet& set, const std::string& path, kw::packer::EntryOptions options,
                    std::string& error, const kw::Key32* key) {
    kw::packer::PackWriter pack;
    // The comma puts both steps under the if; options is a by-value copy.
    if (key) pack.setKey(*key), options.seal = true;
    return addAssets(pack, set, options, error) && pack.write(path, false, error);
}

} // namespace kr::assetbuild
