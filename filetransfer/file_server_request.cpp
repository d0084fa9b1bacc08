#include "filetransfer/file_server_request.h"

namespace app {

dir_list_request_t::dir_list_request_t(const base::string_t& directory,
                                       const base::string_t& filter, list_answer_t* answer,
                                       bool recursive)
    : logger_("dir_list_request"),
      directory_(directory),
      filter_(filter),
      answer_(answer),
      recursive_(recursive),
      result_(make_entry_list()) {}

dir_list_request_t::~dir_list_request_t() = default;

void dir_list_request_t::step() {
  if (done_) return;
  if (!walker_) {
    walker_ = std::make_unique<directory_walker_t>(directory_, filter_, result_, name_list_t(),
                                                   recursive_);
  }
  if (!walker_->step()) return;
  const std::int32_t code = walker_->result_code();
  done_ = true;
  walker_.reset();
  answer_->on_list(code, result_);
}

void dir_list_request_t::on_cancelled() {
  logger_.debug("listing of %s dropped unfinished", directory_.c_str());
}

}  // namespace app
