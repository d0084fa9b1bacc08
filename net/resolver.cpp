#include "net/resolver.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/logging/logger.h"
#include "fiber/fiber.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/packets/relay_server.h"
#include "net/socket_address.h"

namespace tqnet {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("resolver");
  return instance;
}

base::ip_address_t address_of(const char* text) {
  base::ip_address_t ip;
  ip.parse(text);
  return ip;
}

std::mutex settings_mutex;
resolver_settings_t& settings_slot() {
  static resolver_settings_t settings = default_resolver_settings();
  return settings;
}

// Picks the fallback entry: consecutive fallbacks go round the table.
std::atomic<std::uint32_t> fallback_counter{0};

// The answer of the "dns" thread.
class resolve_msg_t : public fiber::message_t<resolve_msg_t> {
 public:
  static constexpr const char msg_name[] = "resolve_msg_t";
  FIBER_MSG_FIELDS(result, ipv4, ipv6)
  result_t result;
  base::ip_address_t ipv4;
  base::ip_address_t ipv6{base::ip_address_t::family_v6};
};

// Shared by the waiting fiber and the "dns" thread. The fiber clears the
// target when it stops waiting, so a lookup that outlives the wait (a quit)
// ends on its own and touches neither the fiber nor the scheduler.
struct lookup_slot_t {
  std::mutex mutex;
  fiber::fiber_ref_t target;
  fiber::msg_ref_t reply;
};

result_t lookup_on_thread(system_lookup_t lookup, const base::string_t& host,
                          base::ip_address_t& ipv4, base::ip_address_t& ipv6) {
  return lookup ? lookup(host, ipv4, ipv6) : run_getaddrinfo(host, ipv4, ipv6);
}

}  // namespace

resolver_settings_t default_resolver_settings() {
  resolver_settings_t settings;
  settings.fallback_dns_servers = {
      {address_of("8.8.8.8"), address_of("2001:4860:4860::8888"), 53},
      {address_of("1.1.1.1"), address_of("2606:4700:4700::1111"), 53},
      {address_of("9.9.9.9"), address_of("2620:fe::fe"), 53},
  };
  return settings;
}

void set_resolver_settings(const resolver_settings_t& settings) {
  std::lock_guard<std::mutex> lock(settings_mutex);
  settings_slot() = settings;
}

resolver_settings_t resolver_settings() {
  std::lock_guard<std::mutex> lock(settings_mutex);
  return settings_slot();
}

result_t run_getaddrinfo(const base::string_t& host, base::ip_address_t& ipv4,
                         base::ip_address_t& ipv6) {
  ipv4 = base::ip_address_t(base::ip_address_t::family_v4);
  ipv6 = base::ip_address_t(base::ip_address_t::family_v6);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int error = ::getaddrinfo(host.c_str(), "80", &hints, &list);
  if (error != 0) {
    // glibc's EAI codes are negative: the resolver category carries them
    // made positive; EAI_SYSTEM means errno holds the cause.
    const result_t result = error == EAI_SYSTEM
                                ? result_t::from_errno(errno)
                                : result_t::from_resolver_code(static_cast<std::uint32_t>(-error));
    logger().error("system resolver failed for %s: %d (%s)", host.c_str(), error,
                   ::gai_strerror(error));
    return result;
  }
  for (addrinfo* entry = list; entry; entry = entry->ai_next) {
    base::ip_address_t ip;
    std::uint16_t port = 0;
    sockaddr_storage address{};
    if (!entry->ai_addr || entry->ai_addrlen > sizeof address) continue;
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    if (!from_socket_address(address, entry->ai_addrlen, ip, port)) continue;
    (ip.is_v6() ? ipv6 : ipv4) = ip;
  }
  ::freeaddrinfo(list);
  if (!ipv4.is_set() && !ipv6.is_set()) return result_t::from_tqnet_code(tqnet_no_dns_entry);
  return result_t::from_result_code(result_success);
}

namespace {

// Lookups wait in one queue for a small set of "dns" threads, so a burst of
// connects (or a resolver that hangs) cannot make threads without bound.
// A thread ends when the queue is empty.
constexpr std::uint32_t max_lookup_threads = 4;

struct lookup_job_t {
  std::shared_ptr<lookup_slot_t> slot;
  base::string_t host;
  system_lookup_t lookup;
};

struct lookup_pool_t {
  std::mutex mutex;
  std::deque<lookup_job_t> jobs;
  std::uint32_t threads = 0;
};

lookup_pool_t& lookup_pool() {
  static lookup_pool_t* pool = new lookup_pool_t;  // outlives detached threads
  return *pool;
}

void serve_lookups() {
  ::pthread_setname_np(::pthread_self(), "dns");
  lookup_pool_t& pool = lookup_pool();
  for (;;) {
    lookup_job_t job;
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (pool.jobs.empty()) {
        --pool.threads;
        return;
      }
      job = std::move(pool.jobs.front());
      pool.jobs.pop_front();
    }
    {
      // A waiter that gave up already needs no answer.
      std::lock_guard<std::mutex> lock(job.slot->mutex);
      if (!job.slot->target) continue;
    }
    auto* reply = new resolve_msg_t;
    reply->result = lookup_on_thread(job.lookup, job.host, reply->ipv4, reply->ipv6);
    fiber::msg_ref_t message(reply);
    std::lock_guard<std::mutex> lock(job.slot->mutex);
    if (job.slot->target) fiber::post(job.slot->target.get(), message);
  }
}

