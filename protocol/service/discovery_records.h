#pragma once
// What one machine tells the others on the LAN: its host record (who is
// there) and the announce record around it (protocol data for the
// discovery engine), with their big-endian wire forms and the engine's
// list of hosts.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/strings/version.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "protocol/service/roster_records.h"

namespace app {

// A machine found on the local network: the user's entry (name, client id,
// alias), picture, operating-system code, computer name and key prefix.
struct discovery_host_t {
  std::uint32_t reserved = 0;
  roster_item_t roster_item;
  base::auto_blob_t picture;
  std::uint8_t os_type = 0;
  base::string_t comp_name;
  base::string_t prefix;

  std::uint32_t client_id() const { return roster_item.client_id; }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(reserved);
    roster_item.fields_in_mode(io, roster_item_t::with_id);
    io.buf(picture).u8(os_type).str(comp_name).str(prefix);
  }

  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);
  base::string_t to_string() const;

  // Client id, user name, alias, computer name, picture bytes, prefix, OS
  // code and reserved word; the roster item's other fields do not count.
  bool operator==(const discovery_host_t& other) const;
  bool operator!=(const discovery_host_t& other) const { return !(*this == other); }
};

struct discovery_announce_t {
  static constexpr std::uint32_t flag_hidden = 1;
  static constexpr std::uint32_t flag_response_needed = 2;

  std::uint16_t revision = 0;
  std::uint32_t flags = 0;
  // Only major, minor and patch travel.
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::uint16_t port = 0;
  base::string_t network_id;
  discovery_host_t host;

  // Takes the program's version.
  discovery_announce_t();

  bool is_hidden() const { return (flags & flag_hidden) != 0; }
  void set_hidden(bool on) { set_flag(flag_hidden, on); }
  bool is_response_needed() const { return (flags & flag_response_needed) != 0; }
  void set_response_needed(bool on) { set_flag(flag_response_needed, on); }

  void write(base::prot::data_writer_t& writer) const;
  // Never fails: the fields after the point where `bytes` ends keep their
  // empty values (the version reads 0.0.0).
  static discovery_announce_t read(const base::auto_blob_t& bytes);

  // "hidden", "response_needed", both joined by ", ", or empty.
  base::string_t flag_text() const;
  base::string_t to_string() const;

 private:
  void set_flag(std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
};

// Host records in insertion order.
class discovery_host_list_t {
 public:
  std::uint32_t count() const { return static_cast<std::uint32_t>(hosts_.size()); }
  bool empty() const { return hosts_.empty(); }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(hosts_.capacity()); }
  const std::vector<discovery_host_t>& hosts() const { return hosts_; }

  // These throw base::invalid_argument_exception_t("index") for an index
  // out of range (for insert: above the count).
  const discovery_host_t& get(std::uint32_t index) const;
  void insert(std::uint32_t index, const discovery_host_t& host);
  void erase(std::uint32_t index);

  // Replaces the first record with the host's client id, or appends; false
  // only when that record already equals the host.
  bool update_or_append(const discovery_host_t& host);
  void append(const discovery_host_t& host);
  // Throws base::invalid_argument_exception_t("other") for the list itself.
  void append_all(const discovery_host_list_t& other);
  // Keeps the capacity.
  void clear() { hosts_.clear(); }

  base::string_t to_string() const;

 private:
  void grow_for(std::size_t wanted, std::size_t start);

  std::vector<discovery_host_t> hosts_;
};

}  // namespace app
