#pragma once
// The local recording session: a session host without a peer, which the
// screen-recording service asks for. It starts the user's session process,
// logs it on as the user under the unattended profile, and once the
// process is ready hands the host to the screen-recording service and runs
// the session loop as the controlled side.

#include <cstdint>
#include <memory>

#include "fiber/fiber.h"
#include "protocol/records/capabilities.h"
#include "service/host/host_links.h"
#include "service/host/session_loop.h"

namespace app {

class session_host_t;
class i_session_process_env_t;
class i_capture_host_t;

// What the screen-recording service is told of its session.
class i_recording_sessions_t {
 public:
  virtual ~i_recording_sessions_t() = default;
  // The session of `uid` runs with `host`; `terminal`: a terminal user's.
  virtual void session_started(std::uint32_t uid, bool terminal, i_capture_host_t& host) = 0;
  // The host given is gone.
  virtual void session_ended(std::uint32_t uid) = 0;
};

struct local_session_request_t {
  // What the recording service speaks.
  std::uint32_t peer_version = 4;
  // 2: the session of a terminal user, else the console user's.
  std::uint32_t mode = 0;
  capabilities_t capabilities;
  std::uint32_t uid = 0;
};

// The peer link of a session that has no peer: nothing arrives, what is
// pushed is dropped. Made on the run's fiber.
class no_peer_link_t : public i_peer_link_t {
 public:
  no_peer_link_t();
  ~no_peer_link_t() override;
  const void* source() const override { return this; }
  const tqnet::packet_endpoint_t* endpoint() const override;
  void push(const tqnet::packet_ref_t&, std::uint32_t) override {}
  void push_raw(const void*, std::uint32_t, std::uint32_t, std::uint8_t) override {}
  void flush_all() override {}
  void set_rate_limit(std::uint32_t) override {}
  void send_control(std::uint32_t, std::uint32_t) override {}
  const tqnet::peer_info_t& peer_info() const override { return peer_; }
  void add_packet_type(const service_packet_type_t&, bool) override {}

 private:
  class idle_endpoint_t;
  std::unique_ptr<idle_endpoint_t> endpoint_;
  tqnet::peer_info_t peer_;
};

inline constexpr const char* unattended_profile = "_unattended_access";

// The host is bound as kind 5 to a peer link without a peer and to the
// process link of `env`; returns when the session is over.
void run_local_session(session_host_t& host, i_session_process_env_t& env,
                       const local_session_request_t& request, i_recording_sessions_t* recordings,
                       const session_loop_context_t& context = {});

}  // namespace app
