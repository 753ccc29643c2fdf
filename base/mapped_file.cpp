// MappedFile over open, fstat and mmap. The descriptor is closed once the
// mapping exists; the mapping keeps the file alive by itself.
#include "base/mapped_file.hpp"

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

bool MappedFile::open(std::string_view path) {
    close();
    std::string p(path);
    if (p.empty() || p.find('\0') != std::string::npos) return false;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    void* view = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        view = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return false;
    data_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void MappedFile::close() {
    if (data_) munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
    data_ = nullptr;
    size_ = 0;
}

} // namespace kw
