#pragma once
// How many tunnel connections may be open at once, for one session and for
// the whole service: each connection holds a slot of both while its fiber
// lives, and one beyond either bound is refused.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace app {

inline constexpr std::uint32_t tunnel_session_connections = 256;
// Ports one side listens on for a session: on the controlled side the peer
// names them, and each is a descriptor of the service.
inline constexpr std::uint32_t tunnel_listen_ports = 64;
inline constexpr std::uint32_t tunnel_service_connections = 1024;

class tunnel_budget_t {
 public:
  explicit tunnel_budget_t(std::uint32_t limit) : limit_(limit) {}
  tunnel_budget_t(const tunnel_budget_t&) = delete;
  tunnel_budget_t& operator=(const tunnel_budget_t&) = delete;

  bool take() {
    std::uint32_t now = open_.load();
    do {
      if (now >= limit_) return false;
    } while (!open_.compare_exchange_weak(now, now + 1));
    return true;
  }
  void give_back() { open_.fetch_sub(1); }
  std::uint32_t open() const { return open_.load(); }
  std::uint32_t limit() const { return limit_; }

 private:
  const std::uint32_t limit_;
  std::atomic<std::uint32_t> open_{0};
};

// One connection's slot of its session's budget and, when there is one,
// the service's; given back when the last copy goes.
class tunnel_slot_t {
 public:
  // Null when either budget is spent (`service` may be null).
  // The service's budget outlives every session.
  static std::shared_ptr<tunnel_slot_t> take(const std::shared_ptr<tunnel_budget_t>& session,
                                             tunnel_budget_t* service) {
    if (!session->take()) return nullptr;
    if (service != nullptr && !service->take()) {
      session->give_back();
      return nullptr;
    }
    return std::shared_ptr<tunnel_slot_t>(new tunnel_slot_t(session, service));
  }
  ~tunnel_slot_t() {
    session_->give_back();
    if (service_ != nullptr) service_->give_back();
  }
  tunnel_slot_t(const tunnel_slot_t&) = delete;
  tunnel_slot_t& operator=(const tunnel_slot_t&) = delete;

 private:
  tunnel_slot_t(std::shared_ptr<tunnel_budget_t> session, tunnel_budget_t* service)
      : session_(std::move(session)), service_(service) {}
  std::shared_ptr<tunnel_budget_t> session_;
  tunnel_budget_t* service_;
};

}  // namespace app
