/*
 * Serves the local disk as one side of a file transfer and runs the jobs that copy files in or
 * delete them. Browsing calls such as change_dir and rename answer on the caller's thread, while
 * listing, walking a selection and deleting a served file are posted to the worker. prepare has to
 * come before read_block: the walk ends in on_selection_walked, which numbers the entries and
 * files them in sources_, and blocks are then read by those numbers. A job goes on its running
 * list before it starts, and its callbacks reach the listeners through publish.
 */
#include "filetransfer/local_file_transfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cerrno>

#include "base/error/exception.h"
#include "base/error/io_result.h"
#include "config/locations/data_locations.h"
#include "filetransfer/endpoint_paths.h"

namespace app {

namespace {

// stat follows links, so a link to a folder counts as a folder. A path that cannot be examined is
// simply no directory.
bool is_directory(const base::string_t& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Adds a slash only where the folder does not end in one: "/" and "etc" give "/etc", "/home" and
// "x" give "/home/x".
base::string_t joined(const base::string_t& folder, const base::string_t& name) {
  if (folder.length() > 0 && folder.c_str()[folder.length() - 1] == '/') return folder + name;
  return folder + "/" + name;
}

// The resolved parent, so going up never piles up "/.." (the root's is itself).
base::string_t parent_of(const base::string_t& folder) {
  char resolved[PATH_MAX];
  const base::string_t up = joined(folder, "..");
  // realpath needs every part of the path to exist, so a current folder that has been removed
  // meanwhile sends the user to the root.
  if (::realpath(up.c_str(), resolved) == nullptr) return "/";
  return resolved;
}

// The user's home, or the root when the home is no folder (a system
// account's "/nonexistent"): the side always starts somewhere it can list.
base::string_t existing_home() {
  const base::string_t home = home_dir();
  return is_directory(home) ? home : base::string_t("/");
}

// The same names in the same order give the same key, which is how prepare finds the folder that
// set_selection_dir stored. A null selection gives the empty key.
std::string selection_key(const name_list_t& selection) {
  std::string key;
  if (!selection) return key;
  for (const base::string_t& name : *selection) key.append(name.c_str(), name.length());
  return key;
}

}  // namespace

local_file_transfer_t::local_file_transfer_t(std::unique_ptr<platform::i_dir_events_t> events)
    : logger_("local_file_transfer"), worker_(std::move(events)), current_dir_(existing_home()) {
  worker_.start("filetransfer");
}

local_file_transfer_t::~local_file_transfer_t() {
  // Stopping here is the fallback for an owner that did not call stop itself; it has to happen
  // before the lists are emptied, because stop reads them to find the jobs to end.
  if (worker_.is_running()) {
    logger_.error("endpoint destroyed before it was stopped");
    stop();
  }
  // These locals outlive the lock's block below, so the last references to the jobs are dropped
  // with the lock released.
  std::vector<receive_job_ref_t> receive_jobs;
  std::vector<std::shared_ptr<delete_job_t>> delete_jobs;
  receive_job_ref_t last_receive;
  std::shared_ptr<delete_job_t> last_delete;
  {
    hold_t hold(lock_);
    receive_jobs.swap(receive_jobs_);
    delete_jobs.swap(delete_jobs_);
    last_receive.swap(last_receive_);
    last_delete.swap(last_delete_);
  }
  for (const auto& job : receive_jobs) job->close();
}

void local_file_transfer_t::add_listener(file_op_listener_t* listener) {
  ops_.add_listener(listener);
}

void local_file_transfer_t::remove_listener(file_op_listener_t* listener) {
  ops_.remove_listener(listener);
}

std::vector<file_op_ref_t> local_file_transfer_t::snapshot() { return ops_.snapshot(); }

// Returns a shared reference, so the job stays alive for the caller even if it is retired as soon
// as the lock is released. Null means that no running receive job has the number.
receive_job_ref_t local_file_transfer_t::find_receive(std::uint32_t job_id) {
  hold_t hold(lock_);
  for (const auto& job : receive_jobs_) {
    if (job->number() == job_id) return job;
  }
  return nullptr;
}

std::shared_ptr<delete_job_t> local_file_transfer_t::find_delete(std::uint32_t job_id) {
  hold_t hold(lock_);
  for (const auto& job : delete_jobs_) {
    if (job->number() == job_id) return job;
  }
  return nullptr;
}

// The result tells whether the job was found, not whether the decision applied: resolve gets the
// file number and its outcome is not passed on.
bool local_file_transfer_t::decide_receive(std::uint32_t job_id, std::uint32_t file_id,
                                           std::uint32_t decision, bool for_all) {
  const receive_job_ref_t job = find_receive(job_id);
  if (!job) return false;
  std::vector<receive_job_ref_t> duplicates;
  // Only a replace decision looks for duplicates, since two jobs replacing the same files would do
  // the work twice. They are collected under the lock and cancelled after its release, because
  // retire takes the lock itself.
  if (decision == receive_job_t::decision_replace) {
    hold_t hold(lock_);
    for (const auto& other : receive_jobs_) {
      if (other != job && job->is_same_operation(*other)) duplicates.push_back(other);
    }
  }
  job->resolve(file_id, decision, for_all);
  for (const auto& other : duplicates) {
    logger_.debug("receive job %u duplicates job %u: cancelled", other->number(), job_id);
    other->cancel();
    // Without an event number retire publishes nothing of its own; it moves the job off the
    // running list and closes it.
    retire(*other);
  }
  return true;
}

bool local_file_transfer_t::decide_delete(std::uint32_t job_id, std::uint32_t decision,
                                          bool for_all) {
  const std::shared_ptr<delete_job_t> job = find_delete(job_id);
  if (!job) return false;
  job->decide(static_cast<std::int32_t>(decision), for_all);
  return true;
}

bool local_file_transfer_t::cancel_job(std::uint32_t job_id) {
  // Receive and delete jobs draw their numbers from one counter, so a number is found in at most
  // one of the two lists and the order of the lookups does not matter.
  if (const receive_job_ref_t job = find_receive(job_id)) {
    logger_.debug("cancelling receive job %u", job_id);
    job->cancel();
    retire(*job);
    return true;
  }
  if (const std::shared_ptr<delete_job_t> job = find_delete(job_id)) {
    logger_.debug("cancelling delete job %u", job_id);
    // Unlike a receive job, a delete job is not retired here: it stays on the running list until
    // its on_finished callback takes it off.
    job->cancel();
    return true;
  }
  return false;
}

void local_file_transfer_t::stop() {
  logger_.info("stopping");
  std::vector<receive_job_ref_t> receive_jobs;
  std::vector<std::shared_ptr<delete_job_t>> delete_jobs;
  {
    hold_t hold(lock_);
    // Copied, not swapped out: the lists stay filled, so a job that ends during the loops below is
    // still found by retire.
    receive_jobs = receive_jobs_;
    delete_jobs = delete_jobs_;
  }
  for (const auto& job : delete_jobs) job->cancel();
  for (const auto& job : receive_jobs) job->close();
  worker_.unwatch();
  worker_.stop();
}

void local_file_transfer_t::cancel_requests(file_list_listener_t* listener) {
  worker_.cancel_requests(static_cast<list_answer_t*>(listener));
}

void local_file_transfer_t::cancel_client_requests(file_transfer_client_t* client) {
  worker_.cancel_requests(client);
}

base::string_t local_file_transfer_t::current_dir() const {
  hold_t hold(lock_);
  return current_dir_;
}

void local_file_transfer_t::report_current_dir(file_list_listener_t* listener) {
  listener->on_current_dir(current_dir());
}

// Changes the folder only if the new one exists, and answers before it returns. An empty target
// marks failure, and the answer then carries the unchanged folder. In "/home/u" the path "docs"
// becomes "/home/u/docs", while "/docs" is taken as it stands.
void local_file_transfer_t::change_dir(file_list_listener_t* listener, const base::string_t& path) {
  // Read once, so a relative name is resolved against the same folder that a failure reports.
  const base::string_t current = current_dir();
  const base::string_t text = change_dir_text(path, home_dir());
  base::string_t target;
  if (text.empty() || (text.length() == 1 && text.c_str()[0] == '/')) {
    target = "/";
  } else if (text.c_str()[0] == '/') {
    if (is_directory(text)) target = text;
  } else {
    // A relative name is looked up in the current folder, never in the
    // process's working directory.
    const base::string_t below = joined(current, text);
    if (is_directory(below)) target = below;
  }
  if (target.empty()) {
    listener->on_dir_changed(base::io_no_such_directory, current);
    return;
  }
  {
    hold_t hold(lock_);
    current_dir_ = target;
  }
  // A watch still belongs to the folder it was started in, so it ends here; the caller has to call
  // watch again for the new folder.
  worker_.unwatch();
  listener->on_dir_changed(base::io_ok, target);
}

void local_file_transfer_t::go_to(file_list_listener_t* listener, std::uint32_t place) {
  base::string_t target;
  try {
    switch (place) {
      case place_parent:
        target = parent_of(current_dir());
        break;
      case place_home:
      case place_home_too:
      case place_home_also:
        target = existing_home();
        break;
      case place_desktop:
        target = data_locations::desktop_dir();
        break;
      case place_temporary:
        target = data_locations::temp_dir();
        break;
      default:
        // An unknown place gets no answer at all, not even a failure.
        return;
    }
  } catch (const base::exception_t& error) {
    // The target is still empty after an exception, and change_dir takes an empty path for the
    // root, so the listener gets its answer all the same.
    logger_.error("place %u: %s", place, error.what());
  }
  change_dir(listener, target);
}

void local_file_transfer_t::list(file_list_listener_t* listener, const base::string_t& filter) {
  // The folder is read now and not when the worker reaches the request, so a later change_dir does
  // not redirect a listing already asked for.
  worker_.post(file_server_request_ref_t(new dir_list_request_t(current_dir(), filter, listener)));
}

// The name has to be a single component, or the new folder could land outside the current one.
// Mode 0755 is still narrowed by the process's umask.
void local_file_transfer_t::create_dir(file_list_listener_t* listener, const base::string_t& name) {
  std::int32_t result = base::io_ok;
  if (!is_single_name(name)) {
    result = base::io_invalid_parameter;
  } else if (::mkdir(joined(current_dir(), name).c_str(), 0755) != 0) {
    result = base::io_result_from_errno(errno);
  }
  listener->on_dir_created(result);
}

void local_file_transfer_t::rename(file_list_listener_t* listener, const base::string_t& old_name,
                                   const base::string_t& new_name) {
  std::int32_t result = base::io_ok;
  if (!is_single_name(old_name) || !is_single_name(new_name)) {
    result = base::io_invalid_parameter;
  } else {
    // Both names are joined to one reading of the folder, so a change_dir on another thread cannot
    // turn the rename into a move between folders.
    const base::string_t current = current_dir();
    // The check for an existing target and the move are one step.
    if (::renameat2(AT_FDCWD, joined(current, old_name).c_str(), AT_FDCWD,
                    joined(current, new_name).c_str(), RENAME_NOREPLACE) != 0) {
      // RENAME_NOREPLACE makes the call fail with EEXIST where a plain rename would overwrite the
      // target.
      result = errno == EEXIST ? base::io_already_exists : base::io_result_from_errno(errno);
    }
  }
  listener->on_renamed(result);
}

// A folder stored for this selection takes precedence over the current one and is used once: the
// entry is erased, so preparing the same selection again walks the current folder.
void local_file_transfer_t::prepare(file_transfer_client_t* client, const name_list_t& selection) {
  base::string_t folder;
  {
    hold_t hold(lock_);
    folder = current_dir_;
    const auto found = selection_dirs_.find(selection_key(selection));
    if (found != selection_dirs_.end()) {
      folder = found->second;
      selection_dirs_.erase(found);
    }
  }
  worker_.post(
      file_server_request_ref_t(new selection_walk_request_t(folder, selection, client, this)));
}

void local_file_transfer_t::on_selection_walked(selection_walk_request_t& request,
                                                std::int32_t result, const entry_list_t& entries) {
  logger_.info("%u entries prepared in %s: %s", entries ? entries->size() : 0u,
               request.folder().c_str(), base::io_result_name(result));
  // A whole range of numbers is reserved under the lock, so two preparations cannot overlap. One
  // entry after the start takes 1000 and leaves 1001; two more take 1001 and 1002. A null list
  // reserves nothing.
  std::uint32_t first = 0;
  {
    hold_t hold(lock_);
    first = next_file_id_;
    next_file_id_ += entries ? entries->size() : 0u;
  }
  // The entries are filed before the client hears of them, because it may ask for blocks from
  // within on_prepared.
  sources_.add(request.folder(), entries, first);
  request.client()->on_prepared(result, entries);
}

void local_file_transfer_t::watch(dir_content_listener_t* listener) {
  worker_.watch(listener, current_dir());
}

void local_file_transfer_t::unwatch() { worker_.unwatch(); }

void local_file_transfer_t::refresh() { worker_.refresh(); }

// The job is listed before it starts, so that retire finds it however early it ends. start runs
// with the lock released, since its callbacks can lead to retire, which takes the same lock.
std::uint32_t local_file_transfer_t::start_receive(file_transfer_t* source,
                                                   const name_list_t& selection,
                                                   const base::string_t& directory) {
  receive_job_ref_t job;
  {
    hold_t hold(lock_);
    job = std::make_shared<receive_job_t>(source, this, selection, directory, next_job_id_++);
    receive_jobs_.push_back(job);
  }
  logger_.info("receive job %u into %s", job->number(), directory.c_str());
  job->start();
  return job->number();
}

void local_file_transfer_t::receive(file_transfer_t* source, const name_list_t& selection) {
  // An empty selection is dropped here without using up a job number; receive_into has no such
  // check and returns the number of a job.
  if (!selection || selection->size() == 0) return;
  start_receive(source, selection, current_dir());
}

std::uint32_t local_file_transfer_t::receive_into(file_transfer_t* source,
                                                  const name_list_t& selection,
                                                  const base::string_t& directory) {
  return start_receive(source, selection, directory);
}

void local_file_transfer_t::delete_files(const name_list_t& selection) {
  std::shared_ptr<delete_job_t> job;
  {
    hold_t hold(lock_);
    // current_dir_ is read directly because the lock is already held and current_dir() would take
    // it again.
    job = std::make_shared<delete_job_t>(this, this, selection, current_dir_, next_job_id_++);
    job->set_local_only(true);
    delete_jobs_.push_back(job);
  }
  job->start();
}

// Reads on the calling thread and answers the client before returning. There is no position
// argument: sources_ keeps one for each file, so successive calls walk through it. A failure is
// answered with offset 0 and an empty block.
void local_file_transfer_t::read_block(std::uint32_t file_id, std::uint32_t length,
                                       std::uint32_t flags, file_transfer_client_t* client) {
  const source_sets_t::block_t block = sources_.read(file_id, length, flags);
  if (block.result != base::io_ok) {
    if (block.result == base::io_invalid_handle) {
      logger_.warning("block of unknown file %u (%u bytes)", file_id, length);
    } else {
      logger_.debug("block of file %u: %s", file_id, base::io_result_name(block.result));
    }
    client->on_block(block.result, file_id, 0, flags, base::auto_blob_t());
    return;
  }
  client->on_block(base::io_ok, file_id, block.offset, flags, block.data);
}

void local_file_transfer_t::close_file(std::uint32_t file_id) {
  if (!sources_.close(file_id)) logger_.warning("closing unknown file %u", file_id);
}

// An unknown number is refused through the return value alone. Otherwise io_async_operation says
// that the request is with the worker, which was given the client for the answer.
std::int32_t local_file_transfer_t::delete_file(std::uint32_t file_id,
                                                file_transfer_client_t* client) {
  file_info_t entry;
  base::string_t base;
  if (!sources_.take(file_id, entry, base)) {
    logger_.warning("deleting unknown file %u", file_id);
    return base::io_invalid_handle;
  }
  worker_.post(file_server_request_ref_t(new delete_entry_request_t(entry, base, client)));
  return base::io_async_operation;
}

void local_file_transfer_t::report_files(std::uint32_t /*event*/,
                                         const file_progress_list_t& /*items*/) {}

void local_file_transfer_t::set_selection_dir(const base::string_t& directory,
                                              const name_list_t& selection) {
  hold_t hold(lock_);
  // Setting a folder again for the same selection replaces the one that prepare has not used yet.
  selection_dirs_[selection_key(selection)] = directory;
}

std::size_t local_file_transfer_t::running_jobs() {
  hold_t hold(lock_);
  return receive_jobs_.size() + delete_jobs_.size();
}

void local_file_transfer_t::publish(std::uint32_t event, const file_op_ref_t& record,
                                    bool progress) {
  // The record is filed before the notice goes out, so a listener that calls snapshot from its
  // callback finds the new state.
  const bool replaced = ops_.update(record);
  if (progress && !replaced) return;
  ops_.notify(event, record);
}

void local_file_transfer_t::retire(receive_job_t& job, std::int32_t event) {
  // Declared outside the lock's block, so the job kept until now is destroyed after the lock is
  // released.
  receive_job_ref_t previous;
  {
    hold_t hold(lock_);
    const auto found = std::find_if(receive_jobs_.begin(), receive_jobs_.end(),
                                    [&](const auto& held) { return held.get() == &job; });
    // A job no longer on the list has been retired before, so a cancel that meets a normal end
    // publishes and closes only once.
    if (found == receive_jobs_.end()) return;
    previous = std::move(last_receive_);
    // The job usually calls this from its own callback, so the reference moved here keeps it from
    // being destroyed while it is still running.
    last_receive_ = std::move(*found);
    receive_jobs_.erase(found);
  }
  if (event >= 0) publish(static_cast<std::uint32_t>(event), job.op());
  job.close();
}

void local_file_transfer_t::retire(delete_job_t& job) {
  std::shared_ptr<delete_job_t> previous;
  // Locals are destroyed in reverse order: the lock goes first and only then the previous job,
  // which is why it is declared above.
  hold_t hold(lock_);
  const auto found = std::find_if(delete_jobs_.begin(), delete_jobs_.end(),
                                  [&](const auto& held) { return held.get() == &job; });
  if (found == delete_jobs_.end()) return;
  previous = std::move(last_delete_);
  last_delete_ = std::move(*found);
  delete_jobs_.erase(found);
}

void local_file_transfer_t::on_started(receive_job_t& job) {
  logger_.info("receive job %u started", job.number());
  publish(event_receive_started, job.op());
}

void local_file_transfer_t::on_finished(receive_job_t& job) { retire(job, event_receive_finished); }

void local_file_transfer_t::on_progress(receive_job_t& job) {
  publish(event_receive_progress, job.op(), true);
}

void local_file_transfer_t::on_failed(receive_job_t& job, std::int32_t code) {
  logger_.info("receive job %u failed: %s", job.number(), base::io_result_name(code));
  retire(job, event_receive_failed);
}

void local_file_transfer_t::on_decision_needed(receive_job_t& job) {
  publish(event_receive_decision, job.op());
}

void local_file_transfer_t::on_started(delete_job_t& job) {
  publish(event_delete_started, job.op_copy());
}

void local_file_transfer_t::on_finished(delete_job_t& job) {
  // Retiring first means that running_jobs no longer counts the job when listeners hear of its
  // end; last_delete_ holds on to it.
  retire(job);
  publish(event_delete_finished, job.op_copy());
}

void local_file_transfer_t::on_progress(delete_job_t& job) {
  publish(event_delete_progress, job.op_copy(), true);
}

void local_file_transfer_t::on_decision_needed(delete_job_t& job) {
  publish(event_delete_decision, job.op_copy());
}

}  // namespace app
