#pragma once
// The parcels the user has asked about, kept in an SQLite file so that the next start offers
// them again, the half-hour rule can be kept, and each one's last page can be shown without
// the network. Several windows may hold the file open at once (WAL, and a busy timeout).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::store {

class Database;

using Seconds = std::chrono::sys_seconds;

/// The schema this program writes, kept in the file's PRAGMA user_version.
inline constexpr int kSchemaVersion = 4;
/// The file's PRAGMA application_id: marks a parcel store of this program ("vesk").
inline constexpr std::int32_t kApplicationId = 0x7665736b;

/// A page larger than this (with its answer as data) is not kept: the parcel is remembered
/// without them.
inline constexpr std::size_t kPageKeptMaxBytes = 1024 * 1024;
/// The store's file, its log included, stays under 64 MiB: past this much in the file, the
/// pages of the longest unchecked parcels go, delivered ones first. The rest is room for the
/// log (kLogMaxBytes once folded in, more while a write is under way) and the file's own pages.
inline constexpr std::int64_t kStoreDataMaxBytes = 52 * 1024 * 1024;
inline constexpr std::int64_t kLogMaxBytes = 4 * 1024 * 1024;
/// At most this many parcels are kept (the list and the start are measured with as many,
/// vesk-bench parcels); past it the longest unchecked go, delivered ones first.
inline constexpr std::int64_t kMostParcels = 10000;

/// A store operation that failed; the message is the user's, naming the file.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Which parcel: the interface it was asked through ("classic" or "current"), the courier's
/// code as sent or recognised, and the number as sent (cleaned).
struct ParcelKey {
    std::string interface;
    std::string courier_code;
    std::string number;
    bool operator==(const ParcelKey&) const = default;
};

/// What the last answer said.
struct Outcome {
    std::string state_code;         // the service's state, "3", "301"...; empty when unknown
    std::string state_words;        // "已签收", "在途"...; empty when unknown
    std::string latest_event;       // the newest event's text
    std::string latest_event_time;  // its time as the service gives it
    std::string page;               // the result page as it was shown
    /// The answer as data, as vesk --print --json writes it, kept beside the page; empty when
    /// none was kept (an answer of the classic interface, or one recorded by an older vesk).
    std::string answer;
};

/// One remembered parcel.
struct Parcel {
    std::int64_t id = 0;
    ParcelKey key;
    std::string courier_name;  // "顺丰速运"; may be empty
    std::string phone;         // the phone digits given for this parcel; empty when none
    std::string name;          // the user's name for it (备注), "妈妈的鞋"; empty when none
    Outcome outcome;           // its page and answer are left empty by recent()
    bool page_kept = true;     // false when its last page was too large or dropped for room
    Seconds last_checked{};    // when its last answer came
    Seconds changed{};         // when an answer last brought a new state or event
    Seconds first_added{};
};

/// One answer to record.
struct Answered {
    ParcelKey key;
    std::string courier_name;
    std::string phone;  // the digits sent with it; empty keeps what is stored
    Outcome outcome;
    Seconds checked{};
};

class ParcelStore;

/// What opening the store gave: the store, or none when the file cannot be used; and a
/// message for the user naming the file whenever something was wrong with it (also when a
/// broken file was put aside and a new store begun).
struct OpenResult {
    std::unique_ptr<ParcelStore> store;
    std::string problem;
    /// Another program holds the file: opening it again later may succeed.
    bool held = false;
};

class ParcelStore {
  public:
    /// $XDG_DATA_HOME/vesk/parcels.sqlite3, or ~/.local/share/vesk/parcels.sqlite3.
    static std::string default_path();

    /// Opens the store at `path`, making it (folder 0700, file 0600) when it is not there and
    /// bringing an older schema up to date. A file that is no database, or another program's,
    /// is kept as PATH.broken (never overwritten: .broken.2, .3... when that exists) and a new
    /// store begun. One of a newer schema, one that cannot be written, or one that cannot be
    /// opened gives no store and is left as it is. Never throws.
    static OpenResult open(const std::string& path);

    ~ParcelStore();
    ParcelStore(const ParcelStore&) = delete;
    ParcelStore& operator=(const ParcelStore&) = delete;

    /// The file's path.
    const std::string& path() const { return path_; }

    /// Every parcel, the most recently checked first, without their pages.
    std::vector<Parcel> recent();
    /// Whether a read brings the kept page and answer along (up to the answer cap, 16 MiB) or
    /// leaves them empty.
    enum class Page { with, without };
    /// The parcel with this key. An empty courier code matches any courier (the most recently
    /// checked of the number).
    std::optional<Parcel> find(const ParcelKey& key, Page page = Page::with);
    /// The parcel with this id.
    std::optional<Parcel> get(std::int64_t id, Page page = Page::with);

    /// Records an answer: adds the parcel, or replaces its last outcome, its page kept only up
    /// to kPageKeptMaxBytes; then keeps the store within its bounds (kMostParcels,
    /// kStoreDataMaxBytes), never dropping this parcel or its page. An answer with a state or
    /// an event takes the place of the tries of the same number and interface under another
    /// courier that had neither (their name, phone and first day pass to it); their ids go to
    /// `replaced`. Two answered tries both stay. Returns its id.
    std::int64_t record(const Answered& answer, std::vector<std::int64_t>* replaced = nullptr);
    /// Gives a parcel the name `typed` as parcel_name() makes it (empty takes it away).
    /// Returns the name kept, or nothing when there is no such parcel.
    std::optional<std::string> set_name(std::int64_t id, std::string_view typed);
    /// Forgets a parcel; returns it, page included, so that it can be put back. What it held is
    /// gone from the file and its log at once, unless another connection is reading: then
    /// traces_left() says so until leave_no_trace() succeeds.
    std::optional<Parcel> forget(std::int64_t id);
    /// Puts back a forgotten parcel, with its id, unless the same parcel was recorded anew.
    void restore(const Parcel& parcel);
    /// Forgets every parcel, leaving nothing of them in the file (as forget()).
    void clear();
    /// Whether something forgotten may still be in the file or its log, because a reader held
    /// the log when it was forgotten.
    bool traces_left() const { return traces_left_; }
    /// Folds the log into the file and empties it, waiting briefly for readers; false when one
    /// still holds it. Throws StoreError.
    bool leave_no_trace();

  private:
    ParcelStore(std::string path, std::unique_ptr<Database> db);
    bool fold_log();
    void tidy();
    [[noreturn]] void fail(const std::exception& error) const;

    std::string path_;
    std::unique_ptr<Database> db_;
    std::mutex mutex_;
    bool traces_left_ = false;
};

/// The message for a store file that failed with SQLite result code `code` and, under it, the
/// errno `system_error` (0 when none).
std::string store_problem(const std::string& path, int code, int system_error = 0);

}  // namespace vesk::store
