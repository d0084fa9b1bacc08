#include "ui/files/file_operation.h"

#include <QStringList>

#include "filetransfer/file_manager_texts.h"
#include "ui/files/byte_texts.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

struct kind_texts_t {
  const char* icon;
  const char* title;
  const char* running;
};

const kind_texts_t* kind_texts(std::uint32_t kind) {
  static const kind_texts_t download{"fm_download", "tq.file_browser.menu.download",
                                     "tq.file_op_info.state.downloading"};
  static const kind_texts_t upload{"fm_upload", "tq.file_browser.menu.upload",
                                   "tq.file_op_info.state.uploading"};
  static const kind_texts_t remove{"fm_status_stopped", "tq.file_browser.menu.delete",
                                   "tq.file_op_info.state.deleting"};
  switch (kind) {
    case app::file_op_t::kind_receive:
      return &download;
    case app::file_op_t::kind_send:
      return &upload;
    case app::file_op_t::kind_delete:
      return &remove;
    default:
      return nullptr;
  }
}

const char* state_key(std::uint8_t state) {
  switch (state) {
    case fm_file_operation_t::state_queued:
    case fm_file_operation_t::state_preparing:
      return "tq.file_op_info.state.waiting";
    case fm_file_operation_t::state_conflict:
      return "tq.file_op_info.state.conflict";
    case fm_file_operation_t::state_finished:
      return "tq.file_op_info.state.finished";
    case fm_file_operation_t::state_cancelled:
      return "tq.file_op_info.state.cancelled";
    default:
      return nullptr;
  }
}

QColor colour_of(std::uint8_t state) {
  switch (state) {
    case fm_file_operation_t::state_conflict:
      return QColor(0xFF, 0xCC, 0x00);
    case fm_file_operation_t::state_finished:
      return QColor(0x28, 0xCD, 0x41);
    case fm_file_operation_t::state_failed:
    case fm_file_operation_t::state_cancelled:
      return QColor(0xFF, 0x3B, 0x30);
    default:
      return QColor(Qt::gray);
  }
}

QString count_text(app::i_ui_texts_t& texts, std::uint32_t count, const char* one,
                   const char* many) {
  return format_ui_text(texts, count == 1 ? one : many, {QString::number(count)});
}

}  // namespace

QString fm_operation_entry_name(const app::file_op_t& record) {
  const app::file_info_t* entry = record.current();
  if (entry == nullptr) entry = record.first();
  if (entry == nullptr) entry = record.last();
  if (entry == nullptr) return QString();
  return QString::fromUtf8(app::entry_base_name(*entry).c_str());
}

fm_file_operation_t::fm_file_operation_t(std::uint32_t id, std::uint64_t order)
    : id_(id), order_(order) {}

void fm_file_operation_t::update(const app::file_op_t& record, app::i_ui_texts_t& texts) {
  kind_ = record.kind();
  state_ = record.state();
  const kind_texts_t* kind = kind_texts(kind_);
  type_icon_ = kind ? QString::fromUtf8(kind->icon) : QString();

  const std::uint32_t entries = record.files + record.folders;
  if (entries == 1) {
    names_info_ = fm_operation_entry_name(record);
  } else if (entries == 0) {
    names_info_.clear();
  } else {
    QStringList parts;
    if (record.folders != 0) {
      parts << count_text(texts, record.folders, "tq.file_op_info.title.folder",
                          "tq.file_op_info.title.folders");
    }
    if (record.files != 0) {
      parts << count_text(texts, record.files, "tq.file_op_info.title.file",
                          "tq.file_op_info.title.files");
    }
    names_info_ = parts.join(QStringLiteral(", "));
  }

  if (state_ == state_preparing || state_ == state_running) {
    // A total of 0 shows 0 %, never a division by zero.
    const float percent = record.total_bytes == 0 ? 0.0f
                                                  : static_cast<float>(record.done_bytes) * 100.0f /
                                                        static_cast<float>(record.total_bytes);
    size_info_ = QStringLiteral("%1 / %2 (%3%)")
                     .arg(fm_bytes_text(record.done_bytes), fm_bytes_text(record.total_bytes))
                     .arg(static_cast<double>(percent), 0, 'f', 1);
  } else {
    size_info_ = fm_bytes_text(record.total_bytes);
  }

  if (state_ == state_running) {
    progress_ = record.fraction_done();
    const QString running = kind ? ui_text(texts, kind->running) : QString();
    if (kind_ == app::file_op_t::kind_delete) {
      state_info_ = QStringLiteral("%1 %2/%3").arg(running).arg(record.done_count).arg(entries);
    } else {
      const double seconds = record.elapsed_ms() / 1000.0;
      const std::uint64_t speed =
          seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(record.done_bytes) / seconds)
                      : 0;
      const QString speed_text = fm_bytes_text(speed) + QStringLiteral("/s");
      state_info_ = kind ? format_ui_text(texts, kind->running, {speed_text}) : speed_text;
    }
  } else if (state_ == state_failed) {
    state_info_ = ui_text(texts, app::file_manager_error_key(record.error));
    progress_ = 0;
  } else {
    progress_ = 1;
    const char* key = state_key(state_);
    const QString text = key ? ui_text(texts, key) : QString();
    if (key != nullptr && text.contains(QStringLiteral("%s")) && kind != nullptr) {
      state_info_ = format_ui_text(texts, key, {ui_text(texts, kind->title)});
    } else {
      state_info_ = text;
    }
  }
  state_color_ = colour_of(state_);
  name_ = entries != 0 ? fm_operation_entry_name(record) : QString();
  parent_path_ = QString::fromUtf8(record.path_text().c_str());
  file_openable_ =
      kind_ == app::file_op_t::kind_receive && state_ == state_finished && record.files == 1;
  folder_openable_ = kind_ == app::file_op_t::kind_receive && state_ == state_finished;
  closable_ = state_ >= state_finished && state_ <= state_cancelled;
  abortable_ = state_ < state_finished;
}

}  // namespace ui
