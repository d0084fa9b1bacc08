#pragma once
// Relay groups: a named relay service and the addresses it is reached at,
// from settings ("name#host:443,10.0.0.1$n;..."), relay refusals and peer
// records. Parsing is lenient: bad parts are logged and skipped.

#include <cstdint>
#include <vector>

#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/packets/relay_server.h"

namespace tqnet {

struct relay_address_t {
  static constexpr uint32_t flag_n = 1;  // "$n"; carried, not acted on

  uint32_t flags = 0;
  net_address_t address;  // a host name or an IP address, up to 8 ports

  // "address[$letters]"; an address without ports gets 443, 80 and 6568.
  bool parse(const base::string_t& text);
  base::string_t to_string() const;

  // u32 flags, str8 host text, u8 port count, u16 per port. Read back as a
  // host-name address whatever the text holds.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);
};

struct relay_group_t {
  base::string_t name;
  std::vector<relay_address_t> addresses;

  // "[name#]address(,address)*"; true when an address remained.
  bool parse(const base::string_t& text);
  base::string_t to_string() const;

  // str8 name, u8 address count, the addresses.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);

  // The server the connection methods use; true when it has a host name or
  // an address. Later addresses overwrite what earlier ones set.
  bool to_server(relay_server_t& out) const;
};

using relay_group_list_t = std::vector<relay_group_t>;

// Groups separated by ";"; true when at least one group remained.
bool parse_relay_group_list(const base::string_t& text, relay_group_list_t& out);
// u8 group count, the groups.
void read_relay_group_list(base::prot::data_reader_t& reader, relay_group_list_t& out);

}  // namespace tqnet
