// Photos of the presented frame: where they go under the Pictures folder,
// a name free of both existing files and photos still being written, and
// the PNG (8-bit RGB, alpha dropped) written into a file created exclusively.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::app {

// "%Y-%m-%d %H-%M-%S.png" of a local time.
std::string photoName(const std::tm& local);

// The folder a photo is written into: `pictures` joined with `folder`, or
// empty when `pictures` is empty or `folder` is not a plain relative one
// (absolute, or with a "." or ".." part), so that nothing is written.
std::string photoFolder(std::string_view pictures, std::string_view folder);

// `folder`/`name`, or with " 2", " 3"... before ".png" when that path exists
// or is among `pending` (photos whose tasks have not created them yet).
std::string freePhotoPath(const std::string& folder, std::string_view name,
                          const std::vector<std::string>& pending);

// Creates the parent folders, creates `path` exclusively and writes the RGBA
// pixels (rows as stored) as an RGB PNG; false, with no file left, when the
// size is not positive, the pixels are short, the file exists or cannot be
// written.
bool writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba);

} // namespace kr::app
