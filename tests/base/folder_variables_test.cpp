// The variables that name the user's folders, as the program keeps them at its start.
#include "base/folder_variables.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

// Sets `name` to `value` (unset when none) for a case, and puts it back after.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, because the setenv or unsetenv that follows may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    // A copy would put the old value back a second time, at the end of its own life.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // No value removes the variable, while an empty string would leave it set but empty; the two
    // are different states.
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive this object; the string literals in the
    // table do.
    const char* name_;
    std::optional<std::string> old_;
};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(FolderVariables, OneNamingAFileOrAPathThroughOneIsDroppedAndAFolderStays) {
    const vesk::test::TempDir dir;
    dir.write("file", "x");
    const std::string d = dir.path().string();
    // Taken from the account database and not from HOME, which the cases themselves change. A HOME
    // that names a file is expected to become this folder, not to be unset.
    const std::string account_home = getpwuid(getuid())->pw_dir;
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::string> kept;
    };
    // In the list variable the parts are judged one by one: "file:d:file/below:/usr/share" keeps
    // "d:/usr/share", and the variable goes when no part is left. A path that does not exist yet
    // stays.
    const Case cases[] = {
        {"XDG_CACHE_HOME", d + "/file", std::nullopt},
        {"XDG_CACHE_HOME", d + "/file/below", std::nullopt},
        {"XDG_CACHE_HOME", d, d},
        {"XDG_CACHE_HOME", d + "/not-yet", d + "/not-yet"},
        {"XDG_CONFIG_HOME", d + "/file", std::nullopt},
        {"XDG_CONFIG_HOME", d, d},
        {"XDG_DATA_HOME", d + "/file/below", std::nullopt},
        {"XDG_DATA_HOME", d + "/not-yet", d + "/not-yet"},
        {"XDG_DATA_DIRS", d + "/file:" + d + ":" + d + "/file/below:/usr/share", d + ":/usr/share"},
        {"XDG_DATA_DIRS", d + "/file", std::nullopt},
        {"XDG_DATA_DIRS", d + "/not-yet:/usr/share", d + "/not-yet:/usr/share"},
        {"HOME", d + "/file", account_home},
        {"HOME", d, d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const ScopedVariable set(c.name, c.value);
        vesk::keep_folder_variables_to_folders();
        EXPECT_EQ(variable(c.name), c.kept);
    }
}

}  // namespace
