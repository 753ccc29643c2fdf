// Applying a staged update: rename(N, T) replaces T atomically on Linux, in
// use or not, so nothing is moved aside and a failed rename leaves T as it
// was. ".velho" names are only cleaned up (older starts made them). Names
// under the game folder are resolved without following a link.
#include "site/apply_update.hpp"

#include "base/replace_file.hpp"
#include "site/game_folder.hpp"
#include "site/updater.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace kr::net {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readList(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return pendingPaths(text.str());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool existsAt(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void removeLeftovers(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".velho") ::remove(p.c_str());
    }
}

} // namespace

std::vector<std::string> pendingPaths(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (isSafePath(line)) paths.emplace_back(line);
    }
    return paths;
}

bool applyPendingUpdate(const std::string& gameFolder, std::vector<std::string>* refused) {
    const std::string listFile = gameFolder + "/update.pending";
    std::vector<std::string> paths = readList(listFile);
    if (paths.empty()) {
        if (exists(listFile)) ::remove(listFile.c_str());
        removeLeftovers(gameFolder);
        return false;
    }
    const Descriptor root = openGameFolder(gameFolder);
    if (!root.isOpen()) return false;
    std::string failed;
    std::map<std::string, Descriptor> folders; // by path, to sync before the list goes
    bool applied = false;
    for (const std::string& path : paths) {
        // The staged copy's folder is the installed file's: both are named
        // only in it, opened without following a link.
        const std::string staged = path + std::string(kStagedSuffix);
        Descriptor folder;
        std::string link;
        Walk walk = openFolderOf(root.get(), staged, Folders::Keep, folder, link);
        if (walk == Walk::Link) {
            if (refused) refused->push_back(linkRefusal(link));
            failed += path + "\n";
            continue;
        }
        const std::string name = lastName(path), novo = lastName(staged);
        if (walk == Walk::Missing || !existsAt(folder.get(), novo)) continue;
        ::unlinkat(folder.get(), (name + std::string(kReplacedSuffix)).c_str(), 0);
        if (::renameat(folder.get(), novo.c_str(), folder.get(), name.c_str()) == 0) {
            applied = true;
            folders.try_emplace(path.substr(0, path.rfind('/') + 1), std::move(folder));
        } else {
            failed += path + "\n";
        }
    }
    for (const auto& [path, folder] : folders) ::fsync(folder.get());
    if (failed.empty()) {
        ::remove(listFile.c_str());
        kw::syncFolderOf(listFile);
    } else {
        std::string error;
        kw::replaceFile(listFile, kw::asBytes(failed), error);
    }
    return applied;
}

} // namespace kr::net
