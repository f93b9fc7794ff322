// The autostart entry follows the watch, and a file of the user's own at its path stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/autostart.h"
#include "support/temp_dir.h"

namespace {

// Runs the autostart entry's upkeep against a real file, with the watch on or off and the path
// empty, holding the program's own entry, or holding other text. Each row seeds the file, makes
// one call, then compares the returned result and the bytes left on disk. A missing file reads as
// nullopt, so it stays distinct from an empty one.
std::optional<std::string> entry_on_disk() {
    std::ifstream file(vesk::autostart_entry_path(), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(AutostartEntry, IsThereExactlyWhileTheWatchIsOnAndAFileOfTheUsersOwnStays) {
    const std::string users_own =
        "[Desktop Entry]\nType=Application\nName=Trakora\n"
        "Exec=vesk --gapplication-service\n"
        "X-GNOME-Autostart-enabled=false\n";
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: no file there
        bool watch_on;
        // Also `removed` when there was no file to begin with, as in the "watch off, none" row.
        vesk::AutostartEntry result;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"watch on, none yet", std::nullopt, true, vesk::AutostartEntry::written,
         vesk::kAutostartEntry},
        {"watch on, ours there", vesk::kAutostartEntry, true, vesk::AutostartEntry::written,
         vesk::kAutostartEntry},
        {"watch off, ours there", vesk::kAutostartEntry, false, vesk::AutostartEntry::removed,
         std::nullopt},
        {"watch off, none", std::nullopt, false, vesk::AutostartEntry::removed, std::nullopt},
        {"watch on, the user turned it off by hand", users_own, true, vesk::AutostartEntry::users,
         users_own},
        {"watch off, the user's own", users_own, false, vesk::AutostartEntry::users, users_own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built before the path is asked for, which must lie inside it, and anew for each row, so
        // no row finds an earlier one's file.
        const vesk::test::TempConfigHome config;
        const auto path = std::filesystem::path(vesk::autostart_entry_path());
        EXPECT_EQ(path, config.path() / "autostart/io.github.vesk.vesk.desktop");
        if (c.before) {
            std::filesystem::create_directories(path.parent_path());
            // The temporary stream closes at the end of this statement, so the bytes are on disk
            // before the call below.
            std::ofstream(path, std::ios::binary) << *c.before;
        }
        EXPECT_EQ(vesk::keep_autostart_entry(c.watch_on), c.result);
        EXPECT_EQ(entry_on_disk(), c.after);
        // Nothing else is left in the folder (the atomic write's temporary file).
        if (std::filesystem::exists(path.parent_path())) {
            int files = 0;
            for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
                EXPECT_EQ(entry.path(), path);
                ++files;
            }
            // Zero is right after a removal, which may leave the folder empty.
            EXPECT_LE(files, 1);
        }
    }
}

}  // namespace
