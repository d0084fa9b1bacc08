#include "filetransfer/directory_walker.h"

#include "base/error/io_result.h"

namespace app {

namespace {

base::string_t joined(const base::string_t& folder, const base::string_t& name) {
  if (!folder.empty() && folder.at(folder.length() - 1) == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

directory_walker_t::directory_walker_t(const base::string_t& folder, const base::string_t& filter,
                                       const entry_list_t& result, const name_list_t& names,
                                       bool recursive, const base::string_t& prefix)
    : logger_("directory_walker"),
      recursive_(recursive),
      reader_(this),
      folder_(folder),
      filter_(filter),
      prefix_(prefix),
      result_(result),
      names_(names) {}

directory_walker_t::~directory_walker_t() {
  child_.reset();
  reader_.close();
}

bool directory_walker_t::step() {
  if (child_) {
    if (!child_->step()) return false;
    child_.reset();
  }
  if (!done_) {
    if (names_)
      step_names();
    else
      step_folder();
  }
  return done_;
}

void directory_walker_t::step_names() {
  // The shared list never changes under the walk, so the position stays valid.
  const auto& names = static_cast<const base::data::list_t<base::string_t>&>(*names_);
  if (!names_started_) {
    names_started_ = true;
    name_position_ = names.begin();
  }
  if (name_position_ == names.end()) {
    done_ = true;
    return;
  }
  const base::string_t& name = *name_position_;
  ++name_position_;
  const base::string_t path = joined(folder_, name);
  file_info_t entry(name);
  const std::int32_t code = fill_from_path(entry, path);
  if (code != base::io_ok) {
    logger_.warning("passing over %s: %s", path.c_str(), base::io_result_name(code));
    return;
  }
  on_entry(entry);
}

void directory_walker_t::step_folder() {
  if (!reader_.is_open()) {
    result_code_ = reader_.open(folder_, filter_);
    if (result_code_ != base::io_ok || !reader_.is_open()) done_ = true;
    return;
  }
  if (!reader_.next()) done_ = true;
}

void directory_walker_t::on_entry(const file_info_t& entry) {
  file_info_t copy = entry;
  if (!prefix_.empty()) entry_prefix_name(copy, prefix_);
  result_->push_back(copy);
  if (!recursive_ || !entry.is_directory() || entry.is_symlink()) return;
  const base::string_t child_prefix = prefix_.empty() ? entry.name : prefix_ + "/" + entry.name;
  child_ = std::make_unique<directory_walker_t>(joined(folder_, entry.name), filter_, result_,
                                                name_list_t(), true, child_prefix);
}

}  // namespace app
