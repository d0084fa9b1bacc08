/*
 * Turns the core's address-book records into the values the windows hold, and writes shown values
 * back into records. An entry keeps its source record beside the shown fields: set_raw fills the
 * fields from a record, raw_record lays name, client id and alias over a copy of the kept one.
 * Copying a listed entry goes through that record, so the copy is built anew, thumbnail lookup
 * included. For a typed entry set_address comes first, because raw_for_new_item reads the text it
 * stores. The list builders at the end keep the order of their input.
 */
#include "ui/main/addressbook/roster_objects.h"

#include <algorithm>
#include <set>

#include "app/frontend/roster_thumbnail.h"
#include "base/strings/format_helpers.h"
#include "base/system/system_info.h"
#include "net/address/net_address.h"
#include "ui/main/image_helpers.h"

namespace ui {

namespace {

QString text_of(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }
base::string_t core_text(const QString& text) { return base::string_t(text.toUtf8().constData()); }

}  // namespace

roster_tag_name_t roster_tag_name_t::from_record(const app::roster_tag_t& tag) {
  return roster_tag_name_t(text_of(tag.name));
}

// Cuts after the last slash: "clients/berlin" gives "berlin", "clients/" gives an empty string,
// and a name without a slash comes back whole.
QString roster_tag_name_t::short_name() const {
  const qsizetype slash = tag_name.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? tag_name : tag_name.mid(slash + 1);
}

bool tag_less(const roster_tag_name_t& a, const roster_tag_name_t& b) {
  return a.tag_name.compare(b.tag_name, Qt::CaseInsensitive) < 0;
}

// Names that differ only in case compare as equal here, so the sort has to be stable to keep them
// in their given order.
void sort_tags(std::vector<roster_tag_name_t>& tags) {
  std::stable_sort(tags.begin(), tags.end(), tag_less);
}

roster_book_t::roster_book_t(const app::roster_t& roster)
    : roster_(roster), name_(text_of(roster.name)) {}

// The name is held twice, as display text and in the record; both change together so that
// roster_name() and roster() agree.
void roster_book_t::update_name(const QString& name) {
  name_ = name;
  roster_.name = core_text(name);
}

void roster_book_t::update_id(std::uint64_t id) { roster_.id = id; }

roster_entry_t::roster_entry_t(const app::roster_item_t& raw) : item_(raw) { set_raw(raw); }

void roster_entry_t::set_raw(const app::roster_item_t& raw) {
  unique_id = raw.id;
  alias = text_of(raw.alias);
  cid = raw.client_id;
  const base::string_t address_text = raw.address_text();
  // A record without a name shows its address text instead, and raw_record then writes that text
  // into the record as its name.
  name = text_of(raw.name.empty() ? address_text : raw.name);
  base::string_t thumbnail_path;
  if (app::roster_thumbnail_path(thumbnail_path, true,
                                 tqnet::net_address_t::from_text(address_text), raw.client_id)) {
    QImage loaded(text_of(thumbnail_path));
    // When the file can't be loaded the thumbnail the entry already had stays.
    if (!loaded.isNull()) thumbnail = std::move(loaded);
  }
  // An entry without tags keeps the ones it had.
  if (!raw.tags.empty()) {
    std::vector<roster_tag_name_t> fresh;
    fresh.reserve(raw.tags.size());
    for (const base::string_t& tag : raw.tags) fresh.emplace_back(text_of(tag));
    sort_tags(fresh);
    tags = std::move(fresh);
  }
}

// Folds the shown values into the kept record, so the returned reference points into this entry
// and follows its later changes.
const app::roster_item_t& roster_entry_t::raw() {
  item_ = raw_record();
  return item_;
}

app::roster_item_t roster_entry_t::raw_record() const {
  app::roster_item_t record = item_;
  record.name = core_text(name);
  record.client_id = cid;
  record.alias = core_text(alias);
  return record;
}

const app::roster_item_t& roster_entry_t::raw_for_new_item() {
  // For "  123456789/files  " the blanks go, the part before the first slash is parsed as
  // 123456789, and with an empty name the record is named "123456789/files".
  const QString typed = address_candidate_.trimmed();
  const qsizetype slash = typed.indexOf(QLatin1Char('/'));
  const QString address_part = slash < 0 ? typed : typed.left(slash);
  // A failed parse may leave half a result: only a whole one is taken.
  tqnet::net_address_t parsed;
  if (tqnet::net_address_t::parse(core_text(address_part), parsed)) item_.assign_address(parsed);
  item_.name = core_text(name.isEmpty() ? typed : name);
  return item_;
}

QString roster_entry_t::address() const { return text_of(item_.address_text()); }

void roster_entry_t::set_address(const QString& text) {
  item_.assign_address(tqnet::net_address_t::from_text(core_text(text)));
  address_candidate_ = text;
}

QString roster_entry_t::formatted_cid() const { return text_of(base::grouped_number_text(cid)); }

std::array<QColor, 2> roster_entry_t::gradient_colours() const {
  QColor bright = client_colour(cid, true);
  QColor plain = client_colour(cid, false);
  bright.setAlpha(255);
  plain.setAlpha(255);
  return {bright, plain};
}

discovery_data_t::discovery_data_t(const app::discovery_host_t& host)
    : comp_name(text_of(host.comp_name)),
      os_name(text_of(base::os_type_name(host.os_type))),
      user(text_of(host.roster_item.name)) {
  if (host.picture.size() > 0) {
    picture = QImage::fromData(host.picture.data(), static_cast<int>(host.picture.size()));
  }
}

address_data_t::address_data_t(const app::address_entry_t& entry)
    : roster_item(entry.item), is_favorite(entry.favourite) {
  // A host without a client id counts as not discovered, and the pointer stays null.
  if (entry.discovered_host.client_id() != 0)
    discovery = std::make_shared<const discovery_data_t>(entry.discovered_host);
  set_online_state(entry.online_state);
}

address_data_t::address_data_t(const address_data_t& other)
    : roster_item(other.roster_item.raw_record()),
      discovery(other.discovery),
      is_favorite(other.is_favorite),
      online_state_(other.online_state_) {}

address_data_t& address_data_t::operator=(const address_data_t& other) {
  // Assigning from a temporary picks the move assignment, so the copy rules stay in the copy
  // constructor and this operator doesn't call itself.
  if (this != &other) *this = address_data_t(other);
  return *this;
}

void address_data_t::set_online_state(std::int64_t state) {
  // The range test relies on the four states being consecutive, 0 to 3; 4 or -1 is stored as 0.
  online_state_ = state >= not_reported && state <= not_monitored ? state : not_reported;
}

address_book_item_t& address_book_item_t::operator=(const address_book_item_t& other) {
  // The temporary has empty edit lists, so assignment also clears the lists and the new-item mark
  // the target had.
  if (this != &other) *this = address_book_item_t(other);
  return *this;
}

std::vector<roster_book_t> books_of(const std::vector<app::roster_t>& rosters) {
  std::vector<roster_book_t> books;
  books.reserve(rosters.size());
  for (const app::roster_t& roster : rosters) books.emplace_back(roster);
  return books;
}

std::vector<roster_tag_name_t> tags_of(const std::vector<app::roster_tag_t>& tags) {
  std::vector<roster_tag_name_t> names;
  names.reserve(tags.size());
  for (const app::roster_tag_t& tag : tags) names.push_back(roster_tag_name_t::from_record(tag));
  return names;
}

std::vector<address_book_item_t> items_of(const std::vector<app::address_entry_t>& entries) {
  std::vector<address_book_item_t> items;
  items.reserve(entries.size());
  std::set<std::uint64_t> seen;
  for (const app::address_entry_t& entry : entries) {
    address_book_item_t item(entry);
    const std::uint64_t id = item.roster_item.unique_id.value_or(0);
    if (seen.count(id) != 0) continue;
    // Recording the id only for entries with a client id lets ids such as 0 repeat. The lookup
    // above doesn't ask for the client id, so once an id is recorded every later entry with it is
    // dropped.
    if (item.roster_item.cid != 0) seen.insert(id);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace ui
