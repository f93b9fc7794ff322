#include "settings/settings.h"

#include <glib/gstdio.h>
#include <glibmm/miscutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/digits.h"
#include "base/messages.h"
#include "base/small_file.h"
#include "base/text_encoding.h"
#include "settings/keyring.h"
#include "settings/setting_rows.h"

namespace vesk {
namespace {

constexpr GKeyFileFlags kKeep =
    GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

// Why a settings file cannot be used at all, in words that fit after "…: ".
struct UnusableFile {
    std::string reason;
};

// The bytes of the file at `path`, or nothing when there is none. Throws UnusableFile.
std::optional<std::string> read_file_bytes(const std::string& path) {
    SmallFile file = read_small_file(path, kSettingsFileMaxBytes);
    switch (file.status) {
        case SmallFile::Status::read:
            return std::move(file.bytes);
        case SmallFile::Status::missing:
            return std::nullopt;
        case SmallFile::Status::dangling_link:
            // A link to nowhere was meant to lead to settings; taken for none, it would send
            // the query to the built-in address.
            throw UnusableFile{messages::kDanglingLink};
        case SmallFile::Status::directory:
        case SmallFile::Status::not_regular:
            throw UnusableFile{messages::kNotRegularFile};
        case SmallFile::Status::too_large:
            throw UnusableFile{messages::larger_than_mib(kSettingsFileMaxBytes / (1024 * 1024))};
        case SmallFile::Status::open_failed:
            throw UnusableFile{messages::open_failure(file.error)};
        case SmallFile::Status::read_failed:
            break;
    }
    throw UnusableFile{messages::cannot_read(std::strerror(file.error))};
}

std::string_view without_bom(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    return text;
}

// A key file owned here, freed with it.
struct KeyFile {
    KeyFile() : file(g_key_file_new()) {}
    ~KeyFile() { g_key_file_free(file); }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;

    // Whether `text` parses; GLib's message is dropped, since it quotes the line at fault.
    bool load(std::string_view text) {
        return g_key_file_load_from_data(file, text.data(), text.size(), kKeep, nullptr);
    }
    GKeyFile* file;
};

template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    std::size_t number = 1;
    for (std::size_t start = 0; start <= text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (!visit(number, text.substr(start, end - start))) return;
        start = end + 1;
    }
}

// A line as GLib reads it: leading white space does not count.
std::string_view content_of(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t\r\f\v");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// The number of the first line that GLib refuses, each line judged as GLib judges it in
// its place; 0 when none is found alone.
std::size_t first_unparsable_line(std::string_view text) {
    std::size_t found = 0;
    bool in_group = false;
    for_each_line(text, [&](std::size_t number, std::string_view line) {
        const std::string_view content = content_of(line);
        if (content.empty() || content.front() == '#') return true;
        KeyFile alone;
        const bool is_group = content.front() == '[';
        // Before the first group no key may stand.
        const bool parses = (is_group || in_group) &&
                            alone.load(is_group ? std::string(line) : "[g]\n" + std::string(line));
        if (!parses) {
            found = number;
            return false;
        }
        in_group = in_group || is_group;
        return true;
    });
    return found;
}

// Puts into `into` the groups and keys of `text` that parse, each line judged alone as GLib
// judges it in its place: what saving over a file that does not parse keeps of it. GLib itself
// keeps what it read before the line at fault, which gave files larger than the limit.
// Comments, lines at fault and the keys of a group whose line is at fault are left out.
void load_what_parses(GKeyFile* into, std::string_view text) {
    std::optional<std::string> group;
    for_each_line(text, [&](std::size_t, std::string_view line) {
        const std::string_view content = content_of(line);
        if (content.empty() || content.front() == '#') return true;
        KeyFile alone;
        if (content.front() == '[') {
            group.reset();
            if (alone.load(std::string(line))) {
                gchar* name = g_key_file_get_start_group(alone.file);
                if (name) group = name;
                g_free(name);
            }
            return true;
        }
        if (!group || !alone.load("[g]\n" + std::string(line))) return true;
        gchar** keys = g_key_file_get_keys(alone.file, "g", nullptr, nullptr);
        for (gchar** key = keys; key && *key; ++key) {
            gchar* value = g_key_file_get_value(alone.file, "g", *key, nullptr);
            if (value) g_key_file_set_value(into, group->c_str(), *key, value);
            g_free(value);
        }
        g_strfreev(keys);
        return true;
    });
}

// The number of the line that gives `key` of `group` its value (GLib keeps the last).
std::size_t line_of_key(std::string_view text, std::string_view group, std::string_view key) {
    std::size_t found = 0;
    std::string_view current;
    for_each_line(text, [&](std::size_t number, std::string_view line) {
        const std::string_view content = content_of(line);
        if (content.starts_with('[')) {
            current = content.substr(1, content.find(']') - 1);
        } else if (const auto equals = content.find('='); equals != std::string_view::npos) {
            std::string_view name = content.substr(0, equals);
            name = name.substr(0, name.find_last_not_of(" \t") + 1);
            if (current == group && name == key) found = number;
        }
        return true;
    });
    return found;
}

std::string save_failure_reason(const GError* error) {
    if (error->domain == G_FILE_ERROR)
        if (const auto reason = messages::save_failure(error->code)) return std::string(*reason);
    return error->message;
}

[[noreturn]] void throw_save_failure(const std::string& path, const std::string& reason) {
    throw std::runtime_error(messages::settings_not_saved(path, reason));
}

// The file that writing `path` must change: a symbolic link there is followed to its end,
// so the link stays and its target gets the new settings.
std::string link_target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        gchar* target = g_file_read_link(current.c_str(), nullptr);
        if (!target) return current;
        const std::string next =
            g_path_is_absolute(target)
                ? std::string(target)
                : Glib::build_filename(Glib::path_get_dirname(current), target);
        g_free(target);
        current = next;
    }
    throw_save_failure(path, "its symbolic links go round in a loop");
}

