// The keys in the desktop's keyring: a real GNOME Keyring on the test's own session bus, with
// its keyrings in a folder of the test.
#include "settings/keyring.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/messages.h"
#include "query/interfaces.h"
#include "settings/keyed_settings.h"
#include "settings/settings.h"
#include "support/broken_secret_service.h"
#include "support/gnome_keyring.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vesk::test::read_file;
using vesk::test::run_until;
using vesk::test::settings_with_keys;

// What another client of the keyring finds under the settings file `path` and `name`.
std::string looked_up_by_secret_tool(const std::string& path, const std::string& name) {
    gchar* out = nullptr;
    gint status = 0;
    const gchar* argv[] = {"secret-tool", "lookup",     "settings", path.c_str(),
                           "key",         name.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, &out, nullptr, &status, nullptr))
        return "(secret-tool did not run)";
    std::string found = out ? out : "";
    g_free(out);
    return found;
}

class Keyring : public testing::Test {
  protected:
    void start_keyring() {
        ASSERT_FALSE(vesk::keyring_available()) << "a keyring already runs on the test's bus";
        ASSERT_EQ(keyring_.start(), "");
        ASSERT_TRUE(run_until([] { return vesk::keyring_available(); }));
    }

    vesk::test::GnomeKeyring keyring_;
    vesk::test::TempDir dir_;
    std::string path_ = (dir_.path() / "settings.ini").string();
};

TEST_F(Keyring, SavedKeysAreInTheKeyringAndNotInTheFile) {
    start_keyring();
    vesk::save_settings(path_, settings_with_keys());
    const std::string text = read_file(path_);
    for (const std::string absent : {"0123456789abcdef", "k3y-of", "QueryKey", "Key="})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    EXPECT_NE(text.find("Customer=CUSTOMER01"), std::string::npos) << text;
    EXPECT_EQ(looked_up_by_secret_tool(path_, "QueryKey"), "0123456789abcdef");
    EXPECT_EQ(looked_up_by_secret_tool(path_, "Key"), "k3y-of-the-current-query");

    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryKey, "0123456789abcdef");
    EXPECT_EQ(read.values.Current.Key, "k3y-of-the-current-query");

    // Another settings file has keys of its own; an emptied key leaves the keyring.
    const std::string other = (dir_.path() / "other.ini").string();
    EXPECT_EQ(vesk::read_settings(other).values.QueryKey, "");
    vesk::QuerySettings emptied = settings_with_keys();
    emptied.QueryKey = "";
    vesk::save_settings(path_, emptied);
    EXPECT_EQ(looked_up_by_secret_tool(path_, "QueryKey"), "");
    EXPECT_EQ(vesk::read_settings(path_).values.QueryKey, "");
    EXPECT_EQ(vesk::read_settings(path_).values.Current.Key, "k3y-of-the-current-query");
}

// A query asks the keyring for the key of the interface chosen and no other, as each ask is a
// call on the window's thread; the settings dialog, which saves them all back, reads them all.
TEST_F(Keyring, AQueryReadsOnlyTheChosenInterfacesKey) {
    start_keyring();
    // As the terminal reads them, and as the window's OK does, off its thread.
    const auto pressed = [this] {
        vesk::KeyedSettingsReader reader;
        std::optional<vesk::SettingsRead> read;
        reader.read(path_, [&read](vesk::SettingsRead done) { read = std::move(done); });
        EXPECT_TRUE(run_until([&] { return read.has_value(); }));
        return read ? read->values : vesk::QuerySettings{};
    };
    struct Case {
        std::string_view interface;
        const char* query_key;
        const char* current_key;
    };
    const Case cases[] = {{vesk::kClassicInterface, "0123456789abcdef", ""},
                          {vesk::kCurrentInterface, "", "k3y-of-the-current-query"}};
    vesk::QuerySettings values = settings_with_keys();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interface);
        values.Interface = std::string(c.interface);
        vesk::save_settings(path_, values);
        for (const auto& read : {vesk::read_checked_settings(path_).values, pressed()}) {
            EXPECT_EQ(read.QueryKey, c.query_key);
            EXPECT_EQ(read.Current.Key, c.current_key);
        }
    }
    const auto all = vesk::read_settings(path_);
    EXPECT_EQ(all.values.QueryKey, "0123456789abcdef");
    EXPECT_EQ(all.values.Current.Key, "k3y-of-the-current-query");
}

