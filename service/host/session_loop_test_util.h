#pragma once
// One session loop over scripted links, for the loop's tests.

#include <cstdint>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "service/host/scripted_links_test_util.h"
#include "service/host/session_host.h"
#include "service/host/session_loop.h"

namespace app::test {

inline void quit() { fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t())); }

class end_mark_t : public fiber::message_t<end_mark_t> {
 public:
  static constexpr const char msg_name[] = "end_mark_t";
};

// `script` sets the links up before the loop starts and decides when it
// quits.
struct scripted_loop_t {
  fake_services_t services;
  fake_steps_t steps;
  scripted_peer_t peer;
  scripted_process_t process;
  session_loop_context_t context;
  std::uint32_t session_type = 0;
  // What the loop's environment starts with (the user is 1000).
  session_loop_env_t env;
  std::vector<std::vector<std::uint8_t>> raw;
  bool ended_by_itself = false;

  scripted_loop_t() {
    env.incoming = true;
    env.uid = 1000;
  }

  // On a fiber: the links are network objects.
  template <class F>
  void run(F script) {
    {
      host_request_t request;
      request.session_type = session_type;
      session_host_t host(services, steps, request);
      host.bind(session_kind_incoming, &peer, &process);
      host.set_session_uid(1000);
      script(host);
      run_session_loop(
          host, env,
          [this](const void* bytes, std::uint32_t n, std::uint32_t, std::uint8_t) {
            const auto* at = static_cast<const std::uint8_t*>(bytes);
            raw.emplace_back(at, at + n);
          },
          context);
      // Whatever is left: a quit the loop did not take means it ended itself.
      ended_by_itself = false;
      fiber::post(fiber::current(), fiber::msg_ref_t(new end_mark_t()));
      for (int i = 0; i < 50; ++i) {
        const fiber::msg_ref_t msg = fiber::receive(false);
        if (!msg || fiber::msg_cast<end_mark_t>(msg)) break;
        if (fiber::msg_cast<fiber::quit_msg_t>(msg)) ended_by_itself = true;
      }
    }
  }
  const fake_services_t::to_process_t* sent_to_processes(std::uint8_t id) const {
    for (const auto& sent : services.to_processes)
      if (sent.packet.id() == id) return &sent;
    return nullptr;
  }
};

}  // namespace app::test
