#include "app/autostart.h"

#include <glib/gstdio.h>
#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/small_file.h"

namespace vesk {

const char kAutostartEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Trakora\n"
    "Name[zh_CN]=快递查询\n"
    "Comment=Checks the parcels you follow in the background\n"
    "Comment[zh_CN]=在后台查询关注的快递\n"
    "Exec=vesk --gapplication-service\n"
    "Icon=io.github.vesk.vesk\n"
    "Terminal=false\n"
    "NoDisplay=true\n"
    "X-GNOME-Autostart-enabled=true\n";

std::string autostart_entry_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as the XDG base directory rules say.
    const std::string base = (config && config[0] == '/')
                                 ? std::string(config)
                                 : Glib::build_filename(Glib::get_home_dir(), ".config");
    return Glib::build_filename(base, "autostart", "io.github.vesk.vesk.desktop");
}

AutostartEntry keep_autostart_entry(bool watch_on) {
    const std::string path = autostart_entry_path();
    // An entry is far smaller than this; anything larger is not ours.
    const SmallFile found = read_small_file(path, 64 * 1024);
    if (found.status != SmallFile::Status::missing &&
        !(found.status == SmallFile::Status::read && found.bytes == kAutostartEntry))
        return AutostartEntry::users;
    if (!watch_on) {
        if (found.status == SmallFile::Status::missing) return AutostartEntry::removed;
        if (g_remove(path.c_str()) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), path);
        return AutostartEntry::removed;
    }
    if (found.status == SmallFile::Status::read) return AutostartEntry::written;
    const std::string folder = Glib::path_get_dirname(path);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), folder);
    // Written beside it and renamed over it: a session that starts meanwhile reads a whole
    // entry or none.
    Glib::file_set_contents(path, kAutostartEntry);
    return AutostartEntry::written;
}

}  // namespace vesk
