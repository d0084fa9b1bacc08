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

#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "fiber/fiber.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/dns_message.h"
#include "net/packets/relay_server.h"
#include "net/socket_address.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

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

// The query again over TCP, as resolvers do when the UDP answer was cut
// short: each message behind a big-endian u16 length (RFC 7766). The
// answer is read whole (at most 65535 bytes) and must carry the query's id.
result_t dns_query_tcp(const base::byte_buffer_t& query, std::uint16_t id,
                       const net_address_t& server, base::ip_address_t& target,
                       base::deadline_t deadline) {
  tcp_socket_ref_t socket(new tcp_socket_t);
  result_t result = socket->connect_address(server.to_ip_address(), server.first_port(), deadline);
  if (!result_is_success(result)) return result;
  const std::uint32_t size = query.size();
  std::vector<std::uint8_t> message(2 + size);
  message[0] = static_cast<std::uint8_t>(size >> 8);
  message[1] = static_cast<std::uint8_t>(size);
  query.peek_copy(message.data() + 2, size);
  const auto left = [&] { return std::max<std::uint32_t>(1, deadline.time_left_ms()); };
  result = socket->write_all(message.data(), static_cast<std::uint32_t>(message.size()), left());
  if (!result_is_success(result)) return result;
  std::uint8_t length[2];
  result = socket->read_all(length, 2, left());
  if (!result_is_success(result)) return result;
  const std::uint32_t answer_size = std::uint32_t{length[0]} << 8 | length[1];
  std::vector<std::uint8_t> answer(answer_size);
  if (answer_size != 0) {
    result = socket->read_all(answer.data(), answer_size, left());
    if (!result_is_success(result)) return result;
  }
  std::uint16_t answer_id = 0;
  if (!dns_answer_id(answer.data(), answer_size, answer_id) || answer_id != id)
    return result_t::from_result_code(result_protocol_error);
  base::ip_address_t found = target;
  result = parse_dns_answer(answer.data(), answer_size, query, found);
  target = found;
  return result;
}

}  // namespace

result_t dns_query(const base::string_t& host, base::ip_address_t& ipv4, base::ip_address_t& ipv6,
                   const dns_server_t& server, bool aaaa, std::uint32_t timeout_ms) {
  const base::deadline_t deadline = base::deadline_t::starting_now(std::max(timeout_ms, 1u));
  base::byte_buffer_t query;
  std::uint16_t id = 0;
  try {
    id = static_cast<std::uint16_t>(base::random_u64());
  } catch (const base::exception_t& error) {
    logger().error("no random query id: %s", error.what());
    return result_t::from_result_code(result_aborted);
  }
  result_t result = build_dns_query(host, id, aaaa, query);
  if (!result_is_success(result)) return result;

  // A socket opens for the family of its first address: the IPv6 server
  // gets a socket of its own when the IPv4 one could not be reached.
  const std::uint32_t size = query.size();
  std::unique_ptr<udp_socket_t> socket;
  net_address_t sent_to;
  bool sent = false;
  for (const base::ip_address_t* address : {&server.ipv4, &server.ipv6}) {
    if (sent || !address->is_set()) continue;
    socket = std::make_unique<udp_socket_t>();
    socket->set_logging(false);
    sent_to = net_address_t(*address, server.port);
    sent = socket->send_to(sent_to, query.peek(size), size);
  }
  if (!sent) {
    logger().error("fallback DNS query for %s not sent", host.c_str());
    return result_t::from_result_code(result_aborted);
  }

  fiber::timer_t timer;
  timer.start(timeout_ms);
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (auto* error = fiber::msg_match<udp_socket_t::error_msg_t>(socket.get(), msg)) {
          result = error->result;
          return fiber::step_t::done;
        }
        if (auto* data = fiber::msg_match<udp_socket_t::data_msg_t>(socket.get(), msg)) {
          // Only the queried server's address and port may answer, and only
          // with our id: anything else is dropped and the wait goes on, so a
          // stray or forged datagram cannot end the lookup (RFC 5452).
          std::uint16_t answer_id = 0;
          if (data->from.to_ip_address() != sent_to.to_ip_address() ||
              data->from.first_port() != server.port ||
              !dns_answer_id(data->data.data(), data->data.size(), answer_id) || answer_id != id)
            return fiber::step_t::handled;
          base::ip_address_t& target = aaaa ? ipv6 : ipv4;
          base::ip_address_t found = target;
          result = parse_dns_answer(data->data.data(), data->data.size(), query, found);
          target = found;
          return fiber::step_t::done;
        }
        return fiber::step_t::set_aside;
      },
      &timer);
  if (end == fiber::wait_end_t::timeout) return result_t::from_result_code(result_timeout);
  if (end == fiber::wait_end_t::quit) return result_t::from_result_code(result_quit);
  // Cut short without a whole record: the answer comes over TCP.
  if (result == result_t::from_result_code(result_limit_exceeded)) {
    socket.reset();
    if (deadline.passed()) return result_t::from_result_code(result_timeout);
    const result_t over_tcp = dns_query_tcp(query, id, sent_to, aaaa ? ipv6 : ipv4, deadline);
    if (!result_is_success(over_tcp))
      logger().warning("DNS query for %s over TCP: %s", host.c_str(),
                       result_to_string(over_tcp).c_str());
    return over_tcp;
  }
  return result;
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
