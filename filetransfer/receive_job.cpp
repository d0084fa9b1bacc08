#include "filetransfer/receive_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error/io_result.h"
#include "filetransfer/relative_path.h"

namespace app {

namespace {

using hold_t = std::lock_guard<base::mutex_t>;

// Whether the reply carried a digest in place of the bytes.
constexpr std::uint32_t digest_flag = 2;

bool names_contain(const name_list_t& names, const base::string_t& name) {
  if (!names) return false;
  for (const base::string_t& held : *names) {
    if (held.length() == name.length() && held.compare(name, 0) == 0) return true;
  }
  return false;
}

std::uint32_t name_count(const name_list_t& names) { return names ? names->size() : 0u; }

}  // namespace

receive_job_t::receive_job_t(file_transfer_t* source, i_receive_job_listener_t* listener,
                             const name_list_t& names, const base::string_t& destination,
                             std::uint32_t number)
    : logger_("receive_job"),
      source_(source),
      listener_(listener),
      names_(names),
      destination_(destination),
      number_(number),
      op_(new file_op_t(file_op_t::kind_receive)) {
  op_->set_id(static_cast<std::int32_t>(number));
  op_->set_path_text(destination);
}

receive_job_t::~receive_job_t() {
  logger_.debug("receive job %u gone", number_);
  // A preparation still queued at the source must not answer a freed job.
  if (!source_released_) source_->cancel_client_requests(this);
  current_.reset();
  open_.clear();
  if (destination_fd_ >= 0) ::close(destination_fd_);
}

file_op_ref_t receive_job_t::op() const {
  hold_t hold(mutex_);
  return file_op_ref_t(new file_op_t(*op_));
}

void receive_job_t::start() {
  bool prepare = false;
  {
    hold_t hold(mutex_);
    if (phase_ != phase_created) return;
    logger_.debug("receiving %u names into %s", name_count(names_), destination_.c_str());
    op_->set_state(1);
    queue(action_t::started);
    destination_fd_ = ::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destination_fd_ < 0) {
      const std::int32_t code = base::io_result_from_errno(errno);
      logger_.error("destination %s: %s", destination_.c_str(), base::io_result_name(code));
      fail_job(code);
    } else {
      phase_ = phase_preparing;
      prepare = true;
    }
  }
  // The answer may come inside this call, on this thread.
  if (prepare) source_->prepare(this, names_);
  drain();
}

void receive_job_t::on_prepared(std::int32_t /*result*/, const entry_list_t& entries) {
  {
    hold_t hold(mutex_);
    if (phase_ != phase_preparing) return;
    pending_.clear();
    op_->total_bytes = 0;
    op_->files = 0;
    op_->folders = 0;
    if (entries) {
      for (const file_info_t& entry : *entries) {
        pending_.push_back(entry);
        if (!entry.included) continue;
        if (entry.is_directory()) {
          ++op_->folders;
        } else {
          op_->total_bytes += entry.size;
          ++op_->files;
        }
      }
    }
    const std::uint32_t count = op_->files + op_->folders;
    if (count > 1) op_->set_last(pending_.back());
    if (count > 0) {
      op_->set_first(pending_.front());
      op_->resume_clock();
      op_->set_state(2);
    } else {
      op_->set_state(5);
    }
    phase_ = phase_running;
    queue(action_t::progress);
    if (!waiting_) run_steps();
  }
  drain();
}

void receive_job_t::run_steps() {
  while (phase_ == phase_running && !waiting_ && step()) {
  }
  if (phase_ != phase_running || waiting_) return;
  if (!pending_.empty() || current_ || !open_.empty()) return;
  // Nothing left: a job of folders only, or of nothing, ends as well.
  if (op_->files + op_->folders != 0) op_->set_state(4);
  op_->stamp_elapsed();
  phase_ = phase_ended;
  queue(action_t::finished);
}

bool receive_job_t::step() {
  if (open_.size() >= open_limit) return false;
  if (!current_) {
    if (pending_.empty()) return false;
    file_info_t entry = std::move(pending_.front());
    pending_.pop_front();
    if (!entry.included) return true;
    current_ = std::make_unique<receive_file_t>();
    current_->entry = std::move(entry);
  }
  std::vector<std::string> parts;
  if (!split_relative_name(current_->entry.name, parts)) {
    // A name that would leave the destination fails that entry only.
    fail_entry(current_->entry, base::io_invalid_path);
    current_.reset();
    return true;
  }
  return current_->entry.is_directory() ? folder_step() : file_step();
}

