#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error/result_codes.h"
#include "channels/recording/player_messages.h"
#include "channels/recording/session_player.h"
#include "fiber/core_msgs.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "service/host/playback_control.h"
#include "service/host/session_host.h"

namespace app {

namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;
using error_msg_t = tqnet::nyx_socket_t::error_msg_t;
using timer_expired_t = fiber::timer_t::expired_t;

// A handed-over descriptor must be a regular file this side can read.
bool readable_regular_file(int fd) {
  struct stat facts {};
  if (fd < 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

void stop_player(session_player_t& player) {
  // The player's fibers end on a quit; its destructor joins them.
  for (fiber::fiber_t* fiber : {player.player_fiber(), player.reader_fiber()}) {
    if (fiber != nullptr) fiber::post(fiber, fiber::msg_ref_t(new fiber::quit_msg_t()));
  }
}

}  // namespace

void session_host_t::run_playback(i_process_link_t* process, int descriptor,
                                  const base::string_t& name) {
  kind_ = session_kind_playback;
  session_timer_.stop();
  dialogue_timer_.stop();
  two_factor_timer_.stop();
  log_.info("Playback of %s", name.c_str());
  bind(session_kind_playback, nullptr, process);
  register_packet_types(false);
  log_.info("Waiting for the frontend's player window");
  session_timer_.start(session_timer_ms);
  frontend_ready_t ready;
  if (!wait_frontend_ready(ready)) {
    if (descriptor >= 0) ::close(descriptor);
    return;
  }
  session_timer_.stop();
  log_.info("The frontend is ready; the playback starts");
  play_file(descriptor, name);
  log_.info("The playback of %s ended", name.c_str());
}

void session_host_t::play_file(int descriptor, const base::string_t& name) {
  if (fiber_ != nullptr) pending_messages_.post_all(fiber_);
  session_player_t player;
  std::int32_t opened = recording_reader_t::open_missing;
  if (readable_regular_file(descriptor)) {
    opened = player.open_descriptor(descriptor, name);
  } else if (descriptor >= 0) {
    ::close(descriptor);
  }
  if (opened != recording_reader_t::open_ready) {
    to_process(
        session_result_packet_t(result_t::from_desk_rt_code(playback_open_failure_reason(opened))));
    log_.error("The recording %s does not open: %d", name.c_str(), opened);
    return;
  }
  session_player_controls_t controls(player);
  player.start();
  const void* process = process_ ? process_->source() : nullptr;
  const tqnet::packet_endpoint_t* process_end = process_ ? process_->endpoint() : nullptr;
  for (bool playing = true; playing;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) break;
    if (auto* inject = fiber::msg_cast<inject_msg_t>(msg)) {
      channel_envelope_packet_t envelope;
      if (inject->packet.is_valid() && inject->packet.size() != 0) {
        envelope.payload.append(inject->packet.data(), inject->packet.size());
      }
      to_process(envelope);
    } else if (auto* time = fiber::msg_cast<inject_time_msg_t>(msg)) {
      playback_control_packet_t report(playback_control_packet_t::kind_message_value);
      report.value64 = time->position_ms;
      to_process(report);
    } else if (auto* status = fiber::msg_cast<inject_status_msg_t>(msg)) {
      if (status->status == 0) {
        to_process(session_result_packet_t(result_t::from_desk_rt_code(playback_file_damaged)));
        log_.info("The recording %s is damaged", name.c_str());
        playing = false;
      } else if (status->status == 1) {
        // The viewer takes this report's time as the recording's length
        // (its bar's end and what a seek's fraction is of), not as the
        // position, which the time reports carry.
        to_process(playback_state_report(player.duration(), player.speed(), player.paused()));
      }
    } else if (auto* seek = fiber::msg_cast<inject_seek_status_t>(msg)) {
      playback_control_packet_t report(playback_control_packet_t::kind_message_flag_value);
      report.flag = seek->seeking;
      report.value64 = seek->target_ms;
      to_process(report);
    } else if (fiber::msg_cast<get_renderer_state_msg_t>(msg)) {
      to_process(playback_control_packet_t(playback_control_packet_t::kind_message));
    } else if (auto control = tqnet::packet_from<playback_control_packet_t>(msg, process)) {
      apply_playback_control(*control, controls);
    } else if (fiber::msg_cast<fiber::quit_msg_t>(msg)) {
      log_.info("Quit requested; the playback ends");
      playing = false;
    } else if (fiber::msg_match<timer_expired_t>(&session_timer_, msg)) {
      log_.error("The frontend did not answer in time");
      playing = false;
    } else if (auto* closed = tqnet::endpoint_event<close_msg_t>(process_end, msg)) {
      const bool unexpected = closed->reason == result_t::from_desk_rt_code(desk_rt_ipc_error);
      log_.info("The frontend closed the playback %s", unexpected ? "unexpectedly" : "normally");
      playing = false;
    } else if (auto* failed = tqnet::endpoint_event<error_msg_t>(process_end, msg)) {
      log_.error("The frontend's link failed: %s", result_to_string(failed->result).c_str());
      playing = false;
    } else if (auto ended = tqnet::packet_from<session_result_packet_t>(msg, process)) {
      log_.info("The frontend ended the playback: %s", result_to_string(ended->result).c_str());
      playing = false;
    } else {
      log_.info("Not handled in a playback: %s", msg->name().c_str());
    }
  }
  stop_player(player);
}

}  // namespace app
