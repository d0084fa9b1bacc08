#include "protocol/service/roster_records.h"

#include "base/error/exception.h"
#include "base/strings/format_helpers.h"
#include "base/wire/wire.h"

namespace app {
namespace {

base::string_t start_of_address(const roster_item_t& item, bool grouped) {
  if (!item.alias.empty()) return item.alias;
  if (item.client_id != 0) {
    return grouped ? base::grouped_number_text(item.client_id)
                   : base::string_t::format("%u", item.client_id);
  }
  return item.host_name;
}

constexpr int compare_ascii_no_case = 2;

}  // namespace

bool roster_t::operator<(const roster_t& other) const {
  const int order = name.compare(other.name, compare_ascii_no_case);
  if (order != 0) return order < 0;
  return id < other.id;
}

base::string_t roster_item_t::address_text() const {
  return start_of_address(*this, false) + path_suffix;
}

base::string_t roster_item_t::display_address() const {
  return start_of_address(*this, true) + path_suffix;
}

base::string_t roster_item_t::display_name() const {
  return name.empty() ? display_address() : name;
}

void roster_item_t::assign_address(const tqnet::net_address_t& address) {
  client_id = address.client_id();
  alias = address.alias();
  host_name = address.host_text();
  path_suffix = address.path();
}

bool roster_item_t::same_entry(const roster_item_t& other) const {
  if (path_suffix != other.path_suffix) return false;
  if (client_id != 0 && other.client_id != 0) return client_id == other.client_id;
  if (!alias.empty() || !other.alias.empty()) return alias == other.alias;
  if (!host_name.empty() || !other.host_name.empty()) return host_name == other.host_name;
  return name == other.name;
}

void roster_item_t::unfold_host() {
  const std::uint32_t slash = host_name.find("/");
  if (slash == base::string_t::npos) return;
  if (client_id != 0 || !alias.empty()) {
    path_suffix = host_name.substr(slash);
    host_name = host_name.substr(0, slash);
    return;
  }
  tqnet::net_address_t address;
  if (!tqnet::net_address_t::parse(host_name, address)) address = tqnet::net_address_t();
  assign_address(address);
}

void roster_item_t::write(base::prot::data_writer_t& writer, std::uint32_t flags) const {
  base::prot::wire_out_t io(writer);
  roster_item_t copy = *this;  // the io's steps take their fields by reference
  copy.fields_in_mode(io, flags);
}

void roster_item_t::read(base::prot::data_reader_t& reader, std::uint32_t flags) {
  base::prot::wire_in_t io(reader);
  fields_in_mode(io, flags);
}

void check_roster_item_revision(base::prot::data_reader_t& reader) {
  std::uint8_t revision = 0;
  reader.read_u8(revision);
  if (reader.failed()) return;
  if (revision != roster_item_revision) {
    throw base::prot::invalid_revision_t("Invalid roster item revision", roster_item_revision,
                                         revision);
  }
}

}  // namespace app
