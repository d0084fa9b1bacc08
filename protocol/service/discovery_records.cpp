#include "protocol/service/discovery_records.h"

#include <cstring>

#include "base/error/exception.h"
#include "base/system/system_info.h"
#include "base/wire/wire.h"

namespace app {

namespace {

bool same_bytes(const base::auto_blob_t& a, const base::auto_blob_t& b) {
  // An absent picture and an empty one are the same picture.
  if (a.size() != b.size()) return false;
  return a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void discovery_host_t::write(base::prot::data_writer_t& writer) const {
  base::prot::write_fields_of(*this, writer);
}

void discovery_host_t::read(base::prot::data_reader_t& reader) {
  base::prot::read_fields_of(*this, reader);
}

base::string_t discovery_host_t::to_string() const {
  return base::string_t::format(
      "cid: %u, alias: %s, os: %s, comp_name: %s, user_name: %s, prefix: %s, picture size: %u",
      roster_item.client_id, roster_item.alias.c_str(), base::os_type_name(os_type).c_str(),
      comp_name.c_str(), roster_item.name.c_str(), prefix.c_str(), picture.size());
}

bool discovery_host_t::operator==(const discovery_host_t& other) const {
  return roster_item.client_id == other.roster_item.client_id &&
         roster_item.name == other.roster_item.name &&
         roster_item.alias == other.roster_item.alias && comp_name == other.comp_name &&
         same_bytes(picture, other.picture) && prefix == other.prefix && os_type == other.os_type &&
         reserved == other.reserved;
}

discovery_announce_t::discovery_announce_t() {
  const base::version_t& version = base::program_version();
  major = version.major;
  minor = version.minor;
  patch = version.patch;
}

void discovery_announce_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u16(revision);
  writer.write_u32(flags);
  writer.write_u32(major);
  writer.write_u32(minor);
  writer.write_u32(patch);
  writer.write_u16(port);
  writer.write_string(network_id);
  host.write(writer);
}

discovery_announce_t discovery_announce_t::read(const base::auto_blob_t& bytes) {
  discovery_announce_t record;
  record.major = record.minor = record.patch = 0;
  base::prot::data_reader_be_t reader(bytes);
  reader.set_throw_on_error(false);
  reader.read_u16(record.revision);
  reader.read_u32(record.flags);
  reader.read_u32(record.major);
  reader.read_u32(record.minor);
  reader.read_u32(record.patch);
  reader.read_u16(record.port);
  reader.read_string(record.network_id);
  if (!reader.failed()) record.host.read(reader);
  return record;
}

base::string_t discovery_announce_t::flag_text() const {
  base::string_t text;
  if (is_hidden()) text += "hidden";
  if (is_response_needed()) {
    if (is_hidden()) text += ", ";
    text += "response_needed";
  }
  return text;
}

base::string_t discovery_announce_t::to_string() const {
  return base::string_t::format(
      "Revision %u, flags [%s], Korvane v%u.%u.%u, port: %u, network ID: %s", revision,
      flag_text().c_str(), major, minor, patch, port, network_id.c_str());
}

const discovery_host_t& discovery_host_list_t::get(std::uint32_t index) const {
  if (index >= hosts_.size()) throw base::invalid_argument_exception_t("index");
  return hosts_[index];
}

void discovery_host_list_t::insert(std::uint32_t index, const discovery_host_t& host) {
  if (index > hosts_.size()) throw base::invalid_argument_exception_t("index");
  grow_for(hosts_.size() + 1, hosts_.capacity());
  hosts_.insert(hosts_.begin() + index, host);
}

void discovery_host_list_t::erase(std::uint32_t index) {
  if (index >= hosts_.size()) throw base::invalid_argument_exception_t("index");
  hosts_.erase(hosts_.begin() + index);
}

bool discovery_host_list_t::update_or_append(const discovery_host_t& host) {
  for (discovery_host_t& stored : hosts_) {
    if (stored.client_id() != host.client_id()) continue;
    if (stored == host) return false;
    stored = host;
    return true;
  }
  append(host);
  return true;
}

void discovery_host_list_t::append(const discovery_host_t& host) {
  grow_for(hosts_.size() + 1, hosts_.capacity());
  hosts_.push_back(host);
}

void discovery_host_list_t::append_all(const discovery_host_list_t& other) {
  if (&other == this) throw base::invalid_argument_exception_t("other");
  grow_for(hosts_.size() + other.hosts_.size(), hosts_.capacity() ? hosts_.capacity() : 5);
  hosts_.insert(hosts_.end(), other.hosts_.begin(), other.hosts_.end());
}

void discovery_host_list_t::grow_for(std::size_t wanted, std::size_t start) {
  if (wanted <= hosts_.capacity()) return;
  std::size_t capacity = start ? start : 1;
  while (capacity < wanted) capacity *= 2;
  hosts_.reserve(capacity);
}

base::string_t discovery_host_list_t::to_string() const {
  base::string_t items;
  for (const discovery_host_t& host : hosts_) {
    items += "(";
    items += host.to_string();
    items += "); ";
  }
  return base::string_t::format("Count: %d; %s", static_cast<int>(hosts_.size()), items.c_str());
}

}  // namespace app
