#pragma once
// How the client's search for a relay is going: phase, the attempt in
// progress, the methods, relays and proxies in play, the result of every
// method tried and the final failure. A plain value; the service sends it
// to its client processes in this wire form.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "net/packets/relay_server.h"

namespace tqnet {

struct connect_state_t {
  enum state_value_t : uint32_t {
    state_idle = 0,
    state_connecting = 1,
    state_waiting = 2,  // between passes
    state_failed = 3,
    state_connected = 4,
  };

  struct method_result_t {
    base::string_t method;
    result_t result;
    bool operator==(const method_result_t&) const = default;
  };

  uint32_t state = state_idle;
  bool proxy_search_pending = false;
  base::string_t stage;  // "dns_resolve", "connect", ... "waiting"
  base::string_t status_text;
  uint32_t passes = 0;
  std::vector<base::string_t> methods;
  std::vector<base::string_t> relays;
  std::vector<server_addr_t> proxies;
  std::vector<method_result_t> method_results;  // one per method, first-attempt order
  result_t result;
  base::string_t current_method;
  base::string_t current_relay;
  server_addr_t current_proxy;
  base::string_t proxy_detail;
  base::string_t tls_info;

  // Every field in order: u32, bool, str, str, u32, u32-counted lists of
  // str, str, server addresses and {str, full result}, full result, str,
  // str, server address, str, str. Reading replaces the lists; a method
  // name read twice keeps one entry with the later result.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);

  // After a first pass (or while waiting between passes) the first proxy
  // login failure or demand among the method results; else tqnet_success.
  result_t proxy_login_result() const;

  bool operator==(const connect_state_t&) const = default;
};

}  // namespace tqnet
