// Arbitrary login file bytes through the line reader and back through the
// writer's form, and the same bytes as a user-dirs.dirs text and a photo
// subfolder.
#include "app/photos_folder.hpp"
#include "app/portal_flow_login.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kr::app::SavedLogin login;
    if (kr::app::parseLoginFile(text, login)) {
        const std::string bytes = kr::app::formatLoginFile(login);
        kr::app::SavedLogin again;
        if (!bytes.empty() && (!kr::app::parseLoginFile(bytes, again) ||
                               again.account != login.account || again.secret != login.secret))
            std::abort();
    }
    kr::app::readPicturesDir(text, "/home/a");
    kr::app::readPicturesDir(text, "");
    kr::app::isPlainSubfolder(text);
    return 0;
}
