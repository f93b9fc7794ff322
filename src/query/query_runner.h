#pragma once

#include <glibmm/dispatcher.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "query/fetch.h"

namespace vesk {

/// Runs the service request of a query on a worker thread, so that the window stays
/// responsive, and hands the outcome back on the thread that created the runner (the UI
/// thread). One query at a time: starting another cancels the one still running, whose
/// outcome is then dropped, so the last press always wins.
class QueryRunner {
  public:
    using AnswerHandler = std::function<void(std::string answer)>;
    using FailureHandler = std::function<void(std::exception_ptr error)>;

    /// What a worker runs for a query; it ends early with FetchCancelled once `cancel` is set.
    using Fetch = std::function<std::string(const std::string& address, TextEncoding encoding,
                                            FetchCancel& cancel)>;

    /// Hands each query's answer to `on_answer` and its failure to `on_failure`. The query is
    /// FetchQueryResult with `limits` unless `fetch` is given (tests use that to decide when
    /// an outcome comes).
    QueryRunner(AnswerHandler on_answer, FailureHandler on_failure, FetchLimits limits = {},
                Fetch fetch = {});
    /// Cancels the running query; its worker ends on its own without touching the runner.
    ~QueryRunner();

    QueryRunner(const QueryRunner&) = delete;
    QueryRunner& operator=(const QueryRunner&) = delete;

    /// Starts fetching `address` (its bytes in `encoding`), cancelling the query still
    /// running, if any.
    void start(std::string address, TextEncoding encoding = TextEncoding::Gbk);
    /// Cancels the running query, if any; no outcome is handed back for it.
    void cancel();
    /// Whether a query is running.
    bool busy() const { return current_ != nullptr; }
    /// Emitted with the new value whenever busy() changes.
    sigc::signal<void(bool)>& signal_busy_changed() { return busy_changed_; }

  private:
    struct Job;
    struct Mailbox;

    void on_dispatch();
    void set_current(std::shared_ptr<Job> job);

    AnswerHandler on_answer_;
    FailureHandler on_failure_;
    Fetch fetch_;
    Glib::Dispatcher dispatcher_;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<Job> current_;
    std::uint64_t next_id_ = 1;
    sigc::signal<void(bool)> busy_changed_;
};

}  // namespace vesk
