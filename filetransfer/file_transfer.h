#pragma once
// One side of a file-manager session, the local machine or the peer, as
// every pane, job and request handler talks to it; and the interfaces its
// answers come back through. Operations report io result codes (12: the
// answer follows through a callback) and never throw.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_op.h"
#include "filetransfer/progress_item.h"

namespace app {

// Whoever asked for a listing: a pane, a request handler, the directory sentinel.
class list_answer_t {
 public:
  virtual ~list_answer_t() = default;
  virtual void on_list(std::int32_t result, const entry_list_t& entries) = 0;
};

// A pane, or a request context serving the peer.
class file_list_listener_t : public list_answer_t {
 public:
  virtual void on_dir_changed(std::int32_t result, const base::string_t& path) = 0;
  virtual void on_current_dir(const base::string_t& path) = 0;
  virtual void on_dir_created(std::int32_t result) = 0;
  virtual void on_renamed(std::int32_t result) = 0;
};

// Whoever asked for a preparation, a block or a deletion.
class file_transfer_client_t {
 public:
  virtual ~file_transfer_client_t() = default;
  virtual void on_prepared(std::int32_t result, const entry_list_t& entries) = 0;
  virtual void on_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                        std::uint32_t flags, const base::auto_blob_t& data) = 0;
  virtual void on_deleted(std::int32_t result, std::uint32_t file_id) = 0;
};

// Told what changed in a watched folder.
class dir_content_listener_t {
 public:
  virtual ~dir_content_listener_t() = default;
  virtual void on_dir_content_changed(const entry_list_t& added, const entry_list_t& removed,
                                      const entry_list_t& modified) = 0;
};

using file_progress_list_t = std::vector<file_progress_ref_t>;

class file_transfer_t {
 public:
  enum place_t : std::uint32_t {
    place_parent = 0,
    place_home = 1,
    place_desktop = 2,
    place_temporary = 3,
    place_home_too = 4,
    place_home_also = 5,
  };
  enum report_event_t : std::uint32_t {
    report_started = 0,
    report_cancelled = 1,
    report_aborted = 2,
    report_finished = 3,
  };
  enum endpoint_kind_t : std::uint32_t { endpoint_local = 1, endpoint_remote = 2 };

  virtual ~file_transfer_t() = default;

  // Progress of the endpoint's operations.
  virtual void add_listener(file_op_listener_t* listener) = 0;
  virtual void remove_listener(file_op_listener_t* listener) = 0;
  virtual std::vector<file_op_ref_t> snapshot() = 0;
  virtual bool decide_receive(std::uint32_t job_id, std::uint32_t file_id, std::uint32_t decision,
                              bool for_all) = 0;
  virtual bool decide_delete(std::uint32_t job_id, std::uint32_t decision, bool for_all) = 0;
  virtual bool cancel_job(std::uint32_t job_id) = 0;
  // Ends all jobs and the endpoint's work.
  virtual void stop() = 0;
  virtual void cancel_requests(file_list_listener_t* listener) = 0;
  virtual void cancel_client_requests(file_transfer_client_t* client) = 0;

  // Browsing the current directory.
  virtual void report_current_dir(file_list_listener_t* listener) = 0;
  virtual void change_dir(file_list_listener_t* listener, const base::string_t& path) = 0;
  virtual void go_to(file_list_listener_t* listener, std::uint32_t place) = 0;
  virtual void list(file_list_listener_t* listener, const base::string_t& filter) = 0;
  virtual void create_dir(file_list_listener_t* listener, const base::string_t& name) = 0;
  virtual void rename(file_list_listener_t* listener, const base::string_t& old_name,
                      const base::string_t& new_name) = 0;
  virtual void prepare(file_transfer_client_t* client, const name_list_t& selection) = 0;
  virtual void watch(dir_content_listener_t* listener) = 0;
  virtual void unwatch() = 0;

  // Jobs and what they pull from their source.
  virtual void receive(file_transfer_t* source, const name_list_t& selection) = 0;
  virtual std::uint32_t receive_into(file_transfer_t* source, const name_list_t& selection,
                                     const base::string_t& directory) = 0;
  virtual void delete_files(const name_list_t& selection) = 0;
  virtual void read_block(std::uint32_t file_id, std::uint32_t length, std::uint32_t flags,
                          file_transfer_client_t* client) = 0;
  virtual void close_file(std::uint32_t file_id) = 0;
  virtual std::int32_t delete_file(std::uint32_t file_id, file_transfer_client_t* client) = 0;
  virtual void reserved() {}
  virtual void report_files(std::uint32_t event, const file_progress_list_t& items) = 0;
  virtual std::uint32_t endpoint_kind() = 0;
  // The next prepare of this selection reads it from `directory`.
  virtual void set_selection_dir(const base::string_t& directory, const name_list_t& selection) = 0;
};

}  // namespace app
