// The Pictures folder and the subfolder check for photos.
#include "app/photos_folder.hpp"

#include <cstdlib>
#include <fstream>

namespace kr::app {
namespace {

// Finds the user's pictures folder and vets folder names meant to go beneath it. picturesFolder()
// locates user-dirs.dirs through the environment and hands its text to readPicturesDir(), which
// sends each matching line's value through resolve() and unquote(). An empty string stands for "no
// usable value" along that chain and leads to the ~/Pictures fallback. isPlainSubfolder() stands
// apart and judges the text alone, without looking at the file system.
constexpr std::string_view picturesKey = "XDG_PICTURES_DIR";
constexpr std::size_t userDirsLimit = 64 * 1024;

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The unescaped text between the quotes of `value`; false when it is not one
// quoted text followed by nothing but blanks.
bool unquote(std::string_view value, std::string& out) {
    if (value.empty() || value.front() != '"') return false;
    out.clear();
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\') {
            // The next character is taken literally, so an escaped quote does not end the text; a
            // backslash with nothing after it is malformed.
            if (++i == value.size()) return false;
            out += value[i];
        } else if (c == '"') {
            std::string_view rest = trimLeft(value.substr(i + 1));
            return rest.empty() || rest.front() == '#';
        } else {
            out += c;
        }
    }
    return false;
}

std::string resolve(std::string_view value, std::string_view home) {
    std::string text;
    if (!unquote(value, text)) return {};
    constexpr std::string_view homeVar = "$HOME";
    // With home "/home/u", "$HOME/Pics" gives "/home/u/Pics", whereas "$HOMER/x" is no match and
    // is then refused as not absolute.
    if (text.compare(0, homeVar.size(), homeVar) == 0 &&
        (text.size() == homeVar.size() || text[homeVar.size()] == '/')) {
        if (home.empty() || home.front() != '/') return {};
        return std::string(home) + text.substr(homeVar.size());
    }
    return !text.empty() && text.front() == '/' ? text : std::string();
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::string readPicturesDir(std::string_view userDirs, std::string_view home) {
    std::string found;
    while (!userDirs.empty()) {
        const std::size_t end = userDirs.find('\n');
        std::string_view line = trimLeft(userDirs.substr(0, end));
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs.substr(end + 1);
        if (line.compare(0, picturesKey.size(), picturesKey) != 0) continue;
        line = trimLeft(line.substr(picturesKey.size()));
        // A longer key that merely begins with the wanted one is dropped here.
        if (line.empty() || line.front() != '=') continue;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Assigned even when empty, so a malformed last line cancels a good earlier one.
        found = resolve(trimLeft(line.substr(1)), home);
    }
    return found;
}

std::string picturesFolder() {
    const std::string home = environment("HOME");
    if (home.empty() || home.front() != '/') return {};
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    if (file) {
        std::string text(userDirsLimit, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Cuts the buffer to the bytes read; entries past the limit are not seen.
        text.resize(static_cast<std::size_t>(file.gcount()));
        std::string dir = readPicturesDir(text, home);
        if (!dir.empty()) return dir;
    }
    return home + "/Pictures";
}

bool isPlainSubfolder(std::string_view folder) {
    if (!folder.empty() && folder.front() == '/') return false;
    while (!folder.empty()) {
        const std::size_t end = folder.find('/');
        const std::string_view part = folder.substr(0, end);
        // "a/../b" is refused at its second part, while "a//b" and "..a" pass. A NUL is refused
        // because C path calls would end the path there.
        if (part == "." || part == ".." || folder.find('\0') != std::string_view::npos)
            return false;
        folder = end == std::string_view::npos ? std::string_view() : folder.substr(end + 1);
    }
    return true;
}

} // namespace kr::app
