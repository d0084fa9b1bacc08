#pragma once
// The address-book window's middle pane: one page of the chosen book's
// (or tags') entries as big tiles, small tiles or a table, the paging
// buttons and label, the page size, the search field whose text goes to
// the core with each request and filters the answer once more here (names
// in any case, client-id prefixes, aliases), and the add and delete
// actions. It asks its delegate (the window) for every request. The page
// size is kept at "tq.abook.items_per_page", the presentation at
// "ContactListViewMode". Main thread, except the three getters the window
// reads for a request.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/main/addressbook/contact_presentations.h"
#include "ui/main/addressbook/delayed_calls.h"
#include "ui/main/addressbook/roster_objects.h"

class QComboBox;

namespace ui {

class i_contact_list_delegate_t {
 public:
  virtual ~i_contact_list_delegate_t() = default;
  // Null: nothing.
  virtual void did_select_contact(const address_book_item_t* item) = 0;
  virtual bool contact_list_edit_allowed() = 0;
  virtual void delete_contact(const address_book_item_t& item) = 0;
  virtual void reload_current_roster() = 0;
};

// Whether an entry passes the search text.
bool passes_search(const address_data_t& item, const QString& search);

class contact_list_t : public QWidget, private i_contact_presentation_delegate_t {
 public:
  static constexpr const char* key_items_per_page = "tq.abook.items_per_page";
  static constexpr const char* key_view_mode = "ContactListViewMode";
  static constexpr std::uint64_t search_delay_us = 400'000;
  enum view_mode_t { big_tiles = 0, small_tiles = 1, list = 2 };

  contact_list_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                 platform::main_queue_t& queue, QWidget* parent = nullptr);
  ~contact_list_t() override;

  void set_delegate(i_contact_list_delegate_t* delegate) { delegate_ = delegate; }
  // Opens a session to an address (125 desktop).
  std::function<void(const QString& address, int session_type)> open_session;

  // Called by the window.
  void set_items(std::vector<address_book_item_t> items);
  void reload_data();
  void set_displaying_roster(const std::optional<roster_book_t>& book) { displaying_ = book; }
  const std::optional<roster_book_t>& displaying_roster() const { return displaying_; }
  void set_filtered_by_tag(bool on) { filtered_by_tag_ = on; }
  bool filtered_by_tag() const { return filtered_by_tag_; }
  void reset_page_count() { current_page_ = 0; }
  void set_page(std::uint32_t page, std::uint64_t items_count);
  void set_enabled(bool enabled);
  bool is_enabled() const;
  void update_sidebar_state(bool shown);
  std::uint32_t current_page() const { return current_page_; }
  std::uint32_t items_per_page() const;
  QString search_term() const;

  const std::vector<address_book_item_t>& all_items() const { return all_items_; }
  const std::vector<address_book_item_t>& items() const { return items_; }
  const std::vector<address_book_item_t>& selection() const { return selection_; }

  // The user's actions.
  void activate_view_mode(int mode);
  void switch_view_mode(int mode);
  void page_first();
  void page_prev();
  void page_next();
  void page_last();
  void page_size_select(int index);
  void search_changed(const QString& text);
  void search_began();
  // Return in the search field; true when it opened a session.
  bool search_return();
  void add_new_contact();
  void delete_selected();
  // The context menu's state as it opens.
  void validate_menu();

  QLabel* status_label() const { return status_label_; }
  QLabel* page_label() const { return page_label_; }
  QLineEdit* search_field() const { return search_field_; }
  QComboBox* page_size_popup() const { return page_size_; }
  QPushButton* add_button() const { return add_button_; }
  QToolButton* sidebar_button() const { return sidebar_button_; }
  QToolButton* page_button(int which) const { return page_buttons_[which]; }
  QToolButton* mode_button(int mode) const { return mode_buttons_[mode]; }
  QMenu* context_menu() const { return menu_; }
  QAction* add_action() const { return add_item_; }
  QAction* delete_action() const { return delete_item_; }
  contact_presentation_t* active() const { return active_; }
  contacts_table_t* table() const { return table_; }
  contact_tiles_t* tiles() const { return tiles_; }
  QMessageBox* question() const { return question_.data(); }
  std::uint32_t total_pages() const { return total_pages_; }

 private:
  void did_select_items(const std::vector<address_book_item_t>& items) override;
  void open_items(const std::vector<address_book_item_t>& items) override;
  std::vector<address_book_item_t> filter_by_search(
      const std::vector<address_book_item_t>& items) const;
  void validate_edit_controls();
  void validate_page_controls();
  void update_page_label();

  app::i_ui_texts_t& texts_;
  config::config_provider_t* settings_;
  delayed_calls_t timers_;
  i_contact_list_delegate_t* delegate_ = nullptr;
  QLabel* status_label_;
  QLineEdit* search_field_;
  QToolButton* mode_buttons_[3];
  QPushButton* add_button_;
  QToolButton* sidebar_button_;
  QStackedWidget* child_view_;
  QMenu* menu_;
  QAction* add_item_;
  QAction* delete_item_;
  QToolButton* page_buttons_[4];
  QLabel* page_label_;
  QComboBox* page_size_;
  contacts_table_t* table_;
  contact_tiles_t* tiles_;
  contact_presentation_t* active_ = nullptr;
  QPointer<QMessageBox> question_;

  std::vector<address_book_item_t> selection_;
  // Read by the window's bridge for a request, from any thread.
  mutable std::mutex query_lock_;
  QString search_term_;
  std::atomic<std::uint32_t> current_page_{0};
  std::atomic<std::uint32_t> items_per_page_{50};
  std::uint32_t total_pages_ = 0;
  std::uint64_t total_items_ = 0;
  bool filtered_by_tag_ = false;
  std::optional<roster_book_t> displaying_;
  std::vector<address_book_item_t> all_items_;
  std::vector<address_book_item_t> items_;
};

}  // namespace ui
