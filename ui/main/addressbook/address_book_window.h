#pragma once
// The address-book window: the books-and-tags outline, the contact list
// and the details side by side in a splitter whose sizes are kept at
// "abook.split". It is the only part of the window that talks to the core:
// through its bridge it hears books, entries, tags and states, and every
// change the user makes leaves it as one roster operation, after which the
// affected list is asked for again half a second later. While an entry is
// edited (the edit lock) other entries cannot be chosen or deleted and
// pages are not reloaded. Main thread; roster calls hold the component's
// lock and never wait for a core thread.

#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/main/addressbook/addressbook_bridge.h"
#include "ui/main/addressbook/books_tags_list.h"
#include "ui/main/addressbook/contact_details.h"
#include "ui/main/addressbook/contact_list.h"
#include "ui/main/addressbook/delayed_calls.h"
#include "ui/main/addressbook/places_log.h"

namespace config {
class config_provider_t;
}  // namespace config

namespace ui {

struct address_book_context_t {
  app::frontend_t* frontend = nullptr;
  platform::main_queue_t* queue = nullptr;
  app::i_ui_texts_t* texts = nullptr;
  config::config_provider_t* settings = nullptr;
  QString recordings_folder;
  details_hooks_t hooks;
};

// Duplicates that differ only in case folded (the later name kept), sorted.
std::vector<roster_tag_name_t> unique_named_tags(const std::vector<roster_tag_name_t>& tags);

class address_book_window_t : public QWidget,
                              private i_address_book_delegate_t,
                              private i_books_tags_delegate_t,
                              private i_contact_list_delegate_t,
                              private i_details_delegate_t {
 public:
  static constexpr const char* key_split = "abook.split";
  static constexpr std::uint64_t refresh_delay_us = 500'000;

  explicit address_book_window_t(address_book_context_t context, QWidget* parent = nullptr);
  ~address_book_window_t() override;

  books_tags_list_t& books() { return *books_; }
  contact_list_t& contacts() { return *contacts_; }
  contact_details_t& details() { return *details_; }
  QSplitter& splitter() { return *splitter_; }
  addressbook_bridge_t& bridge() { return *bridge_; }
  bool edit_lock() const { return edit_lock_; }
  const std::vector<roster_tag_name_t>& known_tags_list() const { return known_tags_; }
  bool sidebar_is_shown() const;
  QMessageBox* message() const { return message_.data(); }
  std::size_t pending_refreshes() const { return timers_.pending(); }

  // The contact list's actions the window answers (public for the shell's
  // menus and the tests).
  void did_select_contact(const address_book_item_t* item) override;
  void delete_contact(const address_book_item_t& item) override;
  void reload_current_roster() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // i_address_book_delegate_t
  void on_roster_list_changed(const std::vector<roster_book_t>& books) override;
  void on_item_list_changed(const std::vector<address_book_item_t>* items,
                            std::uint64_t roster_id) override;
  bool wants_online_states() override { return true; }
  void on_online_state_changed(const std::vector<address_book_item_t>& items) override;
  void on_tag_list_changed(const std::vector<roster_tag_name_t>& tags) override;
  void on_items_added(const std::vector<std::uint64_t>& ids) override;
  void on_message_received(const QString& text) override;
  void set_page(std::uint32_t page, std::uint64_t items_count) override;
  page_query_t page_query() override;
  // i_books_tags_delegate_t
  void did_select_roster(const roster_book_t& book) override;
  void did_select_tags(const std::vector<roster_tag_name_t>* tags) override;
  void add_roster(const QString& name) override;
  void update_roster(const roster_book_t& book) override;
  void delete_roster(const roster_book_t& book) override;
  void delete_roster_tags(const std::vector<roster_tag_name_t>& tags) override;
  void copy_roster_item(std::uint64_t item_id, std::uint64_t from, std::uint64_t to) override;
  void move_roster_item(std::uint64_t item_id, std::uint64_t from, std::uint64_t to) override;
  void assign_tag(const roster_tag_name_t& tag, std::uint64_t item_id) override;
  void create_roster_item(std::uint32_t client_id, const QString& name,
                          std::uint64_t roster_id) override;
  // i_contact_list_delegate_t
  bool contact_list_edit_allowed() override;
  // i_details_delegate_t
  std::vector<roster_tag_name_t> known_tags() override { return known_tags_; }
  bool editing_allowed_for_item(const address_book_item_t* item) override;
  void did_start_item_editing() override;
  void did_cancel_item_editing() override;
  void did_finish_item_editing(const address_book_item_t& item) override;

  // The paging values of the next request, handed to the bridge first.
  void update_query();
  void request_items();
  void later(std::function<void()> work) { timers_.after(refresh_delay_us, std::move(work)); }
  void select_roster_later(std::uint64_t id);
  std::uint64_t displaying_id() const;
  void set_panes_enabled(bool enabled);
  void save_split() const;

  address_book_context_t context_;
  app::frontend_t& frontend_;
  delayed_calls_t timers_;
  QSplitter* splitter_;
  books_tags_list_t* books_;
  contact_list_t* contacts_;
  contact_details_t* details_;
  std::unique_ptr<addressbook_bridge_t> bridge_;
  std::unique_ptr<places_log_t> places_;
  bool edit_lock_ = false;
  bool sized_ = false;
  std::vector<roster_tag_name_t> known_tags_;
  // The tags of a new entry, sent once the relay has given it its id.
  struct new_entry_tags_t {
    std::uint64_t book = 0;
    std::vector<QString> names;
  };
  std::optional<new_entry_tags_t> new_entry_tags_;
  QPointer<QMessageBox> message_;
};

}  // namespace ui
