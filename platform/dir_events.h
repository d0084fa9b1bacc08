#pragma once
// Change notifications for one folder as a readable descriptor: a batch of
// changes that arrive within the latency of each other becomes one wake
// byte. The backend watches on a thread of its own, so starting and stopping
// never wait for another thread's loop.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class i_dir_events_t {
 public:
  virtual ~i_dir_events_t() = default;

  // Stops an earlier watch, then watches `path`; true when watching.
  virtual bool start(const std::string& path) = 0;
  virtual void stop() = 0;
  virtual bool is_watching() const = 0;
  // Readable while a wake byte waits; valid as long as the object lives.
  virtual int fd() const = 0;
  // Consumes the waiting wake bytes; returns at once when there are none.
  virtual void drain() = 0;
};

// The Linux backend (inotify), coalescing changes for `latency`.
std::unique_ptr<i_dir_events_t> make_dir_events(
    std::chrono::milliseconds latency = std::chrono::milliseconds(500));

// Fires on demand: `fire` writes a wake byte while watching.
class fake_dir_events_t : public i_dir_events_t {
 public:
  fake_dir_events_t();
  ~fake_dir_events_t() override;
  fake_dir_events_t(const fake_dir_events_t&) = delete;
  fake_dir_events_t& operator=(const fake_dir_events_t&) = delete;

  bool start(const std::string& path) override;
  void stop() override;
  bool is_watching() const override { return watching_.load(); }
  int fd() const override { return read_fd_; }
  void drain() override;

  void fire();
  // What the last start watched; a start fails on a path beginning "/fail".
  std::string path() const;
  int starts() const { return starts_.load(); }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::atomic<bool> watching_{false};
  std::atomic<int> starts_{0};
  mutable std::mutex mutex_;
  std::string path_;
};

}  // namespace platform
