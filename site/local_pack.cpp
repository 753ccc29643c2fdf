// Reading the installed pack for block reuse. Every offset and length from
// the file is checked by subtraction, so no sum can wrap.
#include "site/local_pack.hpp"

namespace kr::net {

void LocalPack::open(const std::string& path) {
    close();
    if (!file_.open(path)) return;
    const std::uint64_t size = file_.size();
    kw::PackIndex index;
    if (size < 32 || !index.readHeader(file_.bytes().first(32))) return;
    if (index.indexOffset > size || index.indexLength > size - index.indexOffset) return;
    kw::ByteView bytes = file_.bytes().subspan(static_cast<std::size_t>(index.indexOffset),
                                               static_cast<std::size_t>(index.indexLength));
    if (!index.readEntries(bytes)) return;
    for (const kw::PackBlock& b : index.blocks)
        if (b.storedSize == 0 || (b.offset <= size && b.storedSize <= size - b.offset))
            blocks_[b.hash] = b;
}

void LocalPack::close() {
    blocks_.clear();
    file_.close();
}

const kw::PackBlock* LocalPack::find(const kw::PackBlock& block) const {
    auto it = blocks_.find(block.hash);
    if (it == blocks_.end()) return nullptr;
    const kw::PackBlock& b = it->second;
    bool same = b.storedSize == block.storedSize && b.size == block.size && b.flags == block.flags;
    return same ? &b : nullptr;
}

kw::ByteView LocalPack::stored(const kw::PackBlock& installed) const {
    if (installed.storedSize == 0) return {};
    return file_.bytes().subspan(static_cast<std::size_t>(installed.offset), installed.storedSize);
}

} // namespace kr::net
