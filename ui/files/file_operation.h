#pragma once
// One row of the operations side bar: the texts, progress, colour and menu
// flags of an upload, download or deletion, made from the core's record.

#include <QColor>
#include <QString>
#include <cstdint>

#include "config/i18n/translation_source.h"
#include "filetransfer/file_op.h"

namespace ui {

class fm_file_operation_t {
 public:
  enum state_t : std::uint8_t {
    state_queued = 0,
    state_preparing = 1,
    state_running = 2,
    state_conflict = 3,
    state_finished = 4,
    state_failed = 5,
    state_cancelled = 6,
  };
  // Operations of the remote side carry ids from here on.
  static constexpr std::uint32_t remote_id_base = 1000000;

  fm_file_operation_t(std::uint32_t id, std::uint64_t order);

  void update(const app::file_op_t& record, app::i_ui_texts_t& texts);

  std::uint32_t id() const { return id_; }
  // Rows keep the order in which their first report came.
  std::uint64_t order() const { return order_; }
  std::uint32_t kind() const { return kind_; }
  std::uint8_t state() const { return state_; }
  double progress() const { return progress_; }
  const QString& names_info() const { return names_info_; }
  const QString& size_info() const { return size_info_; }
  const QString& state_info() const { return state_info_; }
  QColor state_color() const { return state_color_; }
  // Icon name by kind: "fm_download", "fm_upload", "fm_status_stopped".
  const QString& type_icon() const { return type_icon_; }
  const QString& name() const { return name_; }
  const QString& parent_path() const { return parent_path_; }
  bool is_file_openable() const { return file_openable_; }
  bool is_folder_openable() const { return folder_openable_; }
  bool is_closable() const { return closable_; }
  bool is_abortable() const { return abortable_; }

 private:
  std::uint32_t id_;
  std::uint64_t order_;
  std::uint32_t kind_ = 0;
  std::uint8_t state_ = 0;
  double progress_ = 0;
  QString names_info_, size_info_, state_info_, type_icon_, name_, parent_path_;
  QColor state_color_;
  bool file_openable_ = false, folder_openable_ = false, closable_ = false, abortable_ = false;
};

// The record's entry name shown for a single-entry operation: the current
// entry, else the first, else the last; empty without any.
QString fm_operation_entry_name(const app::file_op_t& record);

}  // namespace ui
