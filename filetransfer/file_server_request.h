#pragma once
// A unit of work of the file server worker, done in bounded steps, and the
// directory listing built on the walker.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "filetransfer/directory_walker.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_transfer.h"

namespace app {

class file_server_request_t : public base::acquirable_t {
 public:
  // One bounded piece of the work; the last one delivers the result.
  virtual void step() = 0;
  // Who asked, for cancelling by listener.
  virtual const void* listener() const = 0;
  // Dropped unfinished at shutdown.
  virtual void on_cancelled() = 0;
  virtual bool is_done() const = 0;
};

using file_server_request_ref_t = base::auto_acquire_t<file_server_request_t>;

// Where requests go: the worker, or a test's queue.
class request_poster_t {
 public:
  virtual ~request_poster_t() = default;
  virtual void post(const file_server_request_ref_t& request) = 0;
  // Drops every queued request of the listener; returns once they are gone.
  virtual void cancel_requests(const void* listener) = 0;
};

// Lists one folder, one entry per step, and answers with on_list.
class dir_list_request_t : public file_server_request_t {
 public:
  dir_list_request_t(const base::string_t& directory, const base::string_t& filter,
                     list_answer_t* answer, bool recursive = false);
  ~dir_list_request_t() override;

  void step() override;
  const void* listener() const override { return answer_; }
  void on_cancelled() override;
  bool is_done() const override { return done_; }

 private:
  base::logger_t logger_;
  base::string_t directory_;
  base::string_t filter_;
  list_answer_t* answer_;
  bool recursive_;
  bool done_ = false;
  std::unique_ptr<directory_walker_t> walker_;
  entry_list_t result_;
};

}  // namespace app