// False when no thread could be made and none serves the queue.
bool queue_lookup(lookup_job_t job) {
  lookup_pool_t& pool = lookup_pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.jobs.push_back(std::move(job));
  if (pool.threads >= max_lookup_threads) return true;
  try {
    std::thread(serve_lookups).detach();
    ++pool.threads;
  } catch (const std::system_error& error) {
    logger().error("no dns thread: %s", error.what());
    if (pool.threads == 0) {
      pool.jobs.pop_back();
      return false;
    }
  }
  return true;
}

}  // namespace

std::uint32_t lookup_threads_now() {
  lookup_pool_t& pool = lookup_pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.threads;
}

result_t resolve_host(const base::string_t& host, base::ip_address_t& ipv4,
                      base::ip_address_t& ipv6, base::deadline_t deadline) {
  ipv4 = base::ip_address_t(base::ip_address_t::family_v4);
  ipv6 = base::ip_address_t(base::ip_address_t::family_v6);
  const resolver_settings_t settings = resolver_settings();
  fiber::fiber_t* self = fiber::current();
  if (!self) logger().explode("resolve_host outside a fiber");
  const result_t timeout = result_t::from_result_code(result_timeout);

  auto slot = std::make_shared<lookup_slot_t>();
  slot->target = fiber::fiber_ref_t(self);
  const bool started = queue_lookup({slot, host, settings.lookup});

  result_t system_result = result_t::from_result_code(result_quit);
  if (!started) system_result = result_t::from_errno(EAGAIN);
  if (started) {
    fiber::timer_t timer;
    deadline.start_timer(timer);
    const fiber::wait_end_t end = fiber::wait_for(
        [&](const fiber::msg_ref_t& msg) {
          auto* answer = fiber::msg_cast<resolve_msg_t>(msg);
          if (!answer) return fiber::step_t::set_aside;
          system_result = answer->result;
          ipv4 = answer->ipv4;
          ipv6 = answer->ipv6;
          return fiber::step_t::done;
        },
        &timer);
    if (end == fiber::wait_end_t::timeout) system_result = timeout;
  }
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->target.reset();
  }
  if (system_result == result_t::from_result_code(result_quit) || system_result == timeout)
    return system_result;
  if (ipv4.is_set() || ipv6.is_set()) return result_t::from_result_code(result_success);

  if (settings.fallback_dns_servers.empty()) return result_t::from_tqnet_code(tqnet_no_dns_entry);
  const dns_server_t& server = settings.fallback_dns_servers[fallback_counter.fetch_add(1) %
                                                             settings.fallback_dns_servers.size()];
  ipv4 = base::ip_address_t(base::ip_address_t::family_v4);
  ipv6 = base::ip_address_t(base::ip_address_t::family_v6);
  // Each query gets what the caller's deadline leaves, at most its own time-out.
  auto budget = [&]() -> std::uint32_t {
    if (deadline.unlimited()) return settings.fallback_timeout_ms;
    return std::min(settings.fallback_timeout_ms, deadline.time_left_ms());
  };
  // A malformed answer may have stored a record before the fault: nothing
  // of a fallback that broke off that way is kept.
  const auto query = [&](bool aaaa) {
    const result_t result = dns_query(host, ipv4, ipv6, server, aaaa, budget());
    if (result == result_t::from_result_code(result_protocol_error)) {
      ipv4 = base::ip_address_t(base::ip_address_t::family_v4);
      ipv6 = base::ip_address_t(base::ip_address_t::family_v6);
    }
    return result;
  };
  result_t fallback = timeout;
  if (budget() != 0) fallback = query(false);
  // Nothing learnt about the name (no entry, or a truncated answer without
  // records): the AAAA query may still find one.
  if (result_is_success(fallback) || fallback == result_t::from_tqnet_code(tqnet_no_dns_entry) ||
      fallback == result_t::from_result_code(result_limit_exceeded))
    fallback = budget() != 0 ? query(true) : timeout;
  // A quit is not a missing entry.
  if (fallback == result_t::from_result_code(result_quit)) return fallback;
  if (!ipv4.is_set() && !ipv6.is_set()) {
    logger().error("no address for %s: system resolver %s, fallback %s", host.c_str(),
                   result_to_string(system_result).c_str(), result_to_string(fallback).c_str());
    if (fallback == timeout && deadline.passed()) return timeout;
    return result_t::from_tqnet_code(tqnet_no_dns_entry);
  }
  return result_t::from_result_code(result_success);
}

result_t resolve_relay_server(relay_server_t& server, base::deadline_t deadline) {
  if (server.host.empty()) return result_t::from_result_code(result_invalid_state);
  base::ip_address_t v4;
  base::ip_address_t v6(base::ip_address_t::family_v6);
  const result_t result = resolve_host(server.host, v4, v6, deadline);
  if (!result_is_success(result)) return result;
  const bool have_v4 = v4.is_v4() && v4.is_set();
  const bool have_v6 = v6.is_v6() && v6.is_set();
  if (!have_v4 && !have_v6) return result_t::from_tqnet_code(tqnet_no_dns_entry);
  server.ipv4 = have_v4 ? base::ipv4_address_t(v4.v4()) : base::ipv4_address_t();
  server.ipv6 = have_v6 ? base::ipv6_address_t(v6.v6()) : base::ipv6_address_t();
  return result_t::from_result_code(result_success);
}

}  // namespace tqnet
