#pragma once
// Writes the packets of one session into a recording file. The owner feeds
// every relayed packet with its direction (0 toward the viewer); the stream
// re-sequencers pick and renumber what is recorded, stream controls become
// data the player can replay, and the clock starts at the first screen
// frame. Packets that come before the file may open wait, with their times,
// in a short pending list.
//
// Used by one owner on one thread; no locks.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/time/clock.h"
#include "channels/recording/recording_file.h"
#include "channels/recording/recording_format.h"
#include "channels/recording/stream_resequencer.h"
#include "config/store/config_provider.h"
#include "protocol/records/permission.h"

namespace app {

class i_recording_listener_t {
 public:
  virtual ~i_recording_listener_t() = default;
  // Active: recording or armed.
  virtual void recording_state_changed(bool active) = 0;
};

class session_recording_writer_t;

// One direction's pair of re-sequencers and the rewrite of stream controls.
class recording_direction_t : public i_ordered_packet_sink_t {
 public:
  recording_direction_t(std::uint32_t direction, session_recording_writer_t* owner,
                        std::int32_t mode);
  void on_data(const std::uint8_t* bytes, std::uint32_t length) override;
  void feed(const std::uint8_t* bytes, std::uint32_t length);
  void set_mode(std::int32_t mode);
  void start_waiting();
  void continue_after_restart();

  stream_resequencer_t& image() { return image_; }
  stream_resequencer_t& audio() { return audio_; }

 private:
  std::uint32_t direction_;
  session_recording_writer_t* owner_;
  stream_resequencer_t image_;
  stream_resequencer_t audio_;
};

class session_recording_writer_t {
 public:
  enum state_t : std::int32_t {
    state_waiting = 0,        // for permission
    state_clock_waiting = 1,  // clock running, waiting for permission
    state_recording = 2,
    state_stopped = 3,
    state_armed = 4,
  };
  // More entries than this in the clock-running wait abandon the recording.
  static constexpr std::size_t max_pending = 12;
  static constexpr const char* record_setting = "tq.features.sess_record";

  struct names_t {
    base::string_t directory;
    // One "%i", replaced by the first free index.
    base::string_t pattern;
    recording_identity_t identity1;
    recording_identity_t identity2;
  };

  // Listener and provider may be null and are not owned.
  session_recording_writer_t(bool record_from_start, bool armed, const names_t& names,
                             i_recording_listener_t* listener, config::config_provider_t* provider,
                             const recording_owner_t& owner = {});
  ~session_recording_writer_t();
  session_recording_writer_t(const session_recording_writer_t&) = delete;
  session_recording_writer_t& operator=(const session_recording_writer_t&) = delete;

  void feed(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t direction);
  // The "record_session" permission; false (not allowed) finishes.
  bool enable(permission_state_t permission);
  void rearm();
  void finish();
  bool is_stopped() const { return state_ == state_stopped; }
  void add_flags(std::uint64_t flags) { flags_ |= flags; }
  void set_names(const names_t& names) { names_ = names; }

  void freeze_clock();
  void resume_clock();
  // Microseconds on the recording clock.
  std::uint64_t clock_now() const;
  void peer_restarted();

  std::int32_t state() const { return state_; }
  std::size_t pending_count() const { return pending_.size(); }
  const base::string_t& path() const { return file_.path(); }
  std::uint64_t bytes_written() const { return bytes_written_; }
  // Renumbered and rewritten packets of a direction arrive here.
  void handle_packet(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t direction);
  void store_size_packet(const base::auto_blob_t& packet) { last_size_packet_ = packet; }
  const base::auto_blob_t& last_size_packet() const { return last_size_packet_; }

 private:
  struct pending_t {
    std::uint64_t time_ms;
    std::uint32_t direction;
    base::auto_blob_t packet;
  };

  std::uint64_t clock_ms() const { return clock_now() / 1000; }
  void start_clock();
  void append_pending(std::uint64_t time_ms, const std::uint8_t* bytes, std::uint32_t length,
                      std::uint32_t direction);
  void open_file();
  void write_record(std::uint64_t time_ms, const std::uint8_t* bytes, std::uint32_t length,
                    std::uint32_t direction);
  void reset();
  void set_modes(std::int32_t mode);
  void tell(bool active);

  base::logger_t logger_;
  std::int32_t state_ = state_stopped;
  names_t names_;
  recording_owner_t owner_;
  recording_identity_t written_identity1_;
  recording_identity_t written_identity2_;
  recording_file_t file_;
  // The recording clock: its start on the monotonic clock, or its value
  // while frozen.
  std::int64_t clock_start_ = base::stopwatch_t::now();
  bool frozen_ = false;
  std::uint32_t checksum_ = 0;
  std::uint64_t bytes_written_ = 0;
  std::uint64_t last_time_ = 0;
  std::uint32_t records_[2] = {0, 0};
  std::uint64_t start_time_ = 0;
  bool permitted_ = false;
  std::uint64_t flags_ = 0;
  std::vector<pending_t> pending_;
  std::unique_ptr<recording_direction_t> directions_[2];
  i_recording_listener_t* listener_;
  base::auto_blob_t last_size_packet_;
  config::config_provider_t* provider_;
  std::uint64_t frozen_clock_ = 0;
};

}  // namespace app
