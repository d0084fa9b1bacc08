#pragma once
// The writes of the protected settings under a system-wide service. While
// the settings window is unlocked, the frontend's system-wide layers hand
// each change of a protected setting here; the changes of one turn of the
// main loop go to the privileged helper as one request file, private to
// this user, which a thread of its own hands over (the administrator is
// asked each time). The answer comes back on the main thread, where both
// files are read again, so only what the helper wrote stays, and the
// running service is told to reload them. Held by a shared pointer; main
// thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/protected_settings.h"
#include "config/store/config_provider.h"
#include "platform/main_queue.h"

namespace ui {

class protected_writer_t : public std::enable_shared_from_this<protected_writer_t> {
 public:
  // Hands the request file at the path to the helper; true when it wrote
  // it. Runs on a thread of its own.
  using run_helper_t = std::function<bool(const std::string& request_path)>;
  // The service is to read the file of the location again.
  using reloaded_t = std::function<void(int32_t location)>;

  // The answers come through `queue`, which runs on the main thread.
  protected_writer_t(run_helper_t run_helper, reloaded_t reloaded,
                     platform::main_queue_t& queue = platform::main_queue());
  ~protected_writer_t();
  protected_writer_t(const protected_writer_t&) = delete;
  protected_writer_t& operator=(const protected_writer_t&) = delete;

  // Takes the writes of `provider`'s system-wide layers; false when it has
  // none that forward them.
  bool attach(config::config_provider_t* provider);
  // Their writes are refused again; a request on its way still answers.
  void detach();
  bool attached() const { return !layers_.empty(); }
  // Called on the main thread after each answer, once the files were read.
  void set_answered(std::function<void(bool written)> answered) { answered_ = std::move(answered); }
  bool request_pending() const { return in_flight_ != 0; }

 private:
  bool take(int32_t location, const std::string& key, const std::string& value, bool removed);
  void flush();
  void answer(const std::string& directory, bool written);

  run_helper_t run_helper_;
  platform::main_queue_t& queue_;
  reloaded_t reloaded_;
  std::function<void(bool)> answered_;
  config::config_provider_t* provider_ = nullptr;
  std::vector<int32_t> layers_;
  app::protected_changes_t queued_;
  bool flush_posted_ = false;
  int in_flight_ = 0;
  // Receives the queued calls; gone with the writer.
  std::unique_ptr<QObject> context_;
};

// The writer over the privileged helper's write command; null without an
// installed helper.
std::shared_ptr<protected_writer_t> make_helper_protected_writer(
    protected_writer_t::reloaded_t reloaded, platform::main_queue_t& queue);

}  // namespace ui
