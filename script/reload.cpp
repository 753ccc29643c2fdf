// Developer reload: file snapshots of module folders (FNV-1a of each script,
// screen, sheet and card; a file whose size, time and inode are unchanged
// keeps its last hash), the check that reloads changed modules, and the
// reload that keeps a module's data table and open screens.
#include "assets/game_pack.hpp"
#include "base/fnv.hpp"
#include "script/host.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace kr::script {
namespace {

// Notices edited module files and swaps the module while the program runs. checkFiles scans the
// folder of each wanted module and compares the hashes with those kept in its registry entry; a
// difference, or a pending retry, leads to reload. The reload first stores data and shown screens
// in the registry entries, then unloads dependents before the module, and loads in the opposite
// order. The stored state has to be taken while the modules are still loaded.
bool isWatchedFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    return extension == ".lua" || extension == ".krui" || extension == ".krss" ||
           extension == ".kr";
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

FileSnapshot Host::scanFiles(const Entry& entry) {
    FileSnapshot snapshot;
    // Packed folders are not on disk, so their snapshot stays empty.
    if (entry.folder.starts_with("pack:")) return snapshot;
    std::error_code ec;
    std::filesystem::directory_iterator it(kr::assets::utf8ToPath(entry.folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || !isWatchedFile(path)) continue;
        std::string full = path.string();
        struct stat info {};
        bool known = ::stat(full.c_str(), &info) == 0;
        // The time becomes one number of nanoseconds: 5 s and 20 ns give 5000000020.
        FileStamp stamp{std::uint64_t(info.st_size),
                        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                        std::uint64_t(info.st_ino), 0};
        // The stamp is taken before the content is read. If the file is written in between, the
        // cache holds the older time, so the next scan sees a mismatch and hashes again.
        auto cached = stamps_.find(full);
        if (known && cached != stamps_.end() && cached->second.size == stamp.size &&
            cached->second.mtime == stamp.mtime && cached->second.inode == stamp.inode) {
            stamp.hash = cached->second.hash;
        } else {
            stamp.hash = kw::fnv1a(readWhole(path));
            if (known) stamps_[full] = stamp;
        }
        snapshot[path.filename().string()] = stamp.hash;
    }
    return snapshot;
}

void Host::checkFiles() {
    // A copy, since reload adds and unloads modules while this loop runs; for the same reason each
    // name is looked up afresh.
    std::vector<std::string> names = registrationOrder_;
    for (const std::string& name : names) {
        auto found = registry_.find(name);
        if (found == registry_.end() || !found->second.wanted) continue;
        // After a failed reload the files may equal the last snapshot, so a pending retry skips
        // the comparison.
        bool retry = retryReload_.count(name) != 0;
        if (!retry && scanFiles(found->second) == found->second.files) continue;
        if (onMessage) onMessage("[" + name + "] files changed: loading again");
        std::string error;
        reload(name, error);
    }
}

// Does nothing for a module that is not loaded, so data kept by an earlier call is not overwritten
// here.
void Host::rememberForReload(const std::string& name) {
    Module* m = module(name);
    if (!m) return;
    Entry& entry = registry_.at(name);
    entry.keptData = m->data;
    entry.reopen.clear();
    for (const auto& [screen, roots] : m->openedScreens) {
        // A screen without root ids cannot be asked about and counts as shown; otherwise one
        // visible root is enough to reopen it.
        bool shows = roots.empty() || std::any_of(roots.begin(), roots.end(), [&](const auto& id) {
                         return viewShows(m->id, id);
                     });
        if (shows) entry.reopen.push_back(screen);
    }
}

bool Host::reload(const std::string& name, std::string& error) {
    auto found = registry_.find(name);
    if (found == registry_.end()) {
        error = "there is no module '" + name + "'";
        return false;
    }
    // Modules that took their view of this one later, in a handler or a
    // timer, stay: the view follows the reload.
    std::vector<std::string> dependents =
        isLoaded(name) ? dependentsOf(name, Uses::AtLoad) : std::vector<std::string>{};
    rememberForReload(name);
    for (const std::string& d : dependents) rememberForReload(d);
    // Last dependent first, and the module itself after them, so that nothing loaded still relies
    // on an unloaded module.
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it) unloadModule(*it);
    unloadModule(name);
    std::string folder = found->second.folder;
    retryReload_.insert(name); // until the load of this module takes its snapshot
    // Modules loaded again in the world missed its game.enter: they hear it
    // once the reload is done.
    const std::int32_t firstId = nextId_;
    auto entered = [&] {
        if (inGame_) emitSince("game.enter", firstId);
    };
    if (!addModule(folder, error) || !loadWith(name, error)) {
        // checkFiles passes over unwanted entries, so the mark keeps a broken module in its
        // rounds.
        registry_.at(name).wanted = true;
        if (onMessage) onMessage("[" + name + "] error: reload failed: " + error);
        entered();
        return false;
    }
    retryReload_.erase(name);
    std::vector<std::string> gathered = dependents;
    auto isGathered = [&](const std::string& n) {
        return std::find(gathered.begin(), gathered.end(), n) != gathered.end();
    };
    // Also gathers wanted modules that are not loaded but name this one as required or used, such
    // as those that could not load while it was broken.
    for (const std::string& p : registrationOrder_) {
        const Entry& e = registry_.at(p);
        if (!e.wanted || isLoaded(p) || isGathered(p)) continue;
        const auto& required = e.card.required;
        if (std::find(required.begin(), required.end(), name) != required.end() ||
            std::find(e.uses.begin(), e.uses.end(), name) != e.uses.end())
            gathered.push_back(p);
    }
    for (const std::string& g : gathered) {
        // An earlier loadWith in this loop may have brought this one in already.
        if (isLoaded(g)) continue;
        std::string failure;
        // A dependent that fails is reported, but the reload of the named module still counts as
        // done.
        if (!loadWith(g, failure) && onMessage)
            onMessage("[" + g + "] error: reload failed: " + failure);
    }
    entered();
    return true;
}

} // namespace kr::script
