#pragma once
// The address book's records as the windows hold them: a book, an entry
// with its tags and thumbnail, what LAN discovery knows of a machine, an
// entry as a list shows it (with its online state and favourite mark), and
// the edit state of an entry in the address-book window. Value types: a
// copy of a listed entry gets an entry of its own, shares the discovery
// data, and (for an edited one) starts with empty edit lists; moves keep
// everything. Built on any thread, then only touched on the main thread.

#include <QColor>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/frontend/address_entry.h"
#include "protocol/service/discovery_records.h"
#include "protocol/service/roster_records.h"

namespace ui {

// One tag name; parts of the path are separated by "/".
struct roster_tag_name_t {
  QString tag_name;

  roster_tag_name_t() = default;
  explicit roster_tag_name_t(QString name) : tag_name(std::move(name)) {}
  static roster_tag_name_t from_record(const app::roster_tag_t& tag);
  // The last part of the path.
  QString short_name() const;
  bool operator==(const roster_tag_name_t& other) const { return tag_name == other.tag_name; }
};

// Case-insensitive, the way tag arrays are sorted.
bool tag_less(const roster_tag_name_t& a, const roster_tag_name_t& b);
void sort_tags(std::vector<roster_tag_name_t>& tags);

// One address book; id 0 stands for all books together.
class roster_book_t {
 public:
  roster_book_t() = default;
  explicit roster_book_t(const app::roster_t& roster);
  // The joint book: id 0, no name.
  static roster_book_t joint() { return roster_book_t(); }

  std::uint64_t roster_id() const { return roster_.id; }
  const QString& roster_name() const { return name_; }
  void update_name(const QString& name);
  void update_id(std::uint64_t id);
  const app::roster_t& roster() const { return roster_; }
  bool operator==(const roster_book_t& other) const {
    return roster_id() == other.roster_id() && roster_name() == other.roster_name();
  }

 private:
  app::roster_t roster_;
  QString name_;
};

// One address-book entry: the core's record and what the windows show of it.
class roster_entry_t {
 public:
  roster_entry_t() = default;
  explicit roster_entry_t(const app::roster_item_t& raw);

  // Takes the shown values from `raw` (the record itself is not replaced).
  void set_raw(const app::roster_item_t& raw);
  // The record with the shown name, client id and alias written back.
  const app::roster_item_t& raw();
  // A copy of what raw() gives, the entry left as it is.
  app::roster_item_t raw_record() const;
  // The record for an entry the user typed: address and name from the
  // address candidate (see set_address).
  const app::roster_item_t& raw_for_new_item();
  // The address text of the record.
  QString address() const;
  // Reads the text as an address into the record; it is also kept as the
  // candidate for raw_for_new_item. Nothing is validated here.
  void set_address(const QString& text);
  // The client id in groups of three from 1,000,000 on; "0" without one.
  QString formatted_cid() const;
  // The colour code: the bright colour of the client id, then the plain one.
  std::array<QColor, 2> gradient_colours() const;

  std::optional<std::uint64_t> unique_id;  // none for an entry made empty
  std::uint32_t cid = 0;
  QString name, alias, hostname, comment;
  QImage thumbnail;
  std::vector<roster_tag_name_t> tags;  // sorted

 private:
  app::roster_item_t item_;
  QString address_candidate_;
};

// What LAN discovery knows of a machine.
struct discovery_data_t {
  discovery_data_t() = default;
  explicit discovery_data_t(const app::discovery_host_t& host);
  QString comp_name, os_name, user;
  QImage picture;  // null without one
};

// An entry as a list shows it.
class address_data_t {
 public:
  // Online states; any other value is stored as not_reported.
  static constexpr std::int64_t not_reported = 0, offline = 1, online = 2, not_monitored = 3;

  address_data_t() = default;
  explicit address_data_t(const app::roster_item_t& raw) : roster_item(raw) {}
  explicit address_data_t(const app::address_entry_t& entry);
  // A fresh entry from the record; the discovery data is shared.
  address_data_t(const address_data_t& other);
  address_data_t& operator=(const address_data_t& other);
  address_data_t(address_data_t&&) noexcept = default;
  address_data_t& operator=(address_data_t&&) noexcept = default;
  virtual ~address_data_t() = default;

  void set_online_state(std::int64_t state);
  std::int64_t online_state() const { return online_state_; }
  const QString& name() const { return roster_item.name; }
  std::uint32_t client_id() const { return roster_item.cid; }

  roster_entry_t roster_item;
  std::shared_ptr<const discovery_data_t> discovery;
  bool is_favorite = false;

 private:
  std::int64_t online_state_ = not_reported;
};

// An entry of the address-book window, with its edit state.
class address_book_item_t : public address_data_t {
 public:
  address_book_item_t() = default;
  explicit address_book_item_t(const app::address_entry_t& entry) : address_data_t(entry) {}
  // The entry's data; the edit lists start empty and it is no new item.
  address_book_item_t(const address_book_item_t& other) : address_data_t(other) {}
  address_book_item_t& operator=(const address_book_item_t& other);
  address_book_item_t(address_book_item_t&&) noexcept = default;
  address_book_item_t& operator=(address_book_item_t&&) noexcept = default;

  // The same entry: equal unique ids.
  bool operator==(const address_book_item_t& other) const {
    return roster_item.unique_id == other.roster_item.unique_id;
  }

  std::vector<roster_tag_name_t> deleted_tags;
  std::vector<roster_tag_name_t> added_tags;
  bool is_new_item = false;
};

// The lists the bridge hands out, built from the component's records.
std::vector<roster_book_t> books_of(const std::vector<app::roster_t>& rosters);
std::vector<roster_tag_name_t> tags_of(const std::vector<app::roster_tag_t>& tags);
// One item per entry; a later entry whose unique id was seen on an entry
// with a client id is left out (entries without client id never are).
std::vector<address_book_item_t> items_of(const std::vector<app::address_entry_t>& entries);

}  // namespace ui
