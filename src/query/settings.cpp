/*
 * Finds, reads and writes the settings file, an ini file handled through Glib::KeyFile, and checks
 * a service address for the user. Reading reports an unusable file in the result's problem text
 * together with default values, while saving throws a std::runtime_error with a message ready to
 * show. Saving loads the old file first and changes only the known keys, so comments and foreign
 * entries survive. Reading and saving name the same groups and keys, and must be changed together.
 */
#include "query/settings.h"

#include <glib/gstdio.h>
#include <glibmm/fileutils.h>
#include <glibmm/keyfile.h>
#include <glibmm/miscutils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "query/service_address.h"

namespace vesk {
namespace {

// These names are the file's format: renaming one makes the value in existing files read as its
// default.
constexpr char kGroup[] = "Query";
constexpr char kBaseKey[] = "QueryBaseAddress";
constexpr char kAccessKey[] = "QueryKey";
constexpr char kInterfaceKey[] = "Interface";
constexpr char kCurrentGroup[] = "Current";

// The group is tested first because asking GLib for a key in a missing group is an error. The
// fallback is for a missing key only: an entry "QueryKey=" with nothing after it reads as empty.
std::string read_string(const Glib::KeyFile& file, const char* key, std::string_view fallback,
                        const char* group = kGroup) {
    if (!file.has_group(group) || !file.has_key(group, key)) return std::string(fallback);
    return file.get_string(group, key);
}

// Gives short words for the common causes, and GLib's own message for other codes and domains.
std::string save_failure_reason(const GError* error) {
    if (error->domain == G_FILE_ERROR) {
        switch (error->code) {
            case G_FILE_ERROR_ROFS:
                return "the disk is read-only";
            case G_FILE_ERROR_NOSPC:
                return "the disk is full";
            case G_FILE_ERROR_ACCES:
            case G_FILE_ERROR_PERM:
                return "access to its folder is denied";
            default:
                break;
        }
    }
    return error->message;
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

SettingsRead read_settings(const std::string& path) {
    // Starts out holding the defaults, so each early return below hands them back.
    SettingsRead read;
    Glib::KeyFile file;
    try {
        if (!file.load_from_file(path, Glib::KEY_FILE_KEEP_COMMENTS)) return read;
    } catch (const Glib::FileError& e) {
        // No file yet, as on a first run, is normal and leaves `problem` empty.
        if (e.code() == Glib::FileError::NO_SUCH_ENTITY) return read;
        read.problem = "The settings file " + path + " cannot be read (" + e.what() +
                       "); the default settings are used";
        return read;
    } catch (const Glib::KeyFileError&) {
        // GLib's message quotes the offending line, which may hold the key.
        read.problem = "The settings file " + path +
                       " is not a valid settings file and is left as it is; the default "
                       "settings are used until the settings are saved (Ctrl+,)";
        return read;
    }
    // Each value falls back on its own, so a file that lacks some keys still supplies the rest.
    read.values.QueryBaseAddress = read_string(file, kBaseKey, kDefaultBaseAddress);
    read.values.QueryKey = read_string(file, kAccessKey, "");
    read.values.Interface = read_string(file, kInterfaceKey, kClassicInterface);
    auto& current = read.values.Current;
    current.Address = read_string(file, "Address", kDefaultCurrentAddress, kCurrentGroup);
    current.Customer = read_string(file, "Customer", "", kCurrentGroup);
    current.Key = read_string(file, "Key", "", kCurrentGroup);
    current.Phone = read_string(file, "Phone", "", kCurrentGroup);
    current.RecognitionAddress =
        read_string(file, "RecognitionAddress", kDefaultRecognitionAddress, kCurrentGroup);
    return read;
}

void save_settings(const std::string& path, const QuerySettings& values) {
    Glib::KeyFile file;
    try {
        // Loaded only to carry over comments and entries that are not set below.
        file.load_from_file(path, Glib::KEY_FILE_KEEP_COMMENTS);
    } catch (const Glib::Error&) {
        // Missing or unreadable: saving writes a fresh file in its place.
    }
    file.set_string(kGroup, kBaseKey, values.QueryBaseAddress);
    file.set_string(kGroup, kAccessKey, values.QueryKey);
    file.set_string(kGroup, kInterfaceKey, values.Interface);
    const auto& current = values.Current;
    file.set_string(kCurrentGroup, "Address", current.Address);
    file.set_string(kCurrentGroup, "Customer", current.Customer);
    file.set_string(kCurrentGroup, "Key", current.Key);
    file.set_string(kCurrentGroup, "Phone", current.Phone);
    file.set_string(kCurrentGroup, "RecognitionAddress", current.RecognitionAddress);
    // The whole text is ready before the disk is touched.
    const std::string text = file.to_data();

    const std::string dir = Glib::path_get_dirname(path);
    // An existing folder counts as success and keeps its mode; 0700 is for the folders created
    // here.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        throw std::runtime_error("The settings could not be saved: cannot create " + dir + " (" +
                                 std::strerror(errno) + ")");
    }
    // A temporary file renamed over the old one: a crash or a full disk leaves either the
    // old file or the new one, never half of either.
    GError* error = nullptr;
    // CONSISTENT asks for the replacement by rename, and DURABLE for the data to be synced to disk
    // as well. Mode 0600 is there because the text contains the keys.
    if (!g_file_set_contents_full(
            path.c_str(), text.data(), static_cast<gssize>(text.size()),
            GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
            0600, &error)) {
        // GLib's message names the temporary file, which the user never sees; say what
        // happened to the file they know.
        std::string reason = save_failure_reason(error);
        // `reason` is a copy, so it outlives the error freed here.
        g_error_free(error);
        throw std::runtime_error("The settings could not be saved to " + path + ": " + reason +
                                 ". The settings file is left as it was.");
    }
}

// Words the parser's verdict for the user. A port problem has its own message; a wrong form leaves
// the switch for the general one at the end.
std::string base_address_problem(std::string_view address) {
    switch (parse_service_address(address).problem) {
        case ServiceAddressProblem::none:
            return {};
        case ServiceAddressProblem::port:
            return "The port of the service address must be 1 to 65535";
        case ServiceAddressProblem::form:
            break;
    }
    return "The service address must be http://host or http://host:port (or https://host or "
           "https://host:port), with no path and no trailing slash";
}

}  // namespace vesk
