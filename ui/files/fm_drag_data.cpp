#include "ui/files/fm_drag_data.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include "base/logging/logger.h"
#include "platform/host_name.h"
#include "ui/files/file_list_model.h"
#include "ui/files/fm_paths.h"

namespace ui {
namespace {

base::logger_t& drag_log() {
  static base::logger_t logger("file_manager");
  return logger;
}

const QString direct_save = QString::fromLatin1(platform::direct_save_type);
const QString names_mime = QString::fromLatin1(fm_file_list_model_t::names_mime);

}  // namespace

QString fm_direct_save_folder(const QByteArray& uri, const QStringList& names) {
  if (names.isEmpty()) return QString();
  const std::optional<platform::direct_save_place_t> place = platform::parse_direct_save_uri(
      std::string_view(uri.constData(), static_cast<std::size_t>(uri.size())),
      platform::host_name());
  if (!place) return QString();
  // The bytes must be text: a name that does not read back as itself would
  // land somewhere else than where it was checked.
  const QString name =
      QString::fromUtf8(place->name.data(), static_cast<qsizetype>(place->name.size()));
  const QString folder =
      QString::fromUtf8(place->folder.data(), static_cast<qsizetype>(place->folder.size()));
  if (name.toUtf8().toStdString() != place->name || folder.toUtf8().toStdString() != place->folder)
    return QString();
  // A download keeps the entries' names: a target that renamed is refused.
  if (name != names.first()) return QString();
  const QFileInfo info(folder);
  if (!info.isDir()) return QString();
  const QString real = info.canonicalFilePath();
  if (real.isEmpty()) return QString();
  for (const QString& each : names) {
    if (fm_path_inside(real, each).isEmpty()) return QString();
  }
  return real;
}

fm_drag_data_t::fm_drag_data_t(const QByteArray& from, const QStringList& names,
                               std::unique_ptr<platform::direct_save_source_t> save)
    : from_(from), names_(names), save_(std::move(save)) {}

fm_drag_data_t::~fm_drag_data_t() {
  if (save_) save_->withdraw();
}

void fm_drag_data_t::offer_soon() {
  if (!save_ || names_.isEmpty()) return;
  try_offer(50);
}

void fm_drag_data_t::try_offer(int tries_left) {
  // Runs inside the drag's own event loop, where the drag's window owns
  // the selection by now; the first tries may come before the server knows.
  QTimer::singleShot(tries_left == 50 ? 0 : 20, this, [this, tries_left] {
    if (!answer_.isEmpty() || offered_) return;
    offered_ = save_->offer(names_.first().toUtf8().toStdString());
    if (!offered_ && tries_left > 1) try_offer(tries_left - 1);
  });
}

QByteArray fm_drag_data_t::answer_direct_save() {
  // A target may ask more than once; the place is taken on once.
  if (!answer_.isEmpty()) return answer_;
  answer_ = QByteArrayLiteral("E");
  if (!save_ || !offered_) return answer_;
  const std::optional<std::string> uri = save_->answer();
  const QString folder =
      uri ? fm_direct_save_folder(QByteArray::fromStdString(*uri), names_) : QString();
  if (folder.isEmpty()) {
    drag_log().info("The file manager refuses the place a drop target named for \"%s\"",
                    names_.first().toUtf8().constData());
    return answer_;
  }
  answer_ = QByteArrayLiteral("S");
  drag_log().info("The file manager saves %d dragged entries into %s",
                  static_cast<int>(names_.size()), folder.toUtf8().constData());
  // The target waits for the answer: the download starts after it, even
  // when the drag (and this object) is gone by then.
  if (on_save) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [save = on_save, names = names_, folder] { save(names, folder); }, Qt::QueuedConnection);
  }
  return answer_;
}

QStringList fm_drag_data_t::formats() const {
  QStringList types{names_mime};
  if (save_) types << direct_save;
  return types;
}

bool fm_drag_data_t::hasFormat(const QString& type) const { return formats().contains(type); }

QVariant fm_drag_data_t::retrieveData(const QString& type, QMetaType) const {
  if (type == names_mime) {
    QByteArray bytes = from_ + '\n';
    for (const QString& name : names_) bytes += name.toUtf8() + '\0';
    return bytes;
  }
  // Qt asks through a const call when the target converts the selection.
  if (type == direct_save && save_) return const_cast<fm_drag_data_t*>(this)->answer_direct_save();
  return QVariant();
}

}  // namespace ui
