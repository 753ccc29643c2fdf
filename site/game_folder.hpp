// Paths under the game folder, opened from the folder's descriptor one name
// at a time and never through a symbolic link, so that nothing planted in the
// folder can send a write, rename or deletion of the updater outside it. The
// game folder's own path is the caller's and is taken as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kr::net {

// An open file descriptor, closed with its owner.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The game folder itself, open as a folder (closed when it is not one).
Descriptor openGameFolder(const std::string& folder);

enum class Walk : std::uint8_t {
    Open,    // the folder holding the path is open
    Link,    // a folder on the way, or the path's own name, is a link
    Missing, // a folder on the way is missing or cannot be opened
};
enum class Folders : std::uint8_t { Keep, Make }; // whether missing folders are made

// The folder holding `path` (a safe path, "/" between folders) under the
// folder `root`: every folder on the way opened with O_NOFOLLOW, made first
// when missing with Folders::Make, and the path's own name checked not to be
// a link. On Link, `link` is the path up to and including the link.
Walk openFolderOf(int root, std::string_view path, Folders folders, Descriptor& out,
                  std::string& link);

// The last name of a path: what it is called in the folder that holds it.
std::string lastName(std::string_view path);

// The line of a path refused because it goes through a link.
std::string linkRefusal(std::string_view link);

} // namespace kr::net
