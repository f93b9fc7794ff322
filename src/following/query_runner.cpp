#include "following/query_runner.h"

#include <openssl/crypto.h>

#include <mutex>
#include <optional>
#include <thread>

namespace vesk {

struct QueryRunner::Job {
    std::uint64_t id;
    QueryWork work;
    FetchCancel cancel;
    ResultHandler on_result;
};

// What the workers share with the runner. It outlives the runner: a cancelled worker may
// still be finishing (a name look-up cannot be interrupted) when the window has closed.
struct QueryRunner::Mailbox {
    std::mutex mutex;
    Glib::Dispatcher* dispatcher = nullptr;  // null once the runner is gone
    std::uint64_t current_id = 0;            // the only job whose outcome is wanted
    std::uint64_t outcome_id = 0;
    QueryOutcome outcome;
    std::optional<QueryResult> result;
    std::exception_ptr error;
};

QueryRunner::QueryRunner(AnswerHandler on_answer, FailureHandler on_failure, FetchLimits limits)
    : on_answer_(std::move(on_answer)),
      on_failure_(std::move(on_failure)),
      limits_(limits),
      mailbox_(std::make_shared<Mailbox>()) {
    // A cancelled worker may still be inside OpenSSL (reading the CA store, in a handshake)
    // when the window closes and the program exits. OpenSSL's own clean-up at exit would free
    // its tables under that worker, so it is turned off before any worker can use OpenSSL.
    // (Only the first initialisation of the process decides; later ones change nothing.)
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    mailbox_->dispatcher = &dispatcher_;
    dispatcher_.connect(sigc::mem_fun(*this, &QueryRunner::on_dispatch));
}

QueryRunner::~QueryRunner() {
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->dispatcher = nullptr;
        mailbox_->current_id = 0;
    }
    if (current_) current_->cancel.cancel();
}

void QueryRunner::start(QueryWork work, ResultHandler on_result) {
    cancel();
    auto job = std::make_shared<Job>();
    job->id = next_id_++;
    job->work = std::move(work);
    job->on_result = std::move(on_result);
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->current_id = job->id;
    }
    // Detached on purpose: a worker never touches the runner, only the mailbox, and the
    // window must be able to close at once even while a worker is stuck in a name look-up.
    std::thread([mailbox = mailbox_, job, limits = limits_] {
        QueryOutcome outcome;
        std::optional<QueryResult> result;
        std::exception_ptr error;
        try {
            result = job->work(limits, job->cancel);
            outcome = result_page(*result);
        } catch (const FetchCancelled&) {
            return;
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->dispatcher || mailbox->current_id != job->id) return;
        mailbox->outcome_id = job->id;
        mailbox->outcome = std::move(outcome);
        mailbox->result = std::move(result);
        mailbox->error = error;
        mailbox->dispatcher->emit();
    }).detach();
    set_current(std::move(job));
}

void QueryRunner::cancel() {
    if (!current_) return;
    current_->cancel.cancel();
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->current_id = 0;
    }
    set_current(nullptr);
}

bool QueryRunner::outcome_waiting() const {
    std::lock_guard lock(mailbox_->mutex);
    return current_ && mailbox_->outcome_id == current_->id;
}

void QueryRunner::on_dispatch() {
    QueryOutcome outcome;
    std::optional<QueryResult> result;
    std::exception_ptr error;
    ResultHandler on_result;
    {
        std::lock_guard lock(mailbox_->mutex);
        // An outcome that a newer start() overtook after it was posted is not wanted.
        if (!current_ || mailbox_->outcome_id != current_->id) return;
        outcome = std::move(mailbox_->outcome);
        result = std::exchange(mailbox_->result, std::nullopt);
        error = std::exchange(mailbox_->error, nullptr);
        on_result = std::move(current_->on_result);
        mailbox_->current_id = 0;
    }
    set_current(nullptr);
    if (error) {
        on_failure_(error);
        return;
    }
    if (on_result && result) on_result(*result, outcome);
    on_answer_(std::move(outcome));
}

void QueryRunner::set_current(std::shared_ptr<Job> job) {
    const bool was_busy = busy();
    current_ = std::move(job);
    if (busy() != was_busy) busy_changed_.emit(busy());
}

}  // namespace vesk
