#pragma once
// An open file handed from a client process to the service beside the IPC
// link, so the service never opens a path a client names. The client
// listens on a UNIX-domain socket file among its user's objects, named after
// the IPC prefix and its own pid, before it sends its request; the service
// connects, and each side checks the other's pid with the kernel
// (SO_PEERCRED) before the descriptor passes (SCM_RIGHTS).

#include <cstdint>
#include <functional>
#include <string>

namespace app {

std::string descriptor_handover_name(const std::string& prefix, std::uint32_t client_pid);
// Its socket file among the objects of the client's user; empty when that
// user has none to use.
std::string descriptor_handover_path(const std::string& prefix, std::uint32_t client_pid,
                                     std::uint32_t client_uid);

// The client's side.
class descriptor_offer_t {
 public:
  descriptor_offer_t() = default;
  ~descriptor_offer_t();
  descriptor_offer_t(const descriptor_offer_t&) = delete;
  descriptor_offer_t& operator=(const descriptor_offer_t&) = delete;

  // Before the request goes out; false when the name is taken or the
  // socket cannot be made.
  bool listen(const std::string& prefix, std::uint32_t own_pid);
  // Waits up to `timeout_ms` for the process `service_pid` and hands it
  // `fd` (which stays open here). Connections of other processes are
  // closed unanswered. Blocks the calling thread.
  bool hand_over(int fd, std::uint32_t service_pid, int timeout_ms);
  void close();

 private:
  int listener_ = -1;
  std::string path_;
};

// The service's side: the descriptor that process `client_pid` (of user
// `client_uid`, as the kernel names it) offers, or
// -1 when it offers none in time. `pause(ms)` lets the caller wait its own
// way between tries (a fiber sleeps); false from it gives up. The caller
// owns the descriptor.
int take_offered_descriptor(const std::string& prefix, std::uint32_t client_pid,
                            std::uint32_t client_uid, int timeout_ms,
                            const std::function<bool(int)>& pause);

}  // namespace app
