#include "ui/files/fm_paths.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

namespace ui::fm_config {

QString temp_download_path(const QString& temp) {
  return QDir(temp).filePath(QStringLiteral("preview"));
}

QString fake_folder_path(const QString& temp) {
  return QDir(temp).filePath(QStringLiteral("fake_folder"));
}

QString peer_preview_path(const QString& temp, std::uint32_t peer_id) {
  return QDir(temp_download_path(temp)).filePath(QString::number(peer_id));
}

}  // namespace ui::fm_config

namespace ui {

bool fm_safe_peer_name(const QString& name) {
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
  return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString fm_path_inside(const QString& folder, const QString& name) {
  if (!fm_safe_peer_name(name)) return QString();
  const QString base = QFileInfo(folder).canonicalFilePath();
  if (base.isEmpty()) return QString();
  const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
  // An existing entry of that name that is a link may point anywhere.
  const QFileInfo info(joined);
  if (info.isSymLink()) return QString();
  if (!joined.startsWith(base + QLatin1Char('/'))) return QString();
  return joined;
}

bool fm_make_private_folder(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  const QFileInfo info(path);
  if (!info.isDir() || info.isSymLink()) return false;
  return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

}  // namespace ui
