// Applying a staged update: rename(N, T) replaces T atomically on Linux, in
// use or not, so nothing is moved aside and a failed rename leaves T as it
// was. ".velho" names are only cleaned up (older starts made them).
#include "site/apply_update.hpp"

#include "base/replace_file.hpp"
#include "site/updater.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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

bool applyPendingUpdate(const std::string& gameFolder) {
    const std::string listFile = gameFolder + "/update.pending";
    std::vector<std::string> paths = readList(listFile);
    if (paths.empty()) {
        if (exists(listFile)) ::remove(listFile.c_str());
        removeLeftovers(gameFolder);
        return false;
    }
    std::string failed;
    std::set<std::string> folders; // to sync before the list goes
    bool applied = false;
    for (const std::string& path : paths) {
        std::string target = gameFolder + "/" + path;
        std::string staged = target + ".novo";
        if (!exists(staged)) continue;
        std::string old = target + ".velho";
        if (exists(old)) ::remove(old.c_str());
        if (::rename(staged.c_str(), target.c_str()) == 0) {
            applied = true;
            folders.insert(fs::path(target).parent_path().string());
        } else {
            failed += path + "\n";
        }
    }
    for (const std::string& folder : folders) kw::syncFolderOf(folder + "/");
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
