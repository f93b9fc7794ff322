#include "query/query_runner.h"

#include <mutex>
#include <optional>
#include <thread>

namespace vesk {

namespace {

QueryRunner::Fetch service_exchange(FetchLimits limits) {
    return [limits](const std::string& address, TextEncoding encoding, FetchCancel& cancel) {
        return FetchQueryResult(address, limits, &cancel, {}, encoding);
    };
}

}  // namespace

struct QueryRunner::Job {
    std::uint64_t id;
    std::string address;
    TextEncoding encoding;
    FetchCancel cancel;
};

// What the workers share with the runner. It outlives the runner: a cancelled worker may
// still be finishing (a name look-up cannot be interrupted) when the window has closed.
struct QueryRunner::Mailbox {
    std::mutex mutex;
    Glib::Dispatcher* dispatcher = nullptr;  // null once the runner is gone
    std::uint64_t current_id = 0;            // the only job whose outcome is wanted
    std::uint64_t outcome_id = 0;
    std::string answer;
    std::exception_ptr error;
};

QueryRunner::QueryRunner(AnswerHandler on_answer, FailureHandler on_failure, FetchLimits limits,
                         Fetch fetch)
    : on_answer_(std::move(on_answer)),
      on_failure_(std::move(on_failure)),
      fetch_(fetch ? std::move(fetch) : service_exchange(limits)),
      mailbox_(std::make_shared<Mailbox>()) {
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

void QueryRunner::start(std::string address, TextEncoding encoding) {
    cancel();
    auto job = std::make_shared<Job>();
    job->id = next_id_++;
    job->address = std::move(address);
    job->encoding = encoding;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->current_id = job->id;
    }
    // Detached on purpose: a worker never touches the runner, only the mailbox, and the
    // window must be able to close at once even while a worker is stuck in a name look-up.
    std::thread([mailbox = mailbox_, job, fetch = fetch_] {
        std::string answer;
        std::exception_ptr error;
        try {
            answer = fetch(job->address, job->encoding, job->cancel);
        } catch (const FetchCancelled&) {
            return;
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->dispatcher || mailbox->current_id != job->id) return;
        mailbox->outcome_id = job->id;
        mailbox->answer = std::move(answer);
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

void QueryRunner::on_dispatch() {
    std::string answer;
    std::exception_ptr error;
    {
        std::lock_guard lock(mailbox_->mutex);
        // An outcome that a newer start() overtook after it was posted is not wanted.
        if (!current_ || mailbox_->outcome_id != current_->id) return;
        answer = std::move(mailbox_->answer);
        error = std::exchange(mailbox_->error, nullptr);
        mailbox_->current_id = 0;
    }
    set_current(nullptr);
    if (error)
        on_failure_(error);
    else
        on_answer_(std::move(answer));
}

void QueryRunner::set_current(std::shared_ptr<Job> job) {
    const bool was_busy = busy();
    current_ = std::move(job);
    if (busy() != was_busy) busy_changed_.emit(busy());
}

}  // namespace vesk
