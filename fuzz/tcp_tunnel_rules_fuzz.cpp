// A peer's stored tunnel rules and the rules packet's port map. A rule list
// as read from user.conf, saved and read again, saves to the same text, and
// every rule its map takes has a usable listening port. A port map that was
// read, written and read back equals what was read first.
//
// Input: one byte for the form, then the bytes.
//   0: the bytes are the stored forward rule list of a peer
//   1: the bytes are the rules packet's port map, big-endian

#include <initializer_list>
#include <memory>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "fuzz/fuzz_check.h"
#include "netservices/tunnel/tcp_tunnel_rules.h"

namespace {

constexpr const char* id_key = "tq.session.tcp_tunneling.fwd.local.5";

base::string_t saved_text(config::config_provider_t& provider) {
  const app::tcp_tunnel_rules_t rules(provider, 0, 5, "");
  for (const app::tcp_tunnel_rule_t& rule : rules.rules()) {
    FUZZ_CHECK(!rule.is_valid() || rule.listen_port() != 0);
  }
  const app::tcp_tunnel_rules_t backward(provider, 1, 5, "");
  const app::tcp_tunnel_map_t map = app::make_tcp_tunnel_map(rules, backward);
  FUZZ_CHECK(map.forward.size() <= rules.rule_count());
  rules.save(provider);
  base::string_t text;
  FUZZ_CHECK(provider.get_at(config::config_location_user, id_key, text));
  return text;
}

void rule_list(const uint8_t* data, size_t size) {
  config::config_provider_t provider;
  provider.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  provider.set(config::config_location_user, id_key, fuzz::text_of(data, size));
  const base::string_t first = saved_text(provider);
  FUZZ_CHECK(saved_text(provider) == first);
}

void port_map(const uint8_t* data, size_t size) {
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  app::tcp_tunnel_map_t map;
  if (!map.read(reader)) return;
  base::byte_buffer_t bytes;
  base::prot::data_writer_be_t writer(bytes);
  map.write(writer);
  base::prot::data_reader_be_t again(bytes);
  app::tcp_tunnel_map_t back;
  FUZZ_CHECK(back.read(again));
  // A host that ends in a NUL byte loses it on reading (the text type drops
  // a trailing NUL), so such maps are not compared.
  for (const app::tunnel_port_map_t* table : {&map.forward, &map.backward}) {
    for (const app::tunnel_port_map_t::entry_t& entry : *table) {
      const base::string_t& host = entry.destination.host;
      if (host.length() != 0 && host.c_str()[host.length() - 1] == '\0') return;
    }
  }
  FUZZ_CHECK(!back.differs(map));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz::max_input) return 0;
  if (data[0] % 2 == 0) {
    rule_list(data + 1, size - 1);
  } else {
    port_map(data + 1, size - 1);
  }
  return 0;
}
