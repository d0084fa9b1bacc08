#pragma once
// Host names to one IPv4 and one IPv6 address, for the code that opens TCP
// connections. The system resolver runs on a shared "dns" thread so the
// scheduler never blocks; when it finds nothing, one of three fallback DNS
// servers is asked directly over UDP (the table rotates on every use).

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "net/dns_query.h"

namespace tqnet {

struct relay_server_t;

// The blocking system lookup: the last IPv4 and the last IPv6 address of
// the answer. Runs on the "dns" thread.
using system_lookup_t = result_t (*)(const base::string_t& host, base::ip_address_t& ipv4,
                                     base::ip_address_t& ipv6);

struct resolver_settings_t {
  // Asked in turn, one entry per fallback; three public services unless set.
  std::vector<dns_server_t> fallback_dns_servers;
  // getaddrinfo unless set.
  system_lookup_t lookup = nullptr;
  std::uint32_t fallback_timeout_ms = 2000;
};

resolver_settings_t default_resolver_settings();
// Process-wide; taken by each resolution as it starts (configuration, tests).
void set_resolver_settings(const resolver_settings_t& settings);
resolver_settings_t resolver_settings();

// On a fiber. result_success when an address was found (the other output
// may be zero), result_quit when asked to quit meanwhile, result_timeout
// when `deadline` passed first (it bounds the whole lookup, fallback
// included), tqnet_no_dns_entry when neither the system nor the fallback
// found one. Other messages that arrive meanwhile are kept and re-posted in
// order. System lookups run on at most four "dns" threads shared by all.
result_t resolve_host(const base::string_t& host, base::ip_address_t& ipv4,
                      base::ip_address_t& ipv6, base::deadline_t deadline = base::deadline_t());
// On a fiber: replaces both addresses of `server` by what its host name
// resolves to. result_invalid_state without a host name; tqnet_no_dns_entry
// when it resolves to nothing; a resolver failure unchanged (result_timeout
// once `deadline` has passed). The addresses stay as they were on failure.
result_t resolve_relay_server(relay_server_t& server,
                              base::deadline_t deadline = base::deadline_t());
// The "dns" threads alive now (for tests).
std::uint32_t lookup_threads_now();

// getaddrinfo (any family, stream, TCP). Its errors are resolver results
// (category 7, the EAI code made positive); EAI_SYSTEM gives the errno.
result_t run_getaddrinfo(const base::string_t& host, base::ip_address_t& ipv4,
                         base::ip_address_t& ipv6);

}  // namespace tqnet
