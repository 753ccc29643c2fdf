// "update.state" and the two decisions resting on it: whether a manifest is
// newer than the last one accepted, and whether an installed file is current.
#include "base/replace_file.hpp"
#include "site/updater.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace kr::net {

namespace {
constexpr const char* kStateName = "/update.state";

// Whether hex is the digest's lower-case hex text; no text is made.
bool sameDigest(std::string_view hex, const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (hex.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i)
        if (hex[2 * i] != kDigits[digest[i] >> 4] || hex[2 * i + 1] != kDigits[digest[i] & 15])
            return false;
    return true;
}
} // namespace

Updater::State Updater::readState(const std::string& folder) {
    std::ifstream in(folder + kStateName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parseState(text.str());
}

// Each line is split at its first and its last "|"; a line with fewer than
// two is skipped, a later line of the same key wins.
Updater::State Updater::parseState(std::string_view text) {
    State state;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t first = line.find('|');
        std::size_t last = line.rfind('|');
        if (first == std::string_view::npos || first == last) continue;
        state[std::string(line.substr(0, first))] = {
            std::string(line.substr(first + 1, last - first - 1)),
            std::string(line.substr(last + 1))};
    }
    return state;
}

// Lines "key|first|second\n" in key order.
void Updater::writeState(const std::string& folder, const State& state) {
    std::string text;
    for (const auto& [key, values] : state)
        text += key + "|" + values.first + "|" + values.second + "\n";
    std::string error;
    kw::replaceFile(folder + kStateName, kw::asBytes(text), error);
}

bool Updater::acceptManifest(State& state, const Manifest& manifest, std::string& error) {
    auto when = state.find("@when");
    if (when != state.end() && !when->second.first.empty()) {
        const std::string& t = when->second.first;
        std::uint64_t kept = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), kept);
        // A time beyond 64 bits is newer than any; a text that is no number
        // at all refuses nothing, and the new time replaces it.
        bool whole = end == t.data() + t.size();
        bool newer = ec == std::errc::result_out_of_range ||
                     (ec == std::errc() && whole && kept > manifest.time);
        if (newer) return error = "the site has an older version than this one", false;
    }
    state["@when"] = {std::to_string(manifest.time), manifest.release};
    return true;
}

bool Updater::isCurrent(const std::string& folder, const Manifest::File& file, State& state,
                        const std::atomic<bool>* stop) {
    auto& entry = state[file.path];
    std::string path = folder + "/" + file.path;
    std::string stamp = fileStamp(path);
    if (stamp.empty()) return false;
    Digest digest;
    if (stamp != entry.first && hashFile(path, digest, stop)) entry = {stamp, digestHex(digest)};
    return sameDigest(entry.second, file.digest);
}

} // namespace kr::net
