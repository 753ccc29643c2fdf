// Login files as the writer formats them (accounts with spaces, non-ASCII
// letters and odd signs; secrets of a few lengths), and the two texts the
// target reads from the same bytes: user-dirs.dirs files with "$HOME" and
// absolute pictures folders, escapes and a later line that holds, and a
// photo subfolder.
#include "app/portal_flow_login.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <string>

void makeSeeds(kwfuzz::Seeds& seeds) {
    const kr::app::SavedLogin logins[] = {
        {"ana", "01" + std::string(58, 'a')},
        {"Jo\xc3\xa3o da Silva", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
        {"x=y;z #1", std::string(200, 'f')},
    };
    int made = 0;
    for (const kr::app::SavedLogin& login : logins) {
        const std::string bytes = kr::app::formatLoginFile(login);
        kr::app::SavedLogin back;
        if (bytes.empty() || !kr::app::parseLoginFile(bytes, back) || back.account != login.account)
            seeds.fail("a login does not format and read back");
        seeds.put("login-" + std::to_string(++made), bytes);
    }
    seeds.put("user-dirs-home",
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_PICTURES_DIR=\"$HOME/Imagens\"\n");
    seeds.put("user-dirs-absolute", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                                    "XDG_PICTURES_DIR=\"/data/fotos \\\"novas\\\" \\\\ \\$x\"\n");
    seeds.put("subfolder", "DODavadi/capturas");
}
