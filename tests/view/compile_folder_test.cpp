// Where the view compiles its content filter, and what a killed window left there.
#include "view/compile_folder.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope, or unsets it for a null value.
class ScopedEnv {
  public:
    // A null value unsets the variable, which differs from setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because setenv or unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A process id that no process has any more.
pid_t gone_process() {
    const pid_t child = fork();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    if (child == 0) _exit(0);
    // Until the child is reaped it stays a zombie and its id still counts as in use.
    waitpid(child, nullptr, 0);
    return child;
}

unsigned mode_of(const fs::path& path) {
    // Zeroed first, so a failed stat yields mode 0 and cannot pass for 0700.
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type: a folder's 040700 becomes 0700, while setuid, setgid and
    // sticky bits would still show.
    return st.st_mode & 07777;
}

TEST(CompileFolder, IsMadeUnderTheRuntimeFolderAndTheDeadProcessesFoldersGo) {
    vesk::test::TempDir runtime;
    chmod(runtime.path().c_str(), 0700);
    const ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    const fs::path root = runtime.path();
    const std::string gone = std::to_string(gone_process());
    // The parent is alive and is not this process, so its folder stands for that of another
    // running window.
    const std::string running = std::to_string(getppid());
    fs::create_directories(root / ("vesk-pane-" + gone + "-a1B2c3") / "inner");
    // A file two levels down means the stale folder goes only if it is removed with its contents.
    std::ofstream(root / ("vesk-pane-" + gone + "-a1B2c3") / "inner" / "filter").put('x');
    fs::create_directory(root / ("vesk-pane-" + running + "-d4E5f6"));
    // Not compile folders: other names, or a file of the name.
    fs::create_directory(root / ("vesk-pane-" + gone + "-long-name"));
    fs::create_directory(root / ("other-" + gone + "-a1B2c3"));
    std::ofstream(root / ("vesk-pane-" + gone + "-g7H8i9")).put('x');

    // This one call must both make the new folder and clear the dead process's one; nothing else
    // cleans up before the checks below.
    const std::string made = vesk::make_compile_folder();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), root);
    // Searching backwards from position 0 can match only at the start, so 0 means the name has
    // this prefix.
    EXPECT_EQ(
        fs::path(made).filename().string().rfind("vesk-pane-" + std::to_string(getpid()) + "-", 0),
        0u)
        << made;
    EXPECT_EQ(mode_of(made), 0700u);

    EXPECT_FALSE(fs::exists(root / ("vesk-pane-" + gone + "-a1B2c3")));
    EXPECT_TRUE(fs::exists(root / ("vesk-pane-" + running + "-d4E5f6")));
    EXPECT_TRUE(fs::exists(root / ("vesk-pane-" + gone + "-long-name")));
    EXPECT_TRUE(fs::exists(root / ("other-" + gone + "-a1B2c3")));
    EXPECT_TRUE(fs::exists(root / ("vesk-pane-" + gone + "-g7H8i9")));
    // A second window's start leaves this process's folder alone.
    vesk::remove_stale_compile_folders(root.string());
    EXPECT_TRUE(fs::exists(made));
}

TEST(CompileFolder, WithoutARuntimeFolderGoesToTheUserCacheFolder) {
    vesk::test::TempDir cache;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    // Declared after the temporary folder, so the variable is restored before that folder's object
    // is destroyed.
    const ScopedEnv cache_home("XDG_CACHE_HOME", cache.path().c_str());
    // The test does not create this subfolder, so the call has to make it, with mode 0700.
    const fs::path expected = cache.path() / "vesk";
    const std::string made = vesk::make_compile_folder();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), expected);
    EXPECT_EQ(mode_of(expected), 0700u);
}

// A cache folder that cannot be made (its variable names a file) leaves the temporary folder:
// WebKit ends the program on a filter store without a folder.
TEST(CompileFolder, WithoutACacheFolderEitherGoesToTheTemporaryFolder) {
    vesk::test::TempDir dir;
    dir.write("file", "x");
    const ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnv cache_home("XDG_CACHE_HOME", (dir.path() / "file").c_str());
    const std::string made = vesk::make_compile_folder();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), fs::path(g_get_tmp_dir()));
    EXPECT_EQ(mode_of(made), 0700u);
    fs::remove(made);
}

}  // namespace
