#pragma once
// The worker requests a local endpoint posts: walking a selection before a
// transfer, and deleting one prepared entry.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "filetransfer/directory_walker.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_server_request.h"
#include "filetransfer/file_transfer.h"

namespace app {

class selection_walk_request_t;

// Numbers and keeps what a walk found, then answers its client.
class i_selection_walk_done_t {
 public:
  virtual ~i_selection_walk_done_t() = default;
  virtual void on_selection_walked(selection_walk_request_t& request, std::int32_t result,
                                   const entry_list_t& entries) = 0;
};

// The selection with everything below its folders, one entry per step.
class selection_walk_request_t : public file_server_request_t {
 public:
  selection_walk_request_t(const base::string_t& folder, const name_list_t& selection,
                           file_transfer_client_t* client, i_selection_walk_done_t* done);
  ~selection_walk_request_t() override;

  void step() override;
  const void* listener() const override { return client_; }
  void on_cancelled() override;
  bool is_done() const override { return done_; }

  const base::string_t& folder() const { return folder_; }
  file_transfer_client_t* client() const { return client_; }

 private:
  base::logger_t logger_;
  base::string_t folder_;
  name_list_t selection_;
  file_transfer_client_t* client_;
  i_selection_walk_done_t* completion_;
  entry_list_t result_;
  std::unique_ptr<directory_walker_t> walker_;
  bool done_ = false;
};

// Removes one entry through its base folder's descriptor, never following
// a link, and answers with on_deleted.
class delete_entry_request_t : public file_server_request_t {
 public:
  delete_entry_request_t(const file_info_t& entry, const base::string_t& base,
                         file_transfer_client_t* client);
  ~delete_entry_request_t() override;

  void step() override;
  const void* listener() const override { return client_; }
  void on_cancelled() override {}
  bool is_done() const override { return executed_; }

 private:
  base::logger_t logger_;
  file_info_t entry_;
  base::string_t base_;
  file_transfer_client_t* client_;
  bool executed_ = false;
};

}  // namespace app
