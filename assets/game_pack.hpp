// The process-wide game pack (the game file of `--game`) and "pack:" names:
// a name beginning with "pack:" is an entry of the game pack, any other name
// a file on disk. Module lists are text entries of the game pack.
#pragma once

#include "base/pack.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kr::assets {

// Made on first use; closed (every lookup finds nothing) until openGameFile.
kw::PackReader& gamePack();
bool openGameFile(const std::string& path);

// True for a name beginning with "pack:", with the rest written to `entry`
// ("\" becoming "/"); false for a plain path (`entry` untouched).
bool packEntryName(std::string_view name, std::string& entry);
bool exists(std::string_view name);
// The whole entry or file; false (contents untouched) when it is missing,
// damaged or cannot be opened.
bool readFile(std::string_view name, std::string& contents);
// "pack:" + each line of the list entry that is not empty or a comment.
std::vector<std::string> moduleList(std::string_view listName);

// A UTF-8 path as a file system path; on Linux the bytes stand as they are.
inline std::filesystem::path utf8ToPath(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

} // namespace kr::assets
