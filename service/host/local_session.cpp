#include "service/host/local_session.h"

#include "channels/recording/screen_recording_service.h"
#include "net/framing/packet_endpoint.h"
#include "protocol/records/session_credential.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_services.h"
#include "service/host/session_host.h"
#include "service/host/session_process.h"

namespace app {

namespace {

constexpr std::uint8_t logon_user = 2;

// The recording service's commands reach the session process through the
// host's fiber, as every other poster's.
class host_capture_t : public i_capture_host_t {
 public:
  explicit host_capture_t(session_host_t& host) : host_(host) {}
  void post_send_packet(const recording_packet_ref_t& packet) override {
    host_.post_send_packet(packet);
  }

 private:
  session_host_t& host_;
};

}  // namespace

// An endpoint that never reads, writes or posts anything.
class no_peer_link_t::idle_endpoint_t : public tqnet::packet_endpoint_t {
 public:
  idle_endpoint_t() : packet_endpoint_t(tqnet::framing_none) {}
  void request_send_notification() override {}
  std::uint32_t write(const void*, std::uint32_t length) override { return length; }
  std::uint32_t read(void*, std::uint32_t) override { return 0; }
};

no_peer_link_t::no_peer_link_t() : endpoint_(std::make_unique<idle_endpoint_t>()) {}

no_peer_link_t::~no_peer_link_t() = default;

const tqnet::packet_endpoint_t* no_peer_link_t::endpoint() const { return endpoint_.get(); }

void run_local_session(session_host_t& host, i_session_process_env_t& env,
                       const local_session_request_t& request, i_recording_sessions_t* recordings,
                       const session_loop_context_t& context) {
  host.set_peer_version(request.peer_version);
  host.peer_capabilities() = request.capabilities;
  host.set_session_uid(static_cast<std::int32_t>(request.uid));
  // Nobody: client id 0, "-" for the names, no picture.
  host.peer_identity() = user_identity_t();

  const bool first_started = new_session_process(host, env, false);
  const bool started = first_started || new_session_process(host, env, false);
  // Only a process that came up at once runs under the unattended profile;
  // a second attempt keeps no credential.
  if (first_started) host.credential() = session_credential_t::named_profile(unattended_profile);
  host.set_control_sent();
  if (!started) {
    host.log().error("No session process for the recording session of user %u", request.uid);
    return;
  }
  host.log().info("The recording session's process runs");
  host.session_timer().start(session_host_t::session_timer_ms);
  if (host.process() != nullptr) {
    host.process()->send(session_credential_packet_t(logon_user, host.session_type(),
                                                     host.credential(), host.switched_in()));
  }
  if (!wait_session_ready(host)) {
    host.log().info("The recording session ended before it was ready");
    return;
  }
  host.stop_timers();
  host.log().info("The recording session of user %u is ready", request.uid);
  host_capture_t capture(host);
  if (recordings != nullptr) recordings->session_started(request.uid, request.mode == 2, capture);
  session_loop_env_t loop;
  loop.provider = host.services().provider();
  loop.peer_identity = host.peer_identity();
  loop.incoming = true;
  loop.uid = request.uid;
  run_session_loop(host, loop, raw_push_t(), context);
  if (recordings != nullptr) recordings->session_ended(request.uid);
  host.log().info("The recording session of user %u is over", request.uid);
}

}  // namespace app
