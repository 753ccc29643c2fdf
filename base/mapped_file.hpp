// A read-only memory mapping of a whole file. Files that may be mapped are
// replaced by rename, never truncated in place, so a mapping never sees its
// file shrink under it.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <string_view>

namespace kw {

class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { close(); }

    // Maps the whole regular file at the UTF-8 path; empty files, folders and
    // missing files are refused. Whatever was mapped before is closed first.
    bool open(std::string_view path);
    void close();

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    ByteView bytes() const { return {data_, static_cast<std::size_t>(size_)}; }
    bool isOpen() const { return data_ != nullptr; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

} // namespace kw