// Writes `bytes` to `path` by a temporary file renamed over it: a crash or a full disk leaves
// either the old file or the new one, never half of either. Returns GLib's error or null.
GError* write_atomically(const std::string& path, std::string_view bytes) {
    GError* error = nullptr;
    g_file_set_contents_full(
        path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
        GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0600,
        &error);
    return error;
}

bool holds_a_key(const QuerySettings& values) {
    QuerySettings held = values;
    bool found = false;
    for_each_setting_row([&](const SettingRow& field, bool) {
        found = found || (field.kind == SettingKind::secret && !field.value(held).empty());
    });
    return found;
}

// Puts the keys of `values` into the keyring; false when it cannot take them, and the file
// is to keep them as before.
bool keep_keys_in_keyring(const std::string& path, const QuerySettings& values) {
    if (!keyring_available()) return false;
    QuerySettings kept = values;
    try {
        for_each_setting_row([&](const SettingRow& field, bool) {
            if (field.kind == SettingKind::secret)
                keep_in_keyring(path, field.key, field.value(kept));
        });
    } catch (const KeyringSilent&) {
        throw;  // a slow keyring is no reason to put the keys in the file
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The text of `file` once `values` are set in it; without the keys when the keyring has them.
std::string settings_text(GKeyFile* file, const QuerySettings& values, bool keys_in_keyring) {
    QuerySettings saved = values;
    QuerySettings defaults;
    for_each_setting_row([&](const SettingRow& field, bool saved_at_defaults) {
        if (keys_in_keyring && field.kind == SettingKind::secret) {
            g_key_file_remove_key(file, field.group, field.key, nullptr);
            return;
        }
        // A file written before the current interface existed gains none of its settings
        // (nor the choice) while they keep their defaults, so that a later default still
        // reaches it.
        if (!saved_at_defaults && field.value(saved) == field.value(defaults) &&
            !g_key_file_has_key(file, field.group, field.key, nullptr))
            return;
        g_key_file_set_string(file, field.group, field.key, field.value(saved).c_str());
    });
    gsize size = 0;
    gchar* text = g_key_file_to_data(file, &size, nullptr);
    std::string data(text, size);
    g_free(text);
    return data;
}

// Gives `read` the keys its file does not hold from the keyring, as `keys` and `rows` say. A
// key in the file still counts, as it always did; it goes to the keyring at the next save.
void keys_from_keyring(SettingsRead& read, const std::string& path, KeyringKeys keys,
                       KeyringRows rows) {
    std::optional<bool> keyring;
    const auto from_keyring = [&](const SettingRow& field) {
        std::string& value = field.value(read.values);
        if (field.kind != SettingKind::secret || !value.empty() || !read.problem.empty()) return;
        if (!keyring) keyring = keyring_available();
        if (!*keyring) return;
        if (keys == KeyringKeys::left_out) {
            read.keys_left_in_keyring = true;
            return;
        }
        try {
            value = keyring_key(path, field.key);
        } catch (const std::exception& e) {
            read.problem = e.what();
        }
    };
    if (rows == KeyringRows::chosen) {
        for (const auto& field : interface_rows(read.values.Interface)) from_keyring(field);
    } else {
        for_each_setting_row([&](const SettingRow& field, bool) { from_keyring(field); });
    }
}

}  // namespace

std::string settings_file_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as the XDG base directory rules say.
    const std::string base = (config && config[0] == '/')
                                 ? std::string(config)
                                 : Glib::build_filename(Glib::get_home_dir(), ".config");
    return Glib::build_filename(base, "vesk", "settings.ini");
}

