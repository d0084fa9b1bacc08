#include "ui/main/addressbook/recordings_scan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "platform/clock_source.h"
#include "platform/main_queue.h"

namespace ui {

QString recording_display_name(const QString& relative_path, const QDateTime& date) {
  const QStringList words = relative_path.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString word = words.size() >= 3 ? words[1] : QString();
  return QStringLiteral("%1 - %2").arg(QLocale().toString(date, QLocale::ShortFormat), word);
}

std::vector<recording_t> scan_recordings(const QString& folder) {
  std::vector<recording_t> found;
  const QDir root(folder);
  // No links: neither listed nor walked into.
  QDirIterator it(folder, {QStringLiteral("*.korvane")}, QDir::Files | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || !info.isFile()) continue;
    QDateTime date = info.birthTime();
    if (!date.isValid()) date = info.lastModified();
    if (!date.isValid()) continue;
    const QString relative = root.relativeFilePath(info.filePath());
    found.push_back({recording_display_name(relative, date), date, info.filePath(),
                     relative.contains(QLatin1String("incoming"))});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const recording_t& a, const recording_t& b) { return a.date > b.date; });
  return found;
}

std::vector<recording_t> matching_recordings(const std::vector<recording_t>& all,
                                             std::uint32_t client_id) {
  const QString pattern = QStringLiteral("(%1)").arg(client_id);
  std::vector<recording_t> matching;
  for (const recording_t& recording : all)
    if (recording.path.contains(pattern)) matching.push_back(recording);
  return matching;
}

recordings_scanner_t::recordings_scanner_t(platform::main_queue_t& queue, QString folder,
                                           done_t done)
    : queue_(queue),
      folder_(std::move(folder)),
      done_(std::move(done)),
      shared_(std::make_shared<shared_t>()) {
  shared_->owner = this;
}

recordings_scanner_t::~recordings_scanner_t() {
  shared_->owner = nullptr;
  if (worker_.joinable()) worker_.join();
}

bool recordings_scanner_t::rescan_if_needed(bool force) {
  if (!force && scanned_ && platform::monotonic_us() - last_scanned_us_ <= rescan_after_us)
    return false;
  if (!finished_) {
    again_ = true;
    return true;
  }
  start();
  return true;
}

void recordings_scanner_t::start() {
  if (worker_.joinable()) worker_.join();
  finished_ = false;
  ++started_;
  worker_ = std::thread([folder = folder_, shared = shared_, &queue = queue_] {
    std::vector<recording_t> list = scan_recordings(folder);
    const std::thread::id self = std::this_thread::get_id();
    queue.post([shared, list = std::move(list), self]() mutable {
      if (shared->owner != nullptr) shared->owner->finished(std::move(list), self);
    });
  });
}

void recordings_scanner_t::finished(std::vector<recording_t> list, std::thread::id thread) {
  finished_ = true;
  scanned_ = true;
  last_scanned_us_ = platform::monotonic_us();
  last_thread_ = thread;
  if (done_) done_(std::move(list));
  if (again_) {
    again_ = false;
    start();
  }
}

}  // namespace ui
