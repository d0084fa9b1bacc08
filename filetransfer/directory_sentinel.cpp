#include "filetransfer/directory_sentinel.h"

#include <mutex>
#include <unordered_map>

namespace app {

namespace {

struct name_hash_t {
  std::size_t operator()(const base::string_t& name) const {
    return std::hash<std::string_view>()(std::string_view(name.c_str(), name.length()));
  }
};

// Known entries by name in the order first seen; a name seen again takes the
// newer entry.
class name_map_t {
 public:
  void put(const file_info_t& entry) {
    const auto found = index_.find(entry.name);
    if (found != index_.end()) {
      entries_[found->second].second = entry;
      return;
    }
    index_.emplace(entry.name, entries_.size());
    entries_.emplace_back(entry.name, entry);
  }
  const file_info_t* find(const base::string_t& name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  std::vector<std::pair<base::string_t, file_info_t>>& entries() { return entries_; }

 private:
  std::vector<std::pair<base::string_t, file_info_t>> entries_;
  std::unordered_map<base::string_t, std::size_t, name_hash_t> index_;
};

}  // namespace

directory_sentinel_t::directory_sentinel_t(request_poster_t* poster)
    : logger_("directory_sentinel"), poster_(poster) {}

directory_sentinel_t::~directory_sentinel_t() = default;

void directory_sentinel_t::watch(const base::string_t& folder, dir_content_listener_t* listener) {
  if (state_ != idle) poster_->cancel_requests(this);
  {
    std::lock_guard<base::mutex_t> hold(mutex_);
    listener_ = listener;
  }
  folder_ = folder;
  state_ = first_pending;
  poster_->post(file_server_request_ref_t(new dir_list_request_t(folder_, "*", this)));
}

void directory_sentinel_t::set_listener(dir_content_listener_t* listener) {
  std::lock_guard<base::mutex_t> hold(mutex_);
  listener_ = listener;
}

void directory_sentinel_t::refresh() {
  {
    std::lock_guard<base::mutex_t> hold(mutex_);
    if (listener_ == nullptr) return;
  }
  state_ = new_pending;
  poster_->post(file_server_request_ref_t(new dir_list_request_t(folder_, "*", this)));
}

void directory_sentinel_t::on_list(std::int32_t result, const entry_list_t& entries) {
  (void)result;
  if (state_ == idle) return;
  name_map_t known;
  for (auto& pair : known_) known.put(pair.second);
  name_map_t listed;
  const bool report = state_ == new_pending;
  entry_list_t added = make_entry_list();
  entry_list_t removed = make_entry_list();
  entry_list_t modified = make_entry_list();
  if (entries) {
    for (const file_info_t& entry : *entries) {
      listed.put(entry);
      if (!report) continue;
      const file_info_t* before = known.find(entry.name);
      if (before == nullptr) {
        added->push_back(entry);
      } else if (before->size != entry.size || before->modified != entry.modified) {
        modified->push_back(entry);
      }
    }
  }
  if (report) {
    for (const auto& pair : known_) {
      if (listed.find(pair.first) == nullptr) removed->push_back(pair.second);
    }
  }
  known_ = std::move(listed.entries());
  if (report && (!added->empty() || !removed->empty() || !modified->empty())) {
    std::lock_guard<base::mutex_t> hold(mutex_);
    if (listener_ != nullptr) listener_->on_dir_content_changed(added, removed, modified);
  }
  state_ = idle;
}

}  // namespace app
