#pragma once
// The parcel store as the window holds it: opened, and its list read, on a thread of its own
// once the window is up, so that start-up never waits for the file.

#include <glibmm/dispatcher.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "page/result_page.h"
#include "query/interfaces.h"
#include "query/query_result.h"
#include "store/parcel_store.h"

namespace vesk {

/// What the store keeps of the answer to `asked`: for the current query the courier as the
/// answer names or the service recognised it, the state and the latest event; the page as shown.
store::Answered answered_from(const AskedParcel& asked, const QueryResult& result,
                              const QueryOutcome& outcome, store::Seconds checked);

/// Now, to the second.
store::Seconds now_in_seconds();

class RememberedParcels {
  public:
    /// Called on the UI thread once the store is open (or could not be): its parcels, most
    /// recent first, and the message naming the file when something was wrong with it.
    using Ready = std::function<void(std::vector<store::Parcel> parcels, std::string problem)>;

    explicit RememberedParcels(std::string path = store::ParcelStore::default_path());
    /// Waits for an opening still under way (bounded by the store's busy timeout).
    ~RememberedParcels();
    RememberedParcels(const RememberedParcels&) = delete;
    RememberedParcels& operator=(const RememberedParcels&) = delete;

    /// Starts opening the store, unless it is open or opening; `ready` follows.
    void open(Ready ready);
    /// Whether open() was called.
    bool opened() const { return started_; }
    /// The store, once open() has finished (waiting for it if need be); null when there is
    /// none (never opened, or the file could not be used).
    store::ParcelStore* store();
    const std::string& path() const { return path_; }

  private:
    void on_opened();
    void finish();

    std::string path_;
    bool started_ = false;
    bool finished_ = false;
    std::thread opener_;
    Glib::Dispatcher opened_;
    Ready ready_;
    // Written by the opener thread, read after it is joined.
    store::OpenResult result_;
    std::vector<store::Parcel> parcels_;
};

}  // namespace vesk
