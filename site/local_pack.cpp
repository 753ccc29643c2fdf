// Reading the installed pack for block reuse. Every offset and length from
// the file is checked by subtraction, so no sum can wrap.
#include "site/local_pack.hpp"

#include <cassert>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

void LocalPack::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!file_.open(path)) return close();
    // The descriptor must name the file that was mapped: copies through it
    // are digested from the mapping.
    struct stat byFd, byPath;
    if (fd_ >= 0 && (::fstat(fd_, &byFd) != 0 || ::stat(path.c_str(), &byPath) != 0 ||
                     byFd.st_ino != byPath.st_ino || byFd.st_dev != byPath.st_dev ||
                     std::uint64_t(byFd.st_size) != file_.size())) {
        ::close(fd_);
        fd_ = -1;
    }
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
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

const kw::PackBlock* LocalPack::find(const kw::PackBlock& block) const {
    auto it = blocks_.find(block.hash);
    if (it == blocks_.end()) return nullptr;
    const kw::PackBlock& b = it->second;
    bool same = b.storedSize == block.storedSize && b.size == block.size && b.flags == block.flags;
    return same ? &b : nullptr;
}

kw::ByteView LocalPack::stored(const kw::PackBlock& installed) const {
    return bytes(installed.offset, installed.storedSize);
}

kw::ByteView LocalPack::bytes(std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return {};
    assert(offset <= file_.size() && length <= file_.size() - offset);
    return file_.bytes().subspan(static_cast<std::size_t>(offset), length);
}

} // namespace kr::net
