#pragma once
// Private directories for one test (or one tool run), removed with everything in them
// afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Writes `bytes` to the file `name` in this directory.
    void write(const std::string& name, std::string_view bytes) const {
        std::ofstream file(path_ / name, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw std::runtime_error("cannot write " + name);
    }

  private:
    std::filesystem::path path_;
};

/// The bytes of the file at `path`; "" when there is none.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/// A private XDG_CONFIG_HOME, and XDG_DATA_HOME (where the parcel store lives) beside it, for
/// as long as it lives, so the user's own settings and parcels are never read or touched:
/// fresh directories named in the environment, and the previous values (or their absence)
/// given back afterwards.
class TempConfigHome {
  public:
    TempConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data_ = old;
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    }
    ~TempConfigHome() {
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (saved_data_)
            setenv("XDG_DATA_HOME", saved_data_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    /// The private XDG_DATA_HOME.
    const std::filesystem::path& data_path() const { return data_.path(); }
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    TempDir data_;
    std::optional<std::string> saved_;
    std::optional<std::string> saved_data_;
};

}  // namespace vesk::test