bool switch_value(const std::string& value, bool fallback) {
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true" || lower == "1" || lower == "yes") return true;
    if (lower == "false" || lower == "0" || lower == "no") return false;
    return fallback;
}

ParcelOptions parcel_options(const ParcelSettings& settings) {
    ParcelOptions options;
    options.remember = switch_value(settings.Remember, options.remember);
    options.watch = switch_value(settings.Watch, options.watch);
    const std::string& minutes = settings.WatchMinutes;
    if (minutes.size() <= 6 && is_all_digits(minutes))
        options.watch_minutes = std::max(std::stoi(minutes), kShortestWatchMinutes);
    return options;
}

SettingsRead read_settings(const std::string& path, KeyringKeys keys, KeyringRows rows) {
    SettingsRead read;
    std::optional<std::string> bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const UnusableFile& e) {
        read.problem = messages::settings_must_be_mended(path, messages::unusable(e.reason));
        return read;
    }
    if (!bytes) return read;
    const std::string_view text = without_bom(*bytes);
    KeyFile file;
    if (!file.load(text)) {
        read.problem = messages::settings_must_be_mended(
            path, messages::settings_error(first_unparsable_line(text)));
        read.unreadable_text = true;
        return read;
    }
    for_each_setting_row([&](const SettingRow& field, bool) {
        GError* error = nullptr;
        gchar* value = g_key_file_get_string(file.file, field.group, field.key, &error);
        if (value) {
            field.value(read.values) = value;
            g_free(value);
            return;
        }
        const bool absent =
            error->domain == G_KEY_FILE_ERROR && (error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND ||
                                                  error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND);
        g_error_free(error);
        // GLib's message would quote the value, and the value may be the key.
        if (!absent && read.problem.empty())
            read.problem = messages::settings_must_be_mended(
                path, messages::settings_value_not_text(line_of_key(text, field.group, field.key),
                                                        field.key));
    });
    keys_from_keyring(read, path, keys, rows);
    if (holds_a_key(read.values)) keep_keys_out_of_core_dumps();
    return read;
}

void save_settings(const std::string& path, const QuerySettings& values) {
    const std::string target = link_target(path);
    std::optional<std::string> bytes;
    try {
        bytes = read_file_bytes(target);
    } catch (const UnusableFile& e) {
        throw_save_failure(path, e.reason);
    }
    const std::string dir = Glib::path_get_dirname(target);
    auto file = std::make_unique<KeyFile>();
    const bool unparsable = bytes && !file->load(without_bom(*bytes));
    if (unparsable) {
        // Its bytes stay beside it, and the new file keeps what of it parses.
        if (GError* error = write_atomically(target + ".broken", *bytes)) {
            const std::string reason = save_failure_reason(error);
            g_error_free(error);
            throw_save_failure(path, reason);
        }
        file = std::make_unique<KeyFile>();
        load_what_parses(file->file, without_bom(*bytes));
    }
    if (holds_a_key(values)) keep_keys_out_of_core_dumps();
    bool keys_in_keyring = false;
    try {
        keys_in_keyring = keep_keys_in_keyring(path, values);
    } catch (const KeyringSilent& silent) {
        throw_save_failure(path, silent.what());
    }
    std::string data = settings_text(file->file, values, keys_in_keyring);
    // A file over the limit would be refused at the next press of OK.
    if (data.size() > kSettingsFileMaxBytes && unparsable) {
        file = std::make_unique<KeyFile>();
        data = settings_text(file->file, values, keys_in_keyring);
    }
    if (data.size() > kSettingsFileMaxBytes)
        throw_save_failure(
            path, messages::settings_larger_than_mib(kSettingsFileMaxBytes / (1024 * 1024)));

    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        throw std::runtime_error(messages::settings_folder_not_made(dir, std::strerror(errno)));
    }
    if (GError* error = write_atomically(target, data)) {
        // GLib's message names the temporary file, which the user never sees; say what
        // happened to the file they know.
        const std::string reason = save_failure_reason(error);
        g_error_free(error);
        throw_save_failure(path, reason);
    }
}

}  // namespace vesk
