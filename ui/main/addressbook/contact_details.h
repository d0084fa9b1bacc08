#pragma once
// The address-book window's right pane: one entry with its picture, name,
// online state, favourite mark, address, client id, tags, the recordings
// made with the peer and its chat log, and the buttons that start a
// session. In edit mode the name (and for a new entry the address) can be
// typed and tags added or removed; an address that does not parse keeps
// the pane in edit mode with the address label in red. The edited entry
// goes to the delegate (the window), which sends it to the core. Main
// thread; the recordings folder is scanned on a worker.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/main/addressbook/delayed_calls.h"
#include "ui/main/addressbook/recordings_scan.h"
#include "ui/main/addressbook/roster_objects.h"

namespace app {
class i_ui_texts_t;
}  // namespace app

namespace ui {

class aspect_fill_view_t;
class client_gradient_view_t;
class new_item_sheet_t;
class status_dot_t;

class i_details_delegate_t {
 public:
  virtual ~i_details_delegate_t() = default;
  virtual std::vector<roster_tag_name_t> known_tags() = 0;
  virtual bool editing_allowed_for_item(const address_book_item_t* item) = 0;
  virtual void did_start_item_editing() = 0;
  virtual void did_cancel_item_editing() = 0;
  virtual void did_finish_item_editing(const address_book_item_t& item) = 0;
};

// What the pane asks of the rest of the program; each may be empty.
struct details_hooks_t {
  std::function<void(const QString& address, int session_type)> open_session;
  // "usage_type=connect", "usage_type=file" or "usage_type=vpn".
  std::function<void(const char* detail)> report_usage;
  // The peer's chat log file; empty when there is none.
  std::function<QString(std::uint32_t client_id)> chat_history_path;
  std::function<void(const QString& path)> play_recording;
  std::function<void(const QString& path)> open_file;
  std::function<void(const QString& path)> reveal_file;
  std::function<bool(const address_data_t& item)> is_favorite;
  std::function<void(const address_data_t& item, bool favorite)> set_favorite;
  // Calls `changed` on the main thread whenever favourites may have
  // changed, until unwatched by the id it gave.
  std::function<int(std::function<void()> changed)> watch_favorites;
  std::function<void(int id)> unwatch_favorites;
};

// Whether a typed address parses (trimmed, cut before its first "/").
bool valid_address_entry(const QString& text);

// A label and a value field, one row of the property table.
class property_cell_t : public QWidget {
 public:
  explicit property_cell_t(QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QLineEdit* value() const { return value_; }

 private:
  QLabel* label_;
  QLineEdit* value_;
};

class contact_details_t : public QWidget {
 public:
  enum class row_kind_t {
    address,
    client_id,
    tags_header,
    tag,
    recordings_header,
    recording,
    chat_header,
    chat
  };
  struct row_t {
    row_kind_t kind;
    int index = 0;  // of the tag or recording
  };
  static constexpr std::uint64_t edit_reenable_us = 700'000;

  contact_details_t(app::i_ui_texts_t& texts, platform::main_queue_t& queue,
                    const QString& recordings_folder, details_hooks_t hooks,
                    QWidget* parent = nullptr);
  ~contact_details_t() override;

  void set_delegate(i_details_delegate_t* delegate) { delegate_ = delegate; }
  // Null empties the pane.
  void set_item(const address_book_item_t* item);
  const std::optional<address_book_item_t>& item() const { return item_; }
  // What the pane asks of its window (the window's wiring is tested by it).
  const details_hooks_t& hooks() const { return hooks_; }
  void update_editable_state();
  // The favourite mark of the shown entry as the favourites stand now.
  void update_favorite_state();

  // The user's actions.
  void toggle_edit();
  void cancel_editing();
  void toggle_favorite();
  // The tag pop-up's item `index` (0 the title, then the known tags, last
  // the new-tag sheet).
  void add_tag_at(int index);
  void delete_tag(int index);
  void activate_row(int row);
  void play_recording(int index);
  void delete_recording(int index);
  void open_chat_history();
  void connect_as(int session_type);
  // Scans the recordings folder again unless a scan is less than a minute
  // old; `force` always scans.
  void rescan_files_if_needed(bool force) { scanner_.rescan_if_needed(force); }

  bool edit_mode() const { return edit_mode_; }
  bool edit_error() const { return edit_error_; }
  const std::vector<row_t>& rows() const { return rows_; }
  const std::vector<recording_t>& session_files() const { return session_files_; }
  const std::vector<recording_t>& matching_files() const { return matching_files_; }
  const QString& chat_history_path() const { return chat_history_path_; }
  recordings_scanner_t& scanner() { return scanner_; }

  QLineEdit* name_field() const { return name_field_; }
  QTableWidget* props() const { return props_; }
  property_cell_t* property_row(int row) const;
  QPushButton* edit_button() const { return edit_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  QToolButton* favourite_button() const { return fav_button_; }
  QPushButton* connect_button(int which) const { return connect_buttons_[which]; }
  QPushButton* tag_button() const { return tag_button_; }
  QMenu* tag_menu() const { return tag_menu_; }
  QLabel* online_text() const { return online_text_; }
  new_item_sheet_t* sheet() const { return sheet_.get(); }
  QMessageBox* question() const { return question_.data(); }

 private:
  void empty_view();
  void start_editing();
  void stop_editing();
  void poll_item_from_ui();
  void set_edit_error(bool error);
  void recalc_matching_sessions();
  void fill_tag_menu();
  void reload_rows();
  void add_tag(const roster_tag_name_t& tag);

  app::i_ui_texts_t& texts_;
  details_hooks_t hooks_;
  delayed_calls_t timers_;
  recordings_scanner_t scanner_;
  i_details_delegate_t* delegate_ = nullptr;

  QLineEdit* name_field_;
  client_gradient_view_t* gradient_;
  aspect_fill_view_t* thumbnail_;
  QLabel* user_picture_;
  QToolButton* fav_button_;
  status_dot_t* online_dot_;
  QLabel* online_text_;
  QWidget* props_group_;
  QTableWidget* props_;
  QPushButton* connect_buttons_[3];
  QPushButton* edit_button_;
  QPushButton* cancel_button_;
  QPushButton* tag_button_;
  QMenu* tag_menu_;
  std::unique_ptr<new_item_sheet_t> sheet_;
  QPointer<QMessageBox> question_;

  bool edit_mode_ = false;
  bool edit_error_ = false;
  std::vector<recording_t> session_files_;
  std::vector<recording_t> matching_files_;
  QString chat_history_path_;
  std::optional<address_book_item_t> item_;
  std::optional<address_book_item_t> original_item_;
  std::vector<roster_tag_name_t> known_tags_;
  std::vector<row_t> rows_;
  std::optional<int> favorites_watch_;
};

}  // namespace ui