bool receive_job_t::folder_step() {
  const file_info_t& entry = current_->entry;
  const std::int32_t code = create_folder_at(destination_fd_, entry.name);
  if (code == base::io_ok) {
    current_.reset();
    return true;
  }
  if (code == base::io_invalid_path) {
    fail_entry(entry, code);
    current_.reset();
    return true;
  }
  if (code != base::io_already_exists) {
    logger_.error("folder %s/%s: %s", destination_.c_str(), entry.name.c_str(),
                  base::io_result_name(code));
    fail_job(code);
    return false;
  }
  const std::uint32_t decision =
      folder_decision_for_all_ != decision_ask ? folder_decision_for_all_ : current_->decision;
  if (decision == decision_ask) {
    waiting_ = true;
    op_->pause_clock();
    op_->set_current_and_target(entry, destination_ + "/" + entry.name);
    queue(action_t::decision_needed);
    return false;
  }
  if (decision == decision_skip) {
    // The folder's whole subtree is passed over and counted done.
    const std::string prefix = std::string(entry.name.c_str()) + "/";
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (std::string(it->name.c_str()).starts_with(prefix)) {
        ++op_->done_count;
        op_->done_bytes += it->size;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  current_.reset();
  return true;
}

bool receive_job_t::file_step() {
  receive_file_t& file = *current_;
  // The folder the file lands in stays open from here to its end.
  const std::int32_t probe = file.file.locate(destination_fd_, file.entry.name);
  if (probe != base::io_ok && probe != base::io_already_exists) {
    fail_entry(file.entry, probe);
    current_.reset();
    return true;
  }
  if (probe == base::io_already_exists) {
    const std::uint32_t decision =
        file_decision_for_all_ != decision_ask ? file_decision_for_all_ : file.decision;
    if (decision == decision_ask) {
      waiting_ = true;
      op_->pause_clock();
      op_->set_current_and_target(file.entry, destination_ + "/" + file.entry.name);
      queue(action_t::decision_needed);
      return false;
    }
    if (decision == decision_skip) {
      ++op_->done_count;
      current_.reset();
      return true;
    }
    file.replace = true;
  }
  request_block(file);
  report(file_transfer_t::report_started, file);
  const std::uint32_t id = file.entry.entry_id();
  std::unique_ptr<receive_file_t> moved = std::move(current_);
  for (auto& held : open_) {
    if (held->entry.entry_id() == id) {
      held = std::move(moved);
      return true;
    }
  }
  open_.push_back(std::move(moved));
  return true;
}

void receive_job_t::on_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                             std::uint32_t flags, const base::auto_blob_t& data) {
  {
    hold_t hold(mutex_);
    handle_block(result, file_id, offset, flags, data);
  }
  drain();
}

void receive_job_t::handle_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                                 std::uint32_t flags, const base::auto_blob_t& data) {
  receive_file_t* file = phase_ == phase_running ? find_open(file_id) : nullptr;
  if (file == nullptr) {
    if (!stopped_) logger_.warning("block of file %u, which is not open", file_id);
    return;
  }
  // Replies the job did not ask for, or that do not fit what it asked,
  // fail the file, never the memory or the bytes already written.
  if (file->outstanding == 0 || data.size() > block_size ||
      (flags & digest_flag) != (file->request_flags & digest_flag)) {
    logger_.error("file %u: a block of %u bytes, flags %u, with %u asked", file_id, data.size(),
                  flags, file->outstanding);
    finish_file(file_id, base::io_internal_error, true);
    return;
  }
  if (result != base::io_ok) {
    finish_file(file_id, result, false);
    return;
  }
  if (!file->file.is_open()) {
    const std::int32_t code = file->file.create(received_mode(file->entry.unix_mode(), 0644));
    if (code != base::io_ok) {
      logger_.error("file %s/%s: %s", destination_.c_str(), file->entry.name.c_str(),
                    base::io_result_name(code));
      if (code == base::io_file_busy || code == base::io_access_denied) {
        ++op_->failed_count;
        fail_job(code);
      } else {
        finish_file(file_id, code, true);
      }
      return;
    }
  }
  if (data.size() == 0) {
    finish_file(file_id, result, false);
    return;
  }
  if (offset != file->offset + data.size()) {
    logger_.error("file %u: a block ending at %llu, %llu expected", file_id,
                  static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(file->offset + data.size()));
    finish_file(file_id, base::io_internal_error, true);
    return;
  }
  const std::int32_t wrote = file->file.write(data.data(), data.size());
  if (wrote != base::io_ok) {
    logger_.error("writing %s/%s: %s", destination_.c_str(), file->entry.name.c_str(),
                  base::io_result_name(wrote));
    fail_job(wrote);
    return;
  }
  file->offset = offset;
  op_->done_bytes += data.size();
  --file->outstanding;
  const std::uint64_t size = file->entry.size;
  if (file->offset >= size) {
    // A file that grew since it was listed is complete at its listed size.
    if (file->offset > size) logger_.warning("file %u passed its size", file_id);
    finish_file(file_id, base::io_ok, file->outstanding != 0);
  } else if (file->first_window) {
    file->first_window = false;
    const std::uint64_t blocks = (size - file->offset) / block_size;
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(blocks, 1, window));
    for (std::uint32_t i = 0; i < n; ++i) request_block(*file);
  } else if (file->offset + std::uint64_t{file->outstanding} * block_size < size) {
    // Also when a short reply left nothing in flight before the end.
    request_block(*file);
  }
  if (op_->progress_due()) queue(action_t::progress);
}

