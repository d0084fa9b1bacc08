#pragma once
// The address-book window's end of the frontend's address-book component:
// registered as the component's one listener, it copies the books, the
// page's entries or the tags when the component tells it something (on the
// component's thread, under the component's data lock), and hands the
// copies to its delegate on the main thread. The component's page queries
// are answered from values the owner set on the main thread, so the
// component never waits for the main thread. A bridge without a delegate
// registers nothing and serves only the operations.
//
// Lock order: the component's listener lock, then its data lock (the
// component holds the former while it tells the bridge, which takes the
// latter to copy). Operations that reach the listener (selecting a book
// asks for a page) therefore run without the data lock held.

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/frontend/roster_listener.h"
#include "ui/main/addressbook/roster_objects.h"

namespace app {
class frontend_t;
}  // namespace app

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

// What the component's page queries get.
struct page_query_t {
  QString filter_text;
  std::uint32_t current_page = 0;
  std::uint32_t items_per_page = 500;
};

// Main thread only.
class i_address_book_delegate_t {
 public:
  virtual ~i_address_book_delegate_t() = default;
  virtual void on_roster_list_changed(const std::vector<roster_book_t>& books) = 0;
  // Null `items`: an entry without address was refused.
  virtual void on_item_list_changed(const std::vector<address_book_item_t>* items,
                                    std::uint64_t roster_id) = 0;
  // Asked each time states arrive; false ignores them.
  virtual bool wants_online_states() { return false; }
  virtual void on_online_state_changed(const std::vector<address_book_item_t>& items) {
    static_cast<void>(items);
  }
  virtual void on_tag_list_changed(const std::vector<roster_tag_name_t>& tags) = 0;
  // The ids the relay gave the entries just added, before their list.
  virtual void on_items_added(const std::vector<std::uint64_t>& ids) { static_cast<void>(ids); }
  virtual void on_message_received(const QString& text) = 0;
  virtual void set_page(std::uint32_t page, std::uint64_t items_count) = 0;
  // Read once when the bridge is made.
  virtual page_query_t page_query() = 0;
};

class addressbook_bridge_t final : public app::i_roster_listener_t {
 public:
  // Main thread. `queue`: the main thread's queue the copies travel on.
  addressbook_bridge_t(app::frontend_t& frontend, platform::main_queue_t& queue,
                       i_address_book_delegate_t* delegate);
  // Main thread: unregisters first, so nothing reaches a gone delegate.
  ~addressbook_bridge_t() override;
  addressbook_bridge_t(const addressbook_bridge_t&) = delete;
  addressbook_bridge_t& operator=(const addressbook_bridge_t&) = delete;

  bool registered() const { return registered_; }
  // Main thread: the values of later page queries.
  void set_query(const page_query_t& query);

  // The operations, main thread.
  static void reload_rosters(app::frontend_t& frontend);
  static void select_roster(app::frontend_t& frontend, std::uint64_t roster_id);
  static std::uint64_t current_roster_id(app::frontend_t& frontend);
  void add_item(std::uint64_t roster_id, const app::roster_item_t& item);
  void tag_item(std::uint64_t roster_id, std::uint64_t item_id, const std::vector<QString>& tags);

  // Copies of the component's lists, made under its data lock.
  static std::vector<roster_book_t> roster_list(app::frontend_t& frontend);
  static std::vector<address_book_item_t> item_list(app::frontend_t& frontend);
  static std::vector<roster_tag_name_t> tag_list(app::frontend_t& frontend);

  // app::i_roster_listener_t (the component's thread).
  void on_address_book_destruction() override;
  void on_roster_list_changed() override { send_books(); }
  void on_roster_list_received() override { send_books(); }
  void on_item_list_changed() override { send_page(); }
  void on_item_list_received() override { send_page(); }
  void on_tag_list_changed() override { send_tags(); }
  void on_tag_list_received() override { send_tags(); }
  void on_roster_added(std::uint64_t id) override {
    static_cast<void>(id);
    send_books();
  }
  void on_invalid_item() override;
  void on_items_added(const std::vector<std::uint64_t>& ids) override;
  void on_online_state_changed() override;
  void on_message_received(std::uint32_t code, const base::string_t& text) override;
  base::string_t filter_text() override;
  std::uint32_t current_page() override;
  std::uint32_t items_per_page() override;

 private:
  // What posted work reaches; the delegate is cleared when the bridge goes.
  struct shared_t {
    i_address_book_delegate_t* delegate = nullptr;
  };
  template <class F>
  void post(F call);
  void send_books();
  void send_page();
  void send_tags();

  app::frontend_t& frontend_;
  platform::main_queue_t& queue_;
  std::shared_ptr<shared_t> shared_;
  bool registered_ = false;
  std::mutex query_lock_;
  page_query_t query_;
};

}  // namespace ui
