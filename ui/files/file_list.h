#pragma once
// The table of one panel: shows the folder's rows, keeps the selection by
// name across refreshes, edits names in place (rename, new folder), opens
// the selected entry and runs drag and drop between the panels, from the
// desktop into the remote panel and from the remote panel out to desktop
// targets that speak the X direct-save exchange. Every request goes to its
// delegate.

#include <QSet>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include "ui/files/file_list_model.h"

namespace ui {

class fm_file_list_delegate_t {
 public:
  virtual ~fm_file_list_delegate_t() = default;
  virtual void file_list_did_select_files(const QSet<QString>& names) = 0;
  virtual void file_list_rename(const QString& old_name, const QString& new_name) = 0;
  virtual void file_list_create_directory(const QString& name) = 0;
  virtual void file_list_change_directory(const QString& name) = 0;
  virtual void file_list_open_file(const QString& name) = 0;
  virtual void file_list_upload_files(const QStringList& paths) = 0;
  // Rows of this list dropped on a desktop target, which named `folder`.
  virtual void file_list_download_files(const QStringList& names, const QString& folder) = 0;
  virtual void file_list_did_drop_to_another_panel(const QStringList& names) = 0;
  virtual void file_list_did_become_first_responder() = 0;
  virtual void file_list_did_resign_first_responder() = 0;
};

// The table; tells its list when it gains and loses focus and takes drops.
class fm_file_table_t : public QTableView {
 public:
  std::function<void(bool)> focus_changed;
  std::function<void(QDropEvent*)> dropped;
  std::function<bool(const QMimeData*)> accepts;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class fm_file_list_t : public QWidget {
 public:
  explicit fm_file_list_t(QWidget* parent = nullptr);

  void set_is_remote(bool remote) { remote_ = remote; }
  bool is_remote() const { return remote_; }
  void set_delegate(fm_file_list_delegate_t* delegate) { delegate_ = delegate; }
  // The other panel's list: its drags are taken here.
  void set_other_list(fm_file_list_t* other) { other_ = other; }
  void set_show_parent_dir(bool on);
  void set_show_hidden_files(bool on);
  void set_path(const QString& path);
  const QString& path() const { return path_; }
  void set_items(const fm_file_items_t& items);
  const fm_file_items_t& items() const { return model_.items(); }
  const fm_file_items_t& shown() const { return model_.shown(); }

  void set_focus();
  bool is_focused() const;
  void select_default_if_needed();
  void restore_selection();
  // Selects the rows of these names (tests, and the window's choice).
  void select_names(const QStringList& names);
  const QSet<QString>& selected_names() const { return selected_; }
  fm_file_items_t selected_items() const;
  bool has_selected_rows() const;

  void execute_selected_item();
  void rename_selected_file();
  void create_new_directory();
  // Ends an edit in progress with this text, as Return in the editor would.
  void finish_edit(const QString& text);
  bool editing() const { return model_.editable_row() >= 0; }

  fm_file_table_t* table() { return table_; }
  fm_file_list_model_t& model() { return model_; }
  // The names of a drag of these rows, without "..".
  QStringList drag_names(const QModelIndexList& indexes) const;
  // What a drop of `data` does here: names from the other panel go there,
  // desktop files to an upload (remote panel only). False when refused.
  bool take_drop(const QMimeData* data);
  bool accepts_drop(const QMimeData* data) const;

 private:
  void selection_changed();
  void name_edited(int row, const QString& text);
  void begin_edit(int row);

  fm_file_list_model_t model_;
  fm_file_table_t* table_;
  fm_file_list_delegate_t* delegate_ = nullptr;
  fm_file_list_t* other_ = nullptr;
  QString path_;
  QSet<QString> selected_;
  QString rename_old_name_;
  bool new_dir_mode_ = false;
  bool remote_ = false;
  bool rebuilding_ = false;
};

}  // namespace ui