// Locked, the keyring is asked to unlock while OK is refused with a message: an unlock that
// waited on the window's thread for the desktop's password prompt would freeze the window.
TEST_F(Keyring, ALockedKeyringRefusesWithAMessageInsteadOfWaitingForItsPrompt) {
    start_keyring();
    vesk::save_settings(path_, settings_with_keys());
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    SecretCollection* login = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(login) << (error ? error->message : "");
    GList* objects = g_list_append(nullptr, login);
    ASSERT_GT(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 0)
        << (error ? error->message : "");
    g_list_free(objects);
    g_object_unref(login);
    g_object_unref(service);

    // The desktop's password prompt, as GNOME Keyring reaches it: it gets the request and
    // leaves it open, as a user who has not typed the password yet.
    vesk::test::BrokenSecretService prompt(vesk::test::BrokenSecretService::Answers::never,
                                           "org.gnome.keyring.SystemPrompter");
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, vesk::messages::kKeyringLocked);
    EXPECT_EQ(read.values.QueryKey, "");
    // The unlock was asked for meanwhile, and reached the prompt.
    EXPECT_TRUE(run_until([&] { return prompt.calls() > 0; }));
}

// The file as it has always been written still works, and its keys move at the next save.
TEST_F(Keyring, KeysInTheFileStillCountAndMoveToTheKeyringAtTheNextSave) {
    start_keyring();
    std::ofstream(path_) << "[Query]\nQueryBaseAddress=http://127.0.0.1:8123\n"
                            "QueryKey=fedcba9876543210\n[Current]\nKey=old-current-key\n";
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.values.QueryKey, "fedcba9876543210");
    EXPECT_EQ(read.values.Current.Key, "old-current-key");
    EXPECT_EQ(looked_up_by_secret_tool(path_, "QueryKey"), "");

    vesk::save_settings(path_, read.values);
    EXPECT_EQ(read_file(path_).find("fedcba9876543210"), std::string::npos) << read_file(path_);
    EXPECT_EQ(read_file(path_).find("old-current-key"), std::string::npos) << read_file(path_);
    EXPECT_EQ(looked_up_by_secret_tool(path_, "QueryKey"), "fedcba9876543210");
    EXPECT_EQ(looked_up_by_secret_tool(path_, "Key"), "old-current-key");
    EXPECT_EQ(vesk::read_settings(path_).values.QueryKey, "fedcba9876543210");
}

// Without a Secret Service on the bus the file keeps the keys, readable by the user only.
TEST_F(Keyring, WithoutASecretServiceTheFileKeepsTheKeys) {
    ASSERT_FALSE(vesk::keyring_available());
    vesk::save_settings(path_, settings_with_keys());
    EXPECT_NE(read_file(path_).find("QueryKey=0123456789abcdef"), std::string::npos);
    EXPECT_NE(read_file(path_).find("Key=k3y-of-the-current-query"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(vesk::read_settings(path_).values.Current.Key, "k3y-of-the-current-query");
}

// A Secret Service that never answers, or answers garbage, holds no call past its limit of
// about 2 s: reading gives a problem and no key, and a slow keyring is no reason to put the
// keys in the file: that save is refused. (One that answers at once, if wrongly, keeps
// nothing: the file keeps the keys, as it does without a keyring.)
struct BrokenKeyringCase {
    const char* name;
    vesk::test::BrokenSecretService::Answers answers;
    bool silent;  // the read says the keyring did not answer, and the save is refused
};

void PrintTo(const BrokenKeyringCase& row, std::ostream* out) {
    *out << row.name;
}

class BrokenKeyring : public Keyring, public testing::WithParamInterface<BrokenKeyringCase> {};

TEST_P(BrokenKeyring, GivesAProblemInTimeAndNeverPutsTheKeysInTheFileBecauseItWasSlow) {
    const auto& row = GetParam();
    vesk::save_settings(path_, vesk::QuerySettings{"http://127.0.0.1:8123", ""});
    vesk::test::BrokenSecretService service(row.answers);
    ASSERT_TRUE(vesk::keyring_available());

    const auto read = vesk::read_settings(path_);
    EXPECT_GT(service.calls(), 0);
    EXPECT_NE(read.problem, "");
    EXPECT_EQ(read.problem == vesk::messages::kKeyringSilent, row.silent) << read.problem;
    EXPECT_EQ(read.values.QueryKey, "");

    const std::string before = read_file(path_);
    std::string refusal;
    try {
        vesk::save_settings(path_, settings_with_keys());
    } catch (const std::runtime_error& error) {
        refusal = error.what();
    }
    EXPECT_EQ(refusal.find(vesk::messages::kKeyringSilent) != std::string::npos, row.silent)
        << refusal;
    EXPECT_EQ(read_file(path_) == before, row.silent) << read_file(path_);
}

const BrokenKeyringCase kBrokenKeyringCases[] = {
    {"ThatNeverAnswers", vesk::test::BrokenSecretService::Answers::never, true},
    {"ThatAnswersGarbage", vesk::test::BrokenSecretService::Answers::garbage, false},
};

INSTANTIATE_TEST_SUITE_P(Peers, BrokenKeyring, testing::ValuesIn(kBrokenKeyringCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
