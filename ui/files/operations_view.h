#pragma once
// The side bar of the file manager: every upload, download and deletion of
// the session with its names, sizes, progress, speed and state, coloured by
// state, in the order of their first report. Ended rows stay until closed;
// closing or aborting cancels the operation on the side that runs it.

#include <QHash>
#include <QTableWidget>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "config/i18n/translation_source.h"
#include "filetransfer/file_op.h"
#include "ui/files/file_operation.h"

namespace ui {

class fm_operations_t : public QWidget {
 public:
  // `cancel` runs on the side of the id (remote from 1000000 on).
  using cancel_t = std::function<void(std::uint32_t id)>;
  using open_t = std::function<bool(const QUrl&)>;

  fm_operations_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void set_cancel(cancel_t cancel) { cancel_ = std::move(cancel); }
  // Opens results (QDesktopServices by default).
  void set_opener(open_t open) { open_ = std::move(open); }

  void update_progress(const app::file_op_ref_t& record);
  void remove_operation(std::uint32_t id);
  // Cancels in the core, then drops the row.
  void delete_operation(std::uint32_t id);

  // The rows in display order (tests and the window read them).
  std::vector<const fm_file_operation_t*> rows() const;
  const fm_file_operation_t* find(std::uint32_t id) const;
  QTableWidget* table() const { return table_; }

  // The menu actions on one row; nothing for an unknown id. Opening works
  // only on a downloaded entry whose path stays inside its folder.
  bool open_file(std::uint32_t id);
  bool open_folder(std::uint32_t id);
  // The menu items offered for the row: open file, open folder, close, abort.
  std::vector<bool> menu_items(std::uint32_t id) const;

 private:
  void reload_table();
  void fill_row(int row, const fm_file_operation_t& op);
  void show_menu(const QPoint& at);

  app::i_ui_texts_t& texts_;
  QTableWidget* table_;
  std::map<std::uint32_t, std::unique_ptr<fm_file_operation_t>> ops_;
  std::vector<std::uint32_t> order_;
  std::uint64_t next_order_ = 0;
  cancel_t cancel_;
  open_t open_;
};

}  // namespace ui
