#pragma once
// The session recordings of the recordings folder for the address book's
// details: every regular ".korvane" file below the folder (links are
// neither followed nor listed), newest first, and the ones made with one
// peer (their path holds the client id in parentheses). The scan runs on a
// worker thread, at most once a minute unless forced, and its list comes
// back on the main queue.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

struct recording_t {
  QString name;  // see recording_display_name
  QDateTime date;
  QString path;
  bool incoming = false;  // the relative path holds "incoming"
};

// "<short date and time> - <second blank-separated word>"; the word is
// empty when the name has fewer than three.
QString recording_display_name(const QString& relative_path, const QDateTime& date);
// Blocking; any thread.
std::vector<recording_t> scan_recordings(const QString& folder);
std::vector<recording_t> matching_recordings(const std::vector<recording_t>& all,
                                             std::uint32_t client_id);

class recordings_scanner_t {
 public:
  static constexpr std::uint64_t rescan_after_us = 60'000'000;
  using done_t = std::function<void(std::vector<recording_t>)>;

  // `done` runs on the queue's thread.
  recordings_scanner_t(platform::main_queue_t& queue, QString folder, done_t done);
  // Waits for a scan in progress; its list reaches nobody.
  ~recordings_scanner_t();
  recordings_scanner_t(const recordings_scanner_t&) = delete;
  recordings_scanner_t& operator=(const recordings_scanner_t&) = delete;

  // Main thread; true when a scan was started (or queued behind one).
  bool rescan_if_needed(bool force);
  bool scanning() const { return worker_.joinable() && !finished_; }
  // The thread the last scan ran on.
  std::thread::id last_scan_thread() const { return last_thread_; }
  int scans_started() const { return started_; }

 private:
  struct shared_t {
    recordings_scanner_t* owner = nullptr;
  };
  void start();
  void finished(std::vector<recording_t> list, std::thread::id thread);

  platform::main_queue_t& queue_;
  QString folder_;
  done_t done_;
  std::shared_ptr<shared_t> shared_;
  std::thread worker_;
  bool finished_ = true;
  bool again_ = false;
  bool scanned_ = false;
  std::uint64_t last_scanned_us_ = 0;
  std::thread::id last_thread_;
  int started_ = 0;
};

}  // namespace ui
