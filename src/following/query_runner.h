#pragma once

#include <glibmm/dispatcher.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "page/result_page.h"
#include "query/fetch.h"
#include "query/interfaces.h"

namespace vesk {

/// Runs the service requests of a query on a worker thread, so that the window stays
/// responsive, makes the page of its answer there too, and hands the outcome back on the
/// thread that created the runner (the UI thread). One query at a time: starting another cancels
/// the one still running (every exchange of it), whose outcome is then dropped, so the last press
/// always wins.
class QueryRunner {
  public:
    using AnswerHandler = std::function<void(QueryOutcome outcome)>;
    using FailureHandler = std::function<void(std::exception_ptr error)>;
    /// Called for one query's answer, before the answer handler: its data and its page.
    using ResultHandler =
        std::function<void(const QueryResult& result, const QueryOutcome& outcome)>;

    QueryRunner(AnswerHandler on_answer, FailureHandler on_failure, FetchLimits limits = {});
    /// Cancels the running query; its worker ends on its own without touching the runner.
    ~QueryRunner();

    QueryRunner(const QueryRunner&) = delete;
    QueryRunner& operator=(const QueryRunner&) = delete;

    /// Starts `work`, cancelling the query still running, if any.
    void start(QueryWork work, ResultHandler on_result = {});
    /// Cancels the running query, if any; no outcome is handed back for it.
    void cancel();
    /// Whether a query is running.
    bool busy() const { return current_ != nullptr; }
    /// Whether the running query's outcome is in, waiting for the main loop to hand it back.
    bool outcome_waiting() const;
    /// Emitted with the new value whenever busy() changes.
    sigc::signal<void(bool)>& signal_busy_changed() { return busy_changed_; }

  private:
    struct Job;
    struct Mailbox;

    void on_dispatch();
    void set_current(std::shared_ptr<Job> job);

    AnswerHandler on_answer_;
    FailureHandler on_failure_;
    FetchLimits limits_;
    Glib::Dispatcher dispatcher_;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<Job> current_;
    std::uint64_t next_id_ = 1;
    sigc::signal<void(bool)> busy_changed_;
};

}  // namespace vesk
