#pragma once
// The endpoint of the local file system: browses, creates and renames in
// its current folder, prepares selections and serves them block by block,
// runs receive and delete jobs and files their status records. Slow work
// runs on its worker thread "filetransfer", whose answers come back there.
//
// Its own lock only guards its lists: jobs, sources and listeners are
// always called with it released, so two endpoints copying into each other
// never wait on each other's locks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "filetransfer/delete_job.h"
#include "filetransfer/file_op.h"
#include "filetransfer/file_server.h"
#include "filetransfer/file_transfer.h"
#include "filetransfer/local_requests.h"
#include "filetransfer/receive_job.h"
#include "filetransfer/source_sets.h"
#include "platform/dir_events.h"

namespace app {

class local_file_transfer_t : public file_transfer_t,
                              public i_delete_job_owner_t,
                              public i_receive_job_listener_t,
                              public i_delete_job_listener_t,
                              public i_selection_walk_done_t {
 public:
  // Notices of the progress listeners.
  enum event_t : std::uint32_t {
    event_receive_created = 0,
    event_receive_started = 1,
    event_receive_finished = 2,
    event_receive_progress = 3,
    event_receive_failed = 4,
    event_receive_decision = 5,
    event_delete_started = 6,
    event_delete_finished = 7,
    event_delete_progress = 8,
    event_delete_decision = 9,
  };
  static constexpr std::uint32_t first_file_id = 1000;

  explicit local_file_transfer_t(
      std::unique_ptr<platform::i_dir_events_t> events = platform::make_dir_events());
  ~local_file_transfer_t() override;
  local_file_transfer_t(const local_file_transfer_t&) = delete;
  local_file_transfer_t& operator=(const local_file_transfer_t&) = delete;

  void add_listener(file_op_listener_t* listener) override;
  void remove_listener(file_op_listener_t* listener) override;
  std::vector<file_op_ref_t> snapshot() override;
  bool decide_receive(std::uint32_t job_id, std::uint32_t file_id, std::uint32_t decision,
                      bool for_all) override;
  bool decide_delete(std::uint32_t job_id, std::uint32_t decision, bool for_all) override;
  bool cancel_job(std::uint32_t job_id) override;
  void stop() override;
  void cancel_requests(file_list_listener_t* listener) override;
  void cancel_client_requests(file_transfer_client_t* client) override;

  void report_current_dir(file_list_listener_t* listener) override;
  void change_dir(file_list_listener_t* listener, const base::string_t& path) override;
  void go_to(file_list_listener_t* listener, std::uint32_t place) override;
  void list(file_list_listener_t* listener, const base::string_t& filter) override;
  void create_dir(file_list_listener_t* listener, const base::string_t& name) override;
  void rename(file_list_listener_t* listener, const base::string_t& old_name,
              const base::string_t& new_name) override;
  void prepare(file_transfer_client_t* client, const name_list_t& selection) override;
  void watch(dir_content_listener_t* listener) override;
  void unwatch() override;

  void receive(file_transfer_t* source, const name_list_t& selection) override;
  std::uint32_t receive_into(file_transfer_t* source, const name_list_t& selection,
                             const base::string_t& directory) override;
  void delete_files(const name_list_t& selection) override;
  void read_block(std::uint32_t file_id, std::uint32_t length, std::uint32_t flags,
                  file_transfer_client_t* client) override;
  void close_file(std::uint32_t file_id) override;
  std::int32_t delete_file(std::uint32_t file_id, file_transfer_client_t* client) override;
  void report_files(std::uint32_t event, const file_progress_list_t& items) override;
  std::uint32_t endpoint_kind() override { return endpoint_local; }
  void set_selection_dir(const base::string_t& directory, const name_list_t& selection) override;

  // Lists the watched folder and reports its changes now.
  void refresh();

  // For tests.
  base::string_t current_dir() const;
  std::size_t running_jobs();
  source_sets_t& source_sets() { return sources_; }

 private:
  using hold_t = std::lock_guard<base::mutex_t>;

  void on_started(receive_job_t& job) override;
  void on_finished(receive_job_t& job) override;
  void on_progress(receive_job_t& job) override;
  void on_failed(receive_job_t& job, std::int32_t code) override;
  void on_decision_needed(receive_job_t& job) override;
  void on_started(delete_job_t& job) override;
  void on_finished(delete_job_t& job) override;
  void on_progress(delete_job_t& job) override;
  void on_decision_needed(delete_job_t& job) override;
  void on_selection_walked(selection_walk_request_t& request, std::int32_t result,
                           const entry_list_t& entries) override;

  std::uint32_t start_receive(file_transfer_t* source, const name_list_t& selection,
                              const base::string_t& directory);
  // Files the record and tells the listeners; progress only when it replaced one.
  void publish(std::uint32_t event, const file_op_ref_t& record, bool progress = false);
  // Takes the job off the running list and keeps it as the last ended one,
  // freeing the one kept before outside the lock; then tells the listeners
  // (unless `event` is negative) and closes the job.
  void retire(receive_job_t& job, std::int32_t event = -1);
  void retire(delete_job_t& job);
  receive_job_ref_t find_receive(std::uint32_t job_id);
  std::shared_ptr<delete_job_t> find_delete(std::uint32_t job_id);

  base::logger_t logger_;
  file_server_t worker_;
  file_op_list_t ops_;
  source_sets_t sources_;
  mutable base::mutex_t lock_;
  std::vector<receive_job_ref_t> receive_jobs_;
  std::vector<std::shared_ptr<delete_job_t>> delete_jobs_;
  receive_job_ref_t last_receive_;
  std::shared_ptr<delete_job_t> last_delete_;
  std::map<std::string, base::string_t> selection_dirs_;
  base::string_t current_dir_;
  std::uint32_t next_file_id_ = first_file_id;
  std::uint32_t next_job_id_ = 0;
};

}  // namespace app
