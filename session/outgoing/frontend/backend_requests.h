#pragma once
// The frontend's answers to the service's backend requests:
// the user's backend, found or started; whether a session window is open;
// this process; and the accept endpoint, opened before the answer.

#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "base/process/process.h"
#include "protocol/service/service_packets.h"

namespace app {

class frontend_t;

class backend_requests_t {
 public:
  struct hooks_t {
    // Starts "<this program> --backend"; its pid, or 0.
    std::function<std::uint32_t()> spawn_backend;
    // Whether the frontend keeps an outgoing session.
    std::function<bool()> has_sessions;
    // Turns the accept endpoint on; `open` then opens it on the control thread.
    std::function<void()> want_accept;
    std::function<void()> open_accept;
  };

  backend_requests_t(frontend_t& frontend, const base::upid_t& self, hooks_t hooks);

  // Any thread: one request answered on the service's link.
  void answer(const backend_process_packet_t& request);
  // The backend the last find request found or started.
  const base::upid_t& backend() const { return backend_; }

 private:
  base::upid_t find_or_start_backend(std::uint32_t user);

  frontend_t& frontend_;
  const base::upid_t self_;
  hooks_t hooks_;
  base::logger_t logger_;
  base::upid_t backend_;
};

}  // namespace app