void receive_job_t::request_block(receive_file_t& file) {
  ++file.outstanding;
  action_t action(action_t::read_block);
  action.id = file.entry.entry_id();
  action.flags = file.request_flags;
  actions_.push_back(std::move(action));
}

void receive_job_t::finish_file(std::uint32_t file_id, std::int32_t code, bool close_at_source) {
  const auto found = std::find_if(open_.begin(), open_.end(), [&](const auto& held) {
    return held->entry.entry_id() == file_id;
  });
  if (found == open_.end()) return;
  std::unique_ptr<receive_file_t> file = std::move(*found);
  open_.erase(found);
  if (op_->progress_due()) queue(action_t::progress);
  report(file_transfer_t::report_finished, *file);
  if (code == base::io_ok) {
    if (!file->file.is_open()) {
      code = file->file.create(received_mode(file->entry.unix_mode(), 0644));
    }
    if (code == base::io_ok) {
      code = file->file.commit(file->replace, file->entry.accessed, file->entry.modified);
    }
    if (code != base::io_ok) {
      logger_.error("placing %s/%s: %s", destination_.c_str(), file->entry.name.c_str(),
                    base::io_result_name(code));
    }
  }
  file->file.discard();
  if (close_at_source) queue(action_t::close_file, file_id);
  if (code == base::io_ok) {
    ++op_->done_count;
  } else {
    ++op_->failed_count;
  }
  if (!waiting_) run_steps();
}

void receive_job_t::fail_entry(const file_info_t& entry, std::int32_t code) {
  logger_.error("entry %s not received: %s", entry.name.c_str(), base::io_result_name(code));
  ++op_->failed_count;
}

void receive_job_t::fail_job(std::int32_t code) {
  op_->set_state(5);
  op_->error = code;
  op_->stamp_elapsed();
  phase_ = phase_ended;
  queue(action_t::failed, 0, code);
}

void receive_job_t::report(std::uint32_t event, const receive_file_t& file) {
  action_t action(action_t::report);
  action.id = event;
  action.items.push_back(file_progress_ref_t(
      new file_progress_item_t(entry_base_name(file.entry), file.entry.size, file.offset)));
  actions_.push_back(std::move(action));
}

void receive_job_t::report_open(std::uint32_t event) {
  if (open_.empty()) return;
  action_t action(action_t::report);
  action.id = event;
  for (const auto& file : open_) {
    action.items.push_back(file_progress_ref_t(
        new file_progress_item_t(entry_base_name(file->entry), file->entry.size, file->offset)));
  }
  actions_.push_back(std::move(action));
}

