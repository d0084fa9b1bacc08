#pragma once
// Removes named files and folders with everything inside them, asking
// before each entry unless a decision for all was given. The prepared list
// names each folder before its contents and is worked from its end, so a
// folder is reached once it is empty.

#include <cstdint>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_op.h"
#include "filetransfer/file_transfer.h"

namespace app {

class delete_job_t;

// The endpoint that lists the entries and removes them.
class i_delete_job_owner_t {
 public:
  virtual ~i_delete_job_owner_t() = default;
  virtual void prepare(file_transfer_client_t* client, const name_list_t& names) = 0;
  // 12 when queued (the outcome follows through on_deleted), 1 for an
  // unknown id, else the outcome itself.
  virtual std::int32_t delete_file(std::uint32_t entry_id, file_transfer_client_t* client) = 0;
  virtual void cancel_client_requests(file_transfer_client_t* client) = 0;
};

class i_delete_job_listener_t {
 public:
  virtual ~i_delete_job_listener_t() = default;
  virtual void on_started(delete_job_t& job) = 0;
  virtual void on_finished(delete_job_t& job) = 0;
  virtual void on_progress(delete_job_t& job) = 0;
  virtual void on_decision_needed(delete_job_t& job) = 0;
};

class delete_job_t : public file_transfer_client_t {
 public:
  enum decision_t : std::int32_t { decision_keep = 1, decision_delete = 2 };

  delete_job_t(i_delete_job_owner_t* owner, i_delete_job_listener_t* listener,
               const name_list_t& names, const base::string_t& folder, std::uint32_t number);
  ~delete_job_t() override;
  delete_job_t(const delete_job_t&) = delete;
  delete_job_t& operator=(const delete_job_t&) = delete;

  void set_local_only(bool flag) { op_->set_local_only(flag); }
  void start();
  // Keep or delete the entry waiting for a decision; ignored while none waits.
  void decide(std::int32_t decision, bool for_all);
  void cancel();

  void on_prepared(std::int32_t result, const entry_list_t& entries) override;
  void on_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                std::uint32_t flags, const base::auto_blob_t& data) override;
  void on_deleted(std::int32_t result, std::uint32_t file_id) override;

  std::uint32_t number() const { return number_; }
  const file_op_ref_t& op() const { return op_; }
  // A copy of the status record taken under the job's lock, for readers on
  // other threads than the one answering the job.
  file_op_ref_t op_copy() const;

 private:
  enum phase_t { phase_created, phase_preparing, phase_running, phase_ended };

  // Takes entries from the end until one waits for a decision or an
  // answer, or none is left.
  void take_next();
  // False while the deletion's outcome is still to come.
  bool delete_current();
  void count(std::int32_t result, std::uint32_t entry_id);
  void finish();

  base::logger_t logger_;
  i_delete_job_owner_t* owner_;
  i_delete_job_listener_t* listener_;
  std::uint32_t number_;
  file_op_ref_t op_;
  name_list_t names_;
  base::string_t folder_;
  mutable base::mutex_t mutex_;
  std::vector<file_info_t> entries_;
  bool has_current_ = false;
  file_info_t current_;
  bool awaiting_answer_ = false;
  std::int32_t decision_ = 0;
  bool for_all_ = false;
  phase_t phase_ = phase_created;
};

}  // namespace app
