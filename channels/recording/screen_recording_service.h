#pragma once
// Records a user's local screen into a session recording. Client processes
// of the user send screen_recording_packet_t requests (0x7b) through the
// service core; a capturing session on the user's desktop attaches its
// session host, whose stream this service writes and which takes capture
// commands from it. One record per user, or one shared by the console
// users; the state of each goes to the user's processes after every change
// and once a second while a recording runs (0x7c).
//
// Everything runs on the service's scheduler thread; no locks.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/objects/network_service.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/process/process.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"
#include "base/wire/packet.h"
#include "channels/recording/session_recording_writer.h"
#include "fiber/retry_timer.h"
#include "protocol/service/screen_recording_packets.h"

namespace app {

using recording_packet_ref_t = base::auto_acquire_t<tqnet::packet_t>;

// What the service needs of the service core.
class i_recording_processes_t {
 public:
  virtual ~i_recording_processes_t() = default;
  // To every IPC process of `role` whose sub id is the user id.
  virtual void send_to_processes(std::int32_t role, std::uint32_t user,
                                 const recording_packet_ref_t& packet) = 0;
};

// What the service needs of a capturing session host.
class i_capture_host_t {
 public:
  virtual ~i_capture_host_t() = default;
  virtual void post_send_packet(const recording_packet_ref_t& packet) = 0;
};

struct screen_recording_record_t {
  bool paused = false;
  bool audio_on = false;
  bool microphone_on = false;
  bool restarted = false;
  std::unique_ptr<session_recording_writer_t> writer;
  i_capture_host_t* host = nullptr;
  std::uint32_t area_value1 = 0;
  std::uint8_t area_mode = 0;
  base::rect_t area_rect;
  std::uint64_t area_value2 = 0;
  base::string_t directory;
  std::int32_t user_id = -1;
};

class screen_recording_service_t : public network_service_t {
 public:
  enum kind_t : std::uint8_t {
    kind_notice = 1,
    kind_start = 2,
    kind_stop = 3,
    kind_pause = 4,
    kind_resume = 5,
    kind_set_area = 6,
    kind_capture = 7,
    kind_register = 8,
    kind_area = 13,
  };
  enum flag_t : std::uint32_t {
    flag_recording = 1,
    flag_no_host = 2,
    flag_paused = 4,
    flag_audio = 8,
    flag_microphone = 16,
    flag_restarted = 32,
    flag_periodic = 64,
  };
  static constexpr std::uint32_t report_interval_ms = 1000;
  static constexpr std::uint8_t capture_option = 10;
  static constexpr std::uint32_t no_user = 0xFFFFFFFF;

  // `processes` is not owned and outlives the service.
  explicit screen_recording_service_t(i_recording_processes_t* processes);
  ~screen_recording_service_t() override;

  // `link_uid` is the sender's uid as the kernel gave it; a request for
  // another user is refused. True only when a start began a new recording.
  bool handle_request(const screen_recording_packet_t& request, std::uint32_t link_uid);
  void on_session_packet(std::uint32_t user, const std::uint8_t* bytes, std::uint32_t length);
  void on_host_attached(std::uint32_t user, bool terminal, i_capture_host_t* host);
  // Null: the host has gone; the recorded host again: its stream restarted.
  void on_host_changed(std::uint32_t user, i_capture_host_t* host);
  void on_process_gone(const base::upid_t& process);
  void send_area(std::uint32_t user);

  // The timer's work, also for tests without the actor.
  void on_report_timer();
  bool report_timer_running() const { return report_timer_ && report_timer_->is_running(); }
  screen_recording_record_t& record_for(std::uint32_t user);
  std::int32_t client_count(std::uint32_t user) const;

 protected:
  void on_started() override;
  void on_stopping() override;
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  bool start_recording(const screen_recording_packet_t& request);
  void stop_recording(std::uint32_t user);
  void pause_recording(std::uint32_t user);
  void resume_recording(std::uint32_t user);
  void send_capture_option(std::uint32_t user, std::int32_t value);
  void send_audio_state(std::uint32_t user);
  void register_client(std::uint32_t user, bool terminal, const base::upid_t& process);
  void update_console_users(std::uint32_t user, bool terminal);
  void report_state(std::uint32_t user, bool periodic);
  void send_report(std::uint32_t user, const recording_packet_ref_t& packet, bool console);
  void send_to_host(std::uint32_t user, screen_recording_record_t& record,
                    const recording_packet_ref_t& packet);
  void start_timer_if_wanted();
  bool any_running() const;
  bool is_console_user(std::uint32_t user) const;

  struct client_t {
    base::upid_t process;
    std::uint32_t user;
  };

  base::logger_t logger_;
  i_recording_processes_t* processes_;
  std::unique_ptr<fiber::retry_timer_t> report_timer_;
  std::vector<client_t> clients_;
  std::map<std::uint32_t, std::int32_t> client_counts_;
  std::map<std::uint32_t, screen_recording_record_t> records_;
  std::vector<std::uint32_t> console_users_;
  screen_recording_record_t console_record_;
};

}  // namespace app