bool receive_job_t::resolve(std::uint32_t file_id, std::uint32_t decision, bool for_all) {
  {
    hold_t hold(mutex_);
    if (phase_ != phase_running || !waiting_ || !current_ ||
        current_->entry.entry_id() != file_id) {
      logger_.error("no decision about file %u is waited for", file_id);
      return false;
    }
    current_->decision = decision;
    if (for_all) {
      if (current_->entry.is_directory()) {
        folder_decision_for_all_ = decision;
      } else {
        file_decision_for_all_ = decision;
      }
    }
    waiting_ = false;
    op_->set_state(2);
    op_->resume_clock();
    run_steps();
  }
  drain();
  return true;
}

void receive_job_t::cancel() {
  {
    hold_t hold(mutex_);
    if (phase_ == phase_ended) return;
    op_->set_state(6);
    op_->stamp_elapsed();
    queue(action_t::progress);
    if (!stopped_) {
      stopped_ = true;
      report_open(file_transfer_t::report_cancelled);
      for (const auto& file : open_) queue(action_t::close_file, file->entry.entry_id());
      for (const auto& file : open_) file->file.discard();
      open_.clear();
      current_.reset();
      pending_.clear();
      waiting_ = false;
    }
    phase_ = phase_ended;
  }
  drain();
}

void receive_job_t::close() {
  {
    hold_t hold(mutex_);
    if (!stopped_) {
      report_open(file_transfer_t::report_aborted);
      // The source keeps no descriptor for a file nobody reads any more.
      for (const auto& file : open_) queue(action_t::close_file, file->entry.entry_id());
      stopped_ = true;
    }
    open_.clear();
    current_.reset();
    pending_.clear();
    waiting_ = false;
    phase_ = phase_ended;
    queue(action_t::release_source);
  }
  drain();
}

bool receive_job_t::is_same_operation(const receive_job_t& other) const {
  if (other.op_->kind() != op_->kind()) return false;
  if (other.destination_.length() != destination_.length() ||
      other.destination_.compare(destination_, 0) != 0) {
    return false;
  }
  if (name_count(names_) != name_count(other.names_)) return false;
  if (!names_) return true;
  for (const base::string_t& name : *names_) {
    if (!names_contain(other.names_, name)) return false;
  }
  return true;
}

void receive_job_t::on_deleted(std::int32_t /*result*/, std::uint32_t file_id) {
  logger_.error("unexpected deletion answer for file %u", file_id);
}

receive_job_t::receive_file_t* receive_job_t::find_open(std::uint32_t file_id) {
  for (const auto& file : open_) {
    if (file->entry.entry_id() == file_id) return file.get();
  }
  return nullptr;
}

void receive_job_t::queue(action_t::kind_t kind, std::uint32_t id, std::int32_t code) {
  action_t action{kind};
  action.id = id;
  action.code = code;
  actions_.push_back(std::move(action));
}

bool receive_job_t::released() const {
  hold_t hold(mutex_);
  return source_released_;
}

void receive_job_t::drain() {
  // Keeps the job alive while its listener may drop it from the endpoint.
  const std::shared_ptr<receive_job_t> keep = weak_from_this().lock();
  {
    hold_t hold(mutex_);
    if (draining_) return;
    draining_ = true;
  }
  while (true) {
    action_t action(action_t::progress);
    {
      hold_t hold(mutex_);
      if (actions_.empty()) {
        draining_ = false;
        return;
      }
      action = std::move(actions_.front());
      actions_.pop_front();
    }
    switch (action.kind) {
      case action_t::read_block:
        if (!released()) source_->read_block(action.id, block_size, action.flags, this);
        break;
      case action_t::close_file:
        if (!released()) source_->close_file(action.id);
        break;
      case action_t::report:
        if (!released()) source_->report_files(action.id, action.items);
        break;
      case action_t::started:
        listener_->on_started(*this);
        break;
      case action_t::progress:
        listener_->on_progress(*this);
        break;
      case action_t::finished:
        listener_->on_finished(*this);
        break;
      case action_t::failed:
        listener_->on_failed(*this, action.code);
        break;
      case action_t::decision_needed:
        listener_->on_decision_needed(*this);
        break;
      case action_t::release_source: {
        bool first = false;
        {
          hold_t hold(mutex_);
          first = !source_released_;
        }
        if (first) source_->cancel_client_requests(this);
        hold_t hold(mutex_);
        source_released_ = true;
        break;
      }
    }
  }
}

}  // namespace app
