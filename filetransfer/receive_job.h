#pragma once
// Copies named files and folders from a source endpoint into a local
// folder: each file is pulled in blocks with a window of requests in
// flight, a bounded number of files at once, and the user is asked when a
// file or folder already exists. Every name is taken relative to the open
// destination without following links, and a file reaches its name only
// once complete.
//
// Calls out (to the source and the listener) are queued under the job's
// lock and made after it is released by whichever thread is not already
// making them, so a source that answers inside read_block neither nests
// nor deadlocks, and answers from several threads are never dropped.

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "filetransfer/destination_file.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_op.h"
#include "filetransfer/file_transfer.h"

namespace app {

class receive_job_t;

class i_receive_job_listener_t {
 public:
  virtual ~i_receive_job_listener_t() = default;
  // Kept for the endpoint's table of callbacks; the job never calls it.
  virtual void on_created(receive_job_t& /*job*/) {}
  virtual void on_started(receive_job_t& job) = 0;
  virtual void on_finished(receive_job_t& job) = 0;
  virtual void on_progress(receive_job_t& job) = 0;
  virtual void on_failed(receive_job_t& job, std::int32_t code) = 0;
  virtual void on_decision_needed(receive_job_t& job) = 0;
};

class receive_job_t : public file_transfer_client_t,
                      public std::enable_shared_from_this<receive_job_t> {
 public:
  static constexpr std::uint32_t block_size = 0xefff;
  // Block requests in flight per file, and files open at once.
  static constexpr std::uint32_t window = 10;
  static constexpr std::uint32_t open_limit = 10;
  // 1 skip; 2 replace a file or merge into a folder.
  enum decision_t : std::uint32_t { decision_ask = 0, decision_skip = 1, decision_replace = 2 };

  // The source must outlive the job.
  receive_job_t(file_transfer_t* source, i_receive_job_listener_t* listener,
                const name_list_t& names, const base::string_t& destination, std::uint32_t number);
  ~receive_job_t() override;
  receive_job_t(const receive_job_t&) = delete;
  receive_job_t& operator=(const receive_job_t&) = delete;

  void start();
  // False unless the entry waiting for a decision has that id.
  bool resolve(std::uint32_t file_id, std::uint32_t decision, bool for_all);
  void cancel();
  // The job ended or is dropped: open files are reported aborted (unless
  // cancelled), closed at the source and their temporaries removed; after
  // that the job never calls its source again.
  void close();
  bool is_same_operation(const receive_job_t& other) const;

  std::uint32_t number() const { return number_; }
  // A copy of the status record as it is now.
  file_op_ref_t op() const;
  const base::string_t& destination() const { return destination_; }

  void on_prepared(std::int32_t result, const entry_list_t& entries) override;
  void on_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                std::uint32_t flags, const base::auto_blob_t& data) override;
  void on_deleted(std::int32_t result, std::uint32_t file_id) override;

 private:
  enum phase_t { phase_created, phase_preparing, phase_running, phase_ended };

  struct receive_file_t {
    file_info_t entry;
    std::uint32_t decision = decision_ask;
    std::uint64_t offset = 0;
    std::uint32_t outstanding = 0;
    bool first_window = true;
    std::uint32_t request_flags = 0;
    // An existing file is to be replaced when this one is complete.
    bool replace = false;
    destination_file_t file;
  };

  struct action_t {
    enum kind_t {
      read_block,
      close_file,
      report,
      started,
      progress,
      finished,
      failed,
      decision_needed,
      release_source
    };
    explicit action_t(kind_t action_kind) : kind(action_kind) {}
    kind_t kind;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::int32_t code = 0;
    file_progress_list_t items;
  };

  // Runs steps while they go on, then ends the job when nothing is left.
  void run_steps();
  bool step();
  bool folder_step();
  bool file_step();
  void handle_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                    std::uint32_t flags, const base::auto_blob_t& data);
  // Ends the file: committed on 0, its temporary removed otherwise; the
  // source is asked to close it when it may still hold it open.
  void finish_file(std::uint32_t file_id, std::int32_t code, bool close_at_source);
  void fail_entry(const file_info_t& entry, std::int32_t code);
  void fail_job(std::int32_t code);
  void request_block(receive_file_t& file);
  void report(std::uint32_t event, const receive_file_t& file);
  void report_open(std::uint32_t event);
  void queue(action_t::kind_t kind, std::uint32_t id = 0, std::int32_t code = 0);
  receive_file_t* find_open(std::uint32_t file_id);
  bool released() const;
  // Makes the queued calls unless another frame or thread is making them.
  void drain();

  base::logger_t logger_;
  file_transfer_t* source_;
  i_receive_job_listener_t* listener_;
  name_list_t names_;
  base::string_t destination_;
  std::uint32_t number_;
  mutable base::mutex_t mutex_;
  file_op_ref_t op_;
  int destination_fd_ = -1;
  std::deque<file_info_t> pending_;
  std::unique_ptr<receive_file_t> current_;
  std::vector<std::unique_ptr<receive_file_t>> open_;
  std::uint32_t file_decision_for_all_ = decision_ask;
  std::uint32_t folder_decision_for_all_ = decision_ask;
  bool waiting_ = false;
  bool stopped_ = false;
  phase_t phase_ = phase_created;
  std::deque<action_t> actions_;
  bool draining_ = false;
  // Once closed, the job never calls its source again.
  bool source_released_ = false;
};

using receive_job_ref_t = std::shared_ptr<receive_job_t>;

}  // namespace app
