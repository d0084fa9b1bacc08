/*
 * Turns raw byte counts and epoch seconds into display strings, handing the work to app::size_text
 * and the default QLocale.
 */
#include "ui/files/byte_texts.h"

#include <QDateTime>
#include <QLocale>

#include "filetransfer/entries.h"

namespace ui {

QString fm_bytes_text(std::uint64_t bytes, bool with_count) {
  return QString::fromUtf8(app::size_text(bytes, false, with_count).c_str());
}

QString fm_date_text(std::int64_t seconds) {
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
}

}  // namespace ui
