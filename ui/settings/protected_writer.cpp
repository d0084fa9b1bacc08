#include "ui/settings/protected_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/files/fd_io.h"
#include "base/logging/logger.h"
#include "config/store/config_location.h"
#include "config/store/forwarded_layer.h"
#include "platform/paths.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("settings");
  return log;
}

constexpr int32_t protected_locations[] = {config::config_location_system,
                                           config::config_location_service};

config::config_forwarded_layer_t* forwarded_layer(config::config_provider_t* provider,
                                                  int32_t location) {
  return provider == nullptr
             ? nullptr
             : dynamic_cast<config::config_forwarded_layer_t*>(provider->find_layer(location));
}

// The request in a fresh directory only this user can enter; the file's
// path, empty on failure.
std::string write_request_file(const std::string& text, std::string& directory) {
  std::string pattern = platform::system_path("/tmp") + "/korvane-settings-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    logger().error("No private folder for the settings request: %s", strerrorname_np(errno));
    return {};
  }
  directory = pattern;
  const std::string path = directory + "/request";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const bool written = base::write_all(fd, text.data(), text.size());
  ::close(fd);
  return written ? path : std::string();
}

void remove_request(const std::string& directory) {
  if (directory.empty()) return;
  ::unlink((directory + "/request").c_str());
  ::rmdir(directory.c_str());
}

}  // namespace

protected_writer_t::protected_writer_t(run_helper_t run_helper, reloaded_t reloaded,
                                       platform::main_queue_t& queue)
    : run_helper_(std::move(run_helper)),
      queue_(queue),
      reloaded_(std::move(reloaded)),
      context_(std::make_unique<QObject>()) {}

protected_writer_t::~protected_writer_t() { detach(); }

bool protected_writer_t::attach(config::config_provider_t* provider) {
  detach();
  provider_ = provider;
  for (int32_t location : protected_locations) {
    config::config_forwarded_layer_t* layer = forwarded_layer(provider, location);
    if (layer == nullptr) continue;
    layer->set_sink(
        [this, location](const base::string_t& key, const base::string_t& value, bool removed) {
          return take(location, key.c_str(), value.c_str(), removed);
        });
    layers_.push_back(location);
  }
  return attached();
}

void protected_writer_t::detach() {
  for (int32_t location : layers_) {
    if (config::config_forwarded_layer_t* layer = forwarded_layer(provider_, location)) {
      layer->set_sink({});
    }
  }
  layers_.clear();
}

bool protected_writer_t::take(int32_t location, const std::string& key, const std::string& value,
                              bool removed) {
  // Whatever else writes these files here (a migration, a cache) waits
  // for the service itself: the administrator is asked for the pages only.
  if (!app::protected_setting_may_be_written(key)) return false;
  bool replaced = false;
  for (app::protected_change_t& change : queued_) {
    if (change.location == location && change.key == key) {
      change.value = value;
      change.removed = removed;
      replaced = true;
    }
  }
  if (!replaced) queued_.push_back({location, key, value, removed});
  if (!flush_posted_) {
    flush_posted_ = true;
    QMetaObject::invokeMethod(
        context_.get(), [this] { flush(); }, Qt::QueuedConnection);
  }
  return true;
}

void protected_writer_t::flush() {
  flush_posted_ = false;
  if (queued_.empty()) return;
  const std::string text = app::format_protected_request(queued_);
  queued_.clear();
  std::string directory;
  const std::string path = write_request_file(text, directory);
  if (path.empty()) {
    answer(directory, false);
    return;
  }
  ++in_flight_;
  std::weak_ptr<protected_writer_t> self = weak_from_this();
  // The answer travels through the main queue under its own lock.
  std::thread([&queue = queue_, self, run = run_helper_, path, directory] {
    const bool written = run(path);
    queue.post([self, directory, written] {
      if (std::shared_ptr<protected_writer_t> writer = self.lock()) {
        --writer->in_flight_;
        writer->answer(directory, written);
      } else {
        remove_request(directory);
      }
    });
  }).detach();
}

void protected_writer_t::answer(const std::string& directory, bool written) {
  remove_request(directory);
  logger().info("Protected settings %s", written ? "written by the helper" : "not written");
  for (int32_t location : protected_locations) {
    if (provider_ != nullptr) provider_->reload(location);
    if (written && reloaded_) reloaded_(location);
  }
  if (answered_) answered_(written);
}

}  // namespace ui
