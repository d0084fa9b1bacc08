// The message system's stored texts and image files, and its image fetches
// through the service.

#include <utility>

#include "app/messages/message_system.h"
#include "base/error/exception.h"
#include "base/files/file.h"
#include "config/locations/data_locations.h"

namespace app {

base::string_t message_system_t::image_directory(std::uint32_t channel) {
  const base::string_t sub = base::string_t::format("%u", channel);
  if (options_.image_root.empty()) {
    make_dirs_for(data_locations::user_data_dir(), "msg_thumbnails", sub);
    return data_locations::user_data_path("msg_thumbnails", sub);
  }
  make_dir_recursive(path_join(options_.image_root, sub));
  return path_join(options_.image_root, sub);
}

base::string_t message_system_t::image_path(const app_message_t& message) {
  return path_join(image_directory(message.channel),
                   message.id.to_blob(base::string_t::utf8).to_hex() + ".png");
}

namespace {

base::exception_t image_error(const char* what, const base::string_t& path) {
  return base::exception_t(base::string_t::format("%s image file (%s).", what, path.c_str()));
}

// The image file opened and locked (exclusively for writing), unlocked
// when it goes, also when an exception leaves.
class locked_image_t {
 public:
  locked_image_t(const base::string_t& path, bool write)
      : file_(path, write ? base::file_t::read_write : base::file_t::read_only,
              write ? base::file_t::open_or_create : base::file_t::open_existing, 0, 0644) {
    if (!file_.is_open()) throw image_error("Could not open", path);
    if (!file_.lock(write ? 1 : 0)) throw image_error("Could not lock", path);
  }
  ~locked_image_t() { file_.unlock(); }
  locked_image_t(const locked_image_t&) = delete;
  locked_image_t& operator=(const locked_image_t&) = delete;
  base::file_t& file() { return file_; }

 private:
  base::file_t file_;
};

}  // namespace

void message_system_t::write_image_file(const base::string_t& path,
                                        const base::auto_blob_t& bytes) {
  locked_image_t image(path, true);
  image.file().truncate();
  image.file().write_or_throw(bytes.data(), bytes.size());
}

base::auto_blob_t message_system_t::read_image_file(const base::string_t& path) {
  locked_image_t image(path, false);
  const std::uint64_t size = image.file().size();
  if (size == 0) {
    throw base::exception_t(base::string_t::format("Image file is empty (%s).", path.c_str()));
  }
  // The service caps what it writes; a stored file past that is not ours.
  if (size > (16u << 20)) {
    throw base::exception_t(base::string_t::format("Image file is too large (%s).", path.c_str()));
  }
  base::auto_blob_t bytes(static_cast<std::uint32_t>(size));
  if (image.file().read_or_throw(bytes.data(), bytes.size()) < bytes.size()) {
    throw image_error("Could not read", path);
  }
  return bytes;
}

void message_system_t::start_image_download(const app_message_t& message) {
  cancel_image_downloads(message.channel);
  log_.info("Fetching image \"%s\" of channel %u", message.image_uri.c_str(), message.channel);
  const base::string_t directory = image_directory(message.channel);
  host_->fetch_resource(message.image_uri, directory);
  std::lock_guard<std::recursive_mutex> guard(download_mutex_);
  downloads_.emplace(directory + message.image_uri, message.channel);
}

void message_system_t::cancel_image_downloads(std::uint32_t channel) {
  std::lock_guard<std::recursive_mutex> guard(download_mutex_);
  for (auto it = downloads_.begin(); it != downloads_.end();) {
    if (it->second == channel) {
      log_.debug("Image fetch %s of channel %u dropped", it->first.c_str(), channel);
      it = downloads_.erase(it);
    } else {
      ++it;
    }
  }
}

void message_system_t::on_download(const base::string_t& name, const base::string_t& directory,
                                   std::uint8_t status, std::uint32_t) {
  const base::string_t key = directory + name;
  std::uint32_t channel = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(download_mutex_);
    const auto found = downloads_.find(key);
    if (found == downloads_.end()) {
      log_.debug("Fetch result %u for %s matches no image", status, key.c_str());
      return;
    }
    if (status == 0 || status == 2) return;
    channel = found->second;
    downloads_.erase(found);
  }
  if (status != 1) {
    log_.warning("Image %s of channel %u not fetched (status %u)", name.c_str(), channel, status);
    return;
  }
  app_message_t copy;
  {
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    const auto found = messages_.find(channel);
    if (found == messages_.end()) return;
    try {
      found->second.image = read_image_file(path_join(directory, name));
    } catch (const base::exception_t& failure) {
      log_.warning("%s", failure.what());
      return;
    }
    copy = found->second;
  }
  notify_message(copy);
}

void message_system_t::save_channel_states() {
  // The item's copy of the text is read on the control thread and written
  // by replies on the link's workers: one lock for both.
  std::lock_guard<std::recursive_mutex> guard(state_mutex_);
  states_item_->set(channel_states_text(states_));
}

void message_system_t::load_channel_states() {
  std::vector<base::string_t> warnings;
  std::lock_guard<std::recursive_mutex> guard(state_mutex_);
  channel_states_t parsed = parse_channel_states(states_item_->get(), warnings);
  for (const base::string_t& warning : warnings) log_.warning("%s", warning.c_str());
  states_.swap(parsed);
}

void message_system_t::apply_channel_states() {
  std::vector<base::string_t> warnings;
  base::string_t text;
  {
    std::lock_guard<std::recursive_mutex> guard(state_mutex_);
    text = states_item_->get();
  }
  const channel_states_t parsed = parse_channel_states(text, warnings);
  for (const base::string_t& warning : warnings) log_.warning("%s", warning.c_str());
  for (const auto& [channel, state] : parsed) set_channel_state(channel, state);
}

void message_system_t::save_messages() {
  std::lock_guard<std::recursive_mutex> guard(message_mutex_);
  std::vector<base::string_t> warnings;
  const base::string_t text = stored_messages_text(
      language_, messages_,
      [this](const app_message_t& message) {
        write_image_file(image_path(message), message.image);
      },
      warnings);
  for (const base::string_t& warning : warnings) log_.warning("%s", warning.c_str());
  written_messages_ = text;
  messages_item_->set(text);
}

void message_system_t::load_messages() {
  log_.debug("Loading the stored messages");
  base::string_t text;
  base::string_t language;
  {
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    text = messages_item_->get();
    written_messages_ = text;
    language = language_;
  }
  if (text.empty()) return;
  std::vector<base::string_t> warnings;
  stored_messages_t stored = parse_stored_messages(
      text, language,
      [this](const app_message_t& message) { return read_image_file(image_path(message)); },
      warnings);
  for (const base::string_t& warning : warnings) log_.warning("%s", warning.c_str());
  if (stored.discard) {
    reset(false);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(message_mutex_);
  messages_.swap(stored.messages);
}

}  // namespace app
