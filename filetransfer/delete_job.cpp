#include "filetransfer/delete_job.h"

#include "base/error/io_result.h"
#include "base/sync/spinlock.h"

namespace app {

namespace {
using hold_t = base::auto_lock_t<base::mutex_t>;
}  // namespace

delete_job_t::delete_job_t(i_delete_job_owner_t* owner, i_delete_job_listener_t* listener,
                           const name_list_t& names, const base::string_t& folder,
                           std::uint32_t number)
    : logger_("delete_job"),
      owner_(owner),
      listener_(listener),
      number_(number),
      op_(new file_op_t(file_op_t::kind_delete)),
      names_(names),
      folder_(folder) {
  op_->set_id(static_cast<std::int32_t>(number));
}

delete_job_t::~delete_job_t() { owner_->cancel_client_requests(this); }

file_op_ref_t delete_job_t::op_copy() const {
  hold_t hold(mutex_);
  return file_op_ref_t(new file_op_t(*op_));
}

void delete_job_t::start() {
  {
    hold_t hold(mutex_);
    logger_.info("deleting %u names in %s", names_ ? names_->size() : 0u, folder_.c_str());
    op_->set_state(1);
    phase_ = phase_preparing;
  }
  owner_->prepare(this, names_);
  listener_->on_started(*this);
}

void delete_job_t::on_prepared(std::int32_t /*result*/, const entry_list_t& entries) {
  hold_t hold(mutex_);
  if (phase_ != phase_preparing) return;
  entries_.clear();
  if (entries) {
    for (const file_info_t& entry : *entries) entries_.push_back(entry);
  }
  op_->total_bytes = 0;
  op_->files = 0;
  op_->folders = 0;
  if (!entries_.empty()) op_->set_first(entries_.front());
  if (entries_.size() > 1) op_->set_last(entries_.back());
  for (const file_info_t& entry : entries_) {
    if (entry.is_directory()) {
      ++op_->folders;
    } else {
      ++op_->files;
    }
  }
  logger_.info("%zu entries to delete", entries_.size());
  op_->resume_clock();
  op_->set_state(2);
  phase_ = phase_running;
  take_next();
}

void delete_job_t::on_block(std::int32_t /*result*/, std::uint32_t file_id,
                            std::uint64_t /*offset*/, std::uint32_t /*flags*/,
                            const base::auto_blob_t& /*data*/) {
  logger_.error("unexpected block of file %u", file_id);
}

void delete_job_t::on_deleted(std::int32_t result, std::uint32_t file_id) {
  hold_t hold(mutex_);
  // A late answer after the end, or for an entry not asked for, changes nothing.
  if (phase_ != phase_running || !awaiting_answer_ || file_id != current_.entry_id()) return;
  awaiting_answer_ = false;
  count(result, file_id);
  take_next();
}

void delete_job_t::decide(std::int32_t decision, bool for_all) {
  hold_t hold(mutex_);
  if (phase_ != phase_running || !has_current_ || awaiting_answer_) return;
  decision_ = decision;
  for_all_ = for_all;
  op_->set_state(2);
  if (decision != decision_delete) {
    // Kept or passed over, not counted; for all, every remaining entry stays.
    has_current_ = false;
    if (for_all) {
      finish();
    } else {
      take_next();
    }
    return;
  }
  if (!delete_current()) return;
  has_current_ = false;
  take_next();
}

void delete_job_t::cancel() {
  {
    hold_t hold(mutex_);
    if (phase_ == phase_ended) return;
    phase_ = phase_ended;
    entries_.clear();
    has_current_ = false;
    awaiting_answer_ = false;
    op_->set_state(6);
    logger_.debug("delete job %u cancelled", number_);
  }
  owner_->cancel_client_requests(this);
  listener_->on_finished(*this);
}

void delete_job_t::take_next() {
  // Answers given at once come back here rather than nesting, so a long
  // list decided for all does not grow the stack.
  while (phase_ == phase_running) {
    if (entries_.empty()) {
      finish();
      return;
    }
    current_ = entries_.back();
    entries_.pop_back();
    has_current_ = true;
    if (!for_all_) {
      op_->set_current(current_);
      listener_->on_decision_needed(*this);
      return;
    }
    if (!delete_current()) return;
    has_current_ = false;
  }
}

bool delete_job_t::delete_current() {
  const std::uint32_t id = current_.entry_id();
  const std::int32_t result = owner_->delete_file(id, this);
  if (result == base::io_async_operation) {
    awaiting_answer_ = true;
    return false;
  }
  count(result, id);
  return true;
}

void delete_job_t::count(std::int32_t result, std::uint32_t entry_id) {
  if (result == base::io_ok) {
    ++op_->done_count;
  } else {
    // An entry the owner no longer knows was not deleted either.
    logger_.warning("entry %u not deleted: %s", entry_id, base::io_result_name(result));
    ++op_->failed_count;
    op_->set_state(5);
    op_->stamp_elapsed();
    op_->error = result;
  }
  if (op_->progress_due()) listener_->on_progress(*this);
}

void delete_job_t::finish() {
  phase_ = phase_ended;
  entries_.clear();
  has_current_ = false;
  op_->set_state(op_->failed_count != 0 ? 5 : 4);
  op_->stamp_elapsed();
  owner_->cancel_client_requests(this);
  listener_->on_finished(*this);
}

}  // namespace app
