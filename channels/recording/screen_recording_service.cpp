#include "channels/recording/screen_recording_service.h"

#include <algorithm>

#include "app/ipc/ipc_role.h"
#include "base/error/result.h"
#include "fiber/msg.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/session/setup_packets.h"

namespace app {

namespace {

recording_packet_ref_t command_for(std::uint8_t kind, std::uint32_t user) {
  auto* packet = new screen_recording_packet_t(kind);
  packet->user = user;
  return recording_packet_ref_t(packet);
}

}  // namespace

screen_recording_service_t::screen_recording_service_t(i_recording_processes_t* processes)
    : network_service_t(true, "screen_recording_service", true),
      logger_("screen_recording_service"),
      processes_(processes) {}

screen_recording_service_t::~screen_recording_service_t() = default;

bool screen_recording_service_t::is_console_user(std::uint32_t user) const {
  return std::find(console_users_.begin(), console_users_.end(), user) != console_users_.end();
}

screen_recording_record_t& screen_recording_service_t::record_for(std::uint32_t user) {
  if (is_console_user(user)) return console_record_;
  return records_[user];
}

std::int32_t screen_recording_service_t::client_count(std::uint32_t user) const {
  const auto found = client_counts_.find(user);
  return found == client_counts_.end() ? 0 : found->second;
}

bool screen_recording_service_t::handle_request(const screen_recording_packet_t& request,
                                                std::uint32_t link_uid) {
  const std::uint32_t user = request.user;
  if (user != link_uid) {
    logger_.error("request %u for user %u from a process of user %u refused", request.command, user,
                  link_uid);
    return false;
  }
  bool started = false;
  switch (request.command) {
    case kind_notice: {
      processes_->send_to_processes(ipc_role_control, user,
                                    recording_packet_ref_t(new screen_recording_packet_t(request)));
      return false;
    }
    case kind_start:
      started = start_recording(request);
      break;
    case kind_stop:
      stop_recording(user);
      break;
    case kind_pause:
      pause_recording(user);
      break;
    case kind_resume:
      resume_recording(user);
      break;
    case kind_set_area: {
      screen_recording_record_t& record = record_for(user);
      record.area_value1 = request.number;
      record.area_mode = request.option;
      record.area_rect = request.first_rect;
      record.area_value2 = request.item;
      send_area(user);
      break;
    }
    case kind_capture: {
      screen_recording_record_t& record = record_for(user);
      if (record.host) {
        send_to_host(user, record, recording_packet_ref_t(new screen_recording_packet_t(request)));
      }
      return false;
    }
    case kind_register:
      register_client(user, request.flag, request.process);
      break;
    case screen_recording_packet_t::kind_recording_audio_on:
    case screen_recording_packet_t::kind_recording_audio_off:
      record_for(user).audio_on =
          request.command == screen_recording_packet_t::kind_recording_audio_on;
      send_audio_state(user);
      break;
    case screen_recording_packet_t::kind_microphone_on:
    case screen_recording_packet_t::kind_microphone_off:
      record_for(user).microphone_on =
          request.command == screen_recording_packet_t::kind_microphone_on;
      send_audio_state(user);
      break;
    default:
      logger_.error("unknown request kind %u", request.command);
      break;
  }
  report_state(user, false);
  return started;
}

bool screen_recording_service_t::start_recording(const screen_recording_packet_t& request) {
  const std::uint32_t user = request.user;
  screen_recording_record_t& record = record_for(user);
  if (record.writer) {
    logger_.error("user %u already records", user);
    return false;
  }
  logger_.info("recording the screen of user %u", user);
  record.user_id = static_cast<std::int32_t>(user);
  record.directory = request.text_c;
  const recording_identity_t identity{request.text_a, request.value};
  recording_owner_t owner;
  owner.uid = user;
  record.writer = std::make_unique<session_recording_writer_t>(
      true, false,
      session_recording_writer_t::names_t{request.text_c, request.text_b, identity, identity},
      nullptr, nullptr, owner);
  record.writer->rearm();
  permission_state_t permission;
  permission.set_allowed(true);
  permission.enable();
  permission.set_supported(true);
  record.writer->enable(permission);
  record.paused = false;
  start_timer_if_wanted();
  return true;
}

void screen_recording_service_t::stop_recording(std::uint32_t user) {
  screen_recording_record_t& record = record_for(user);
  if (!record.writer) {
    logger_.warning("user %u records nothing to stop", user);
    return;
  }
  logger_.info("screen recording of user %u stops", user);
  record.paused = false;
  record.writer->finish();
  record.writer.reset();
  record.user_id = -1;
  record.directory = base::string_t();
  if (record.host) {
    record.host->post_send_packet(recording_packet_ref_t(
        new session_result_packet_t(result_t::from_desk_rt_code(desk_rt_quit))));
    record.host = nullptr;
  }
}

void screen_recording_service_t::pause_recording(std::uint32_t user) {
  screen_recording_record_t& record = record_for(user);
  if (!record.host || !record.writer) {
    logger_.error("user %u: nothing to pause", user);
    return;
  }
  record.paused = true;
  send_to_host(user, record, command_for(kind_pause, user));
  record.writer->freeze_clock();
}

void screen_recording_service_t::resume_recording(std::uint32_t user) {
  screen_recording_record_t& record = record_for(user);
  if (!record.host || !record.writer) {
    logger_.error("user %u: nothing to resume", user);
    return;
  }
  record.paused = false;
  record.writer->resume_clock();
  send_area(user);
  send_capture_option(user, 1);
  send_audio_state(user);
  start_timer_if_wanted();
}

void screen_recording_service_t::send_area(std::uint32_t user) {
  screen_recording_record_t& record = record_for(user);
  if (!record.writer || !record.host) return;
  auto* area = new screen_recording_packet_t(kind_area);
  area->user = user;
  area->number = record.area_value1;
  area->option = record.area_mode;
  area->first_rect = record.area_rect;
  area->item = record.area_value2;
  send_to_host(user, record, recording_packet_ref_t(area));
}

void screen_recording_service_t::send_capture_option(std::uint32_t user, std::int32_t value) {
  screen_recording_record_t& record = record_for(user);
  if (!record.host) {
    logger_.error("user %u: no capturing session for option %u", user, capture_option);
    return;
  }
  send_to_host(user, record,
               recording_packet_ref_t(new session_option_packet_t(capture_option, value)));
}

void screen_recording_service_t::send_audio_state(std::uint32_t user) {
  screen_recording_record_t& record = record_for(user);
  if (!record.writer) {
    logger_.error("user %u: no recording for the audio state", user);
    return;
  }
  if (record.paused || !record.host) return;
  send_to_host(user, record,
               command_for(record.audio_on ? screen_recording_packet_t::kind_recording_audio_on
                                           : screen_recording_packet_t::kind_recording_audio_off,
                           user));
  send_to_host(user, record,
               command_for(record.microphone_on ? screen_recording_packet_t::kind_microphone_on
                                                : screen_recording_packet_t::kind_microphone_off,
                           user));
}

void screen_recording_service_t::send_to_host(std::uint32_t, screen_recording_record_t& record,
                                              const recording_packet_ref_t& packet) {
  record.host->post_send_packet(packet);
}

void screen_recording_service_t::on_session_packet(std::uint32_t user, const std::uint8_t* bytes,
                                                   std::uint32_t length) {
  screen_recording_record_t& record = record_for(user);
  if (!record.writer) {
    logger_.error("user %u: a session packet without a recording", user);
    return;
  }
  if (record.paused) {
    // A picture or sound while paused: the capture did not take the pause yet.
    if (length > 0 && (bytes[0] == 0x0b || bytes[0] == 0x12)) pause_recording(user);
    record.writer->resume_clock();
  }
  record.writer->feed(bytes, length, 0);
  if (record.paused) record.writer->freeze_clock();
}

void screen_recording_service_t::update_console_users(std::uint32_t user, bool terminal) {
  const auto found = std::find(console_users_.begin(), console_users_.end(), user);
  if (!terminal && found == console_users_.end()) console_users_.push_back(user);
  if (terminal && found != console_users_.end()) console_users_.erase(found);
}

void screen_recording_service_t::register_client(std::uint32_t user, bool terminal,
                                                 const base::upid_t& process) {
  logger_.info("client of user %u%s", user, terminal ? " - terminal" : "");
  update_console_users(user, terminal);
  if (user == no_user || !process.is_valid()) return;
  for (const client_t& client : clients_) {
    if (client.process == process) return;
  }
  clients_.push_back({process, user});
  ++client_counts_[user];
}

void screen_recording_service_t::on_process_gone(const base::upid_t& process) {
  const auto found = std::find_if(clients_.begin(), clients_.end(),
                                  [&](const client_t& c) { return c.process == process; });
  if (found == clients_.end()) return;
  const std::uint32_t user = found->user;
  clients_.erase(found);
  std::int32_t& count = client_counts_[user];
  if (count > 0) --count;
  if (count != 0) return;
  if (record_for(user).user_id != static_cast<std::int32_t>(user)) return;
  stop_recording(user);
  report_state(user, false);
}

void screen_recording_service_t::on_host_attached(std::uint32_t user, bool terminal,
                                                  i_capture_host_t* host) {
  update_console_users(user, terminal);
  record_for(user).host = host;
  send_area(user);
  send_audio_state(user);
  send_capture_option(user, 1);
  report_state(user, false);
}

void screen_recording_service_t::on_host_changed(std::uint32_t user, i_capture_host_t* host) {
  // Only a real host joins the console users; a gone one is no match.
  if (host && host == console_record_.host) update_console_users(user, false);
  screen_recording_record_t& record = record_for(user);
  if (!host) {
    record.host = nullptr;
    if (record.writer) stop_recording(user);
    report_state(user, false);
    return;
  }
  if (host != record.host) return;
  record.restarted = true;
  if (record.writer) record.writer->peer_restarted();
  if (!record.paused) {
    send_area(user);
    send_audio_state(user);
  }
  send_capture_option(user, record.paused ? 0 : 1);
  processes_->send_to_processes(ipc_role_control, user, command_for(kind_notice, user));
  report_state(user, false);
}

void screen_recording_service_t::report_state(std::uint32_t user, bool periodic) {
  screen_recording_record_t& record = record_for(user);
  std::uint32_t flags = 0;
  std::uint64_t time_us = 0;
  if (record.writer) time_us = record.writer->clock_now();
  recording_packet_ref_t packet;
  if (periodic) {
    if (!record.writer) {
      logger_.error("user %u: a periodic report without a recording", user);
      return;
    }
    packet = recording_packet_ref_t(
        new recording_record_packet_t(flag_periodic, time_us, 0, {}, 0, base::string_t()));
  } else {
    if (record.writer) {
      flags |= flag_recording;
      if (!record.host) {
        flags |= flag_no_host;
      } else if (record.paused) {
        flags |= flag_paused;
      }
    }
    if (record.microphone_on) flags |= flag_microphone;
    if (record.audio_on) flags |= flag_audio;
    if (record.restarted) {
      flags |= flag_restarted;
      record.restarted = false;
    }
    packet = recording_packet_ref_t(new recording_record_packet_t(
        flags, time_us, record.area_mode, record.area_rect, record.area_value2, record.directory));
  }
  send_report(user, packet, &record == &console_record_);
}

void screen_recording_service_t::send_report(std::uint32_t user,
                                             const recording_packet_ref_t& packet, bool console) {
  if (!console) {
    processes_->send_to_processes(ipc_role_control, user, packet);
    processes_->send_to_processes(ipc_role_frontend, user, packet);
    return;
  }
  for (const std::uint32_t each : console_users_) {
    processes_->send_to_processes(ipc_role_control, each, packet);
    processes_->send_to_processes(ipc_role_frontend, each, packet);
  }
}

bool screen_recording_service_t::any_running() const {
  if (console_record_.writer && !console_record_.paused) return true;
  for (const auto& [user, record] : records_) {
    if (record.writer && !record.paused) return true;
  }
  return false;
}

void screen_recording_service_t::start_timer_if_wanted() {
  if (!report_timer_ || report_timer_->is_running() || !any_running()) return;
  report_timer_->start(report_interval_ms);
}

void screen_recording_service_t::on_report_timer() {
  start_timer_if_wanted();
  for (auto& [user, record] : records_) {
    if (record.writer && !record.paused && &record_for(user) == &record) report_state(user, true);
  }
  if (console_record_.writer && !console_record_.paused && !console_users_.empty()) {
    report_state(console_users_.front(), true);
  }
}

void screen_recording_service_t::on_started() {
  report_timer_ = std::make_unique<fiber::retry_timer_t>();
}

void screen_recording_service_t::on_stopping() {
  if (console_record_.writer && !console_users_.empty()) stop_recording(console_users_.front());
  for (auto& [user, record] : records_) {
    if (record.writer && &record_for(user) == &record) stop_recording(user);
  }
  if (report_timer_) {
    report_timer_->stop();
    report_timer_->detach();
  }
}

void screen_recording_service_t::handle_message(const fiber::msg_ref_t& msg) {
  if (report_timer_ &&
      fiber::msg_match<fiber::retry_timer_t::expired_t>(report_timer_.get(), msg)) {
    on_report_timer();
  }
}

}  // namespace app
