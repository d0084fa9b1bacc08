#include "filetransfer/local_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error/io_result.h"
#include "filetransfer/relative_path.h"

namespace app {

selection_walk_request_t::selection_walk_request_t(const base::string_t& folder,
                                                   const name_list_t& selection,
                                                   file_transfer_client_t* client,
                                                   i_selection_walk_done_t* done)
    : logger_("selection_walk"),
      folder_(folder),
      selection_(selection ? selection : make_name_list()),
      client_(client),
      completion_(done) {}

selection_walk_request_t::~selection_walk_request_t() = default;

void selection_walk_request_t::step() {
  if (done_) return;
  if (!walker_) {
    result_ = make_entry_list();
    walker_ =
        std::make_unique<directory_walker_t>(folder_, base::string_t(), result_, selection_, true);
    logger_.info("walking a selection of %u names in %s", selection_->size(), folder_.c_str());
  }
  if (!walker_->step()) return;
  const std::int32_t code = walker_->result_code();
  walker_.reset();
  done_ = true;
  completion_->on_selection_walked(*this, code, result_);
}

void selection_walk_request_t::on_cancelled() {
  logger_.debug("walk of a selection in %s dropped unfinished", folder_.c_str());
}

delete_entry_request_t::delete_entry_request_t(const file_info_t& entry, const base::string_t& base,
                                               file_transfer_client_t* client)
    : logger_("delete_entry"), entry_(entry), base_(base), client_(client) {}

delete_entry_request_t::~delete_entry_request_t() = default;

void delete_entry_request_t::step() {
  if (executed_) return;
  executed_ = true;
  logger_.debug("removing %s/%s", base_.c_str(), entry_.name.c_str());
  std::int32_t result = base::io_ok;
  const int base_fd = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) {
    result = base::io_result_from_errno(errno);
  } else {
    result = remove_entry_at(base_fd, entry_.name);
    ::close(base_fd);
  }
  client_->on_deleted(result, entry_.entry_id());
}

}  // namespace app
