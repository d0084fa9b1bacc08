#include "channels/recording/session_recording_writer.h"

#include <xxhash.h>

#include <chrono>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "channels/recording/recorded_packets.h"
#include "protocol/peer/feature_packets.h"

namespace app {

namespace {

std::uint64_t wall_clock_us() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
}

// Before the first frame in the states that wait without a clock: a
// session that sends this much and no frame is not recorded.
constexpr std::size_t max_waiting_pending = 1024;

}  // namespace

recording_direction_t::recording_direction_t(std::uint32_t direction,
                                             session_recording_writer_t* owner, std::int32_t mode)
    : direction_(direction),
      owner_(owner),
      image_(image_stream_kind, mode, this),
      audio_(audio_stream_kind, mode, this) {
  register_image_stream(image_.registry(), true);
  register_audio_stream(audio_.registry());
}

void recording_direction_t::feed(const std::uint8_t* bytes, std::uint32_t length) {
  image_.process(bytes, length);
  audio_.process(bytes, length);
}

void recording_direction_t::set_mode(std::int32_t mode) {
  image_.set_mode(mode);
  audio_.set_mode(mode);
}

void recording_direction_t::start_waiting() {
  image_.start_waiting();
  audio_.start_waiting();
}

void recording_direction_t::continue_after_restart() {
  image_.continue_after_restart();
  audio_.continue_after_restart();
}

void recording_direction_t::on_data(const std::uint8_t* bytes, std::uint32_t length) {
  if (length == 0) return;
  // Stream controls cannot be replayed as they came: the audio one becomes
  // an empty frame of its number, the image one the last picture size.
  if (bytes[0] == stream_control_type) {
    base::prot::packet_registry_t registry;
    register_stream_control(registry);
    base::auto_acquire_t<tqnet::packet_t> control = parse_packet(registry, bytes, length);
    const std::int32_t kind = control ? control_kind_of(*control) : -1;
    if (kind == audio_stream_kind) {
      register_audio_stream(registry);
      const audio_data_packet_t empty(sequence_of(*control), base::auto_blob_t());
      const base::auto_blob_t rewritten = serialize_to_blob(registry, empty);
      owner_->handle_packet(rewritten.data(), rewritten.size(), direction_);
      return;
    }
    const base::auto_blob_t& size = owner_->last_size_packet();
    if (kind == image_stream_kind && size.is_valid()) {
      register_picture_size(registry);
      base::auto_acquire_t<tqnet::packet_t> copy = parse_packet(registry, size.data(), size.size());
      if (copy) {
        set_sequence(*copy, sequence_of(*control));
        const base::auto_blob_t rewritten = serialize_to_blob(registry, *copy);
        owner_->handle_packet(rewritten.data(), rewritten.size(), direction_);
        return;
      }
    }
  } else if (bytes[0] == picture_size_type) {
    owner_->store_size_packet(base::auto_blob_t(bytes, length));
  }
  owner_->handle_packet(bytes, length, direction_);
}

session_recording_writer_t::session_recording_writer_t(bool record_from_start, bool armed,
                                                       const names_t& names,
                                                       i_recording_listener_t* listener,
                                                       config::config_provider_t* provider,
                                                       const recording_owner_t& owner)
    : logger_("session_recording"),
      names_(names),
      owner_(owner),
      listener_(listener),
      provider_(provider) {
  const std::int32_t mode =
      record_from_start ? stream_resequencer_t::mode_pass : stream_resequencer_t::mode_off;
  for (std::uint32_t d = 0; d < 2; ++d) {
    directions_[d] = std::make_unique<recording_direction_t>(d, this, mode);
  }
  if (record_from_start) state_ = armed ? state_armed : state_waiting;
  tell(state_ == state_recording || state_ == state_armed);
}

session_recording_writer_t::~session_recording_writer_t() { finish(); }

void session_recording_writer_t::feed(const std::uint8_t* bytes, std::uint32_t length,
                                      std::uint32_t direction) {
  directions_[direction & 1u]->feed(bytes, length);
}

bool session_recording_writer_t::enable(permission_state_t permission) {
  permitted_ = permission.is_allowed();
  if (!permitted_) {
    finish();
  } else if (state_ == state_waiting) {
    state_ = state_armed;
  } else if (state_ == state_clock_waiting) {
    open_file();
  }
  return permitted_;
}

void session_recording_writer_t::rearm() {
  if (!provider_) return;
  base::string_t value;
  const bool wanted =
      provider_->get(record_setting, value) && config::config_values_equal(value, "true");
  if (state_ != state_stopped || !wanted) return;
  state_ = state_armed;
  for (auto& direction : directions_) direction->start_waiting();
  tell(true);
}

void session_recording_writer_t::freeze_clock() {
  frozen_clock_ = clock_now();
  frozen_ = true;
}

void session_recording_writer_t::resume_clock() {
  // Only a frozen clock: a running one keeps its time.
  if (!frozen_) return;
  clock_start_ = base::stopwatch_t::now() - static_cast<std::int64_t>(frozen_clock_);
  frozen_clock_ = 0;
  frozen_ = false;
}

std::uint64_t session_recording_writer_t::clock_now() const {
  if (frozen_) return frozen_clock_;
  const std::int64_t elapsed = base::stopwatch_t::now() - clock_start_;
  return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

void session_recording_writer_t::start_clock() {
  clock_start_ = base::stopwatch_t::now();
  frozen_ = false;
  frozen_clock_ = 0;
}

void session_recording_writer_t::peer_restarted() {
  if (state_ != state_recording) return;
  for (auto& direction : directions_) direction->continue_after_restart();
}

void session_recording_writer_t::handle_packet(const std::uint8_t* bytes, std::uint32_t length,
                                               std::uint32_t direction) {
  if (length == 0) return;
  const bool frame = bytes[0] == screen_frame_type;
  switch (state_) {
    case state_waiting: {
      std::uint64_t time_ms = 0;
      if (frame) {
        start_clock();
        state_ = state_clock_waiting;
        time_ms = clock_ms();
      }
      append_pending(time_ms, bytes, length, direction);
      return;
    }
    case state_armed:
      if (!frame) {
        append_pending(0, bytes, length, direction);
        return;
      }
      start_clock();
      open_file();
      if (state_ != state_recording) return;
      [[fallthrough]];
    case state_recording:
      try {
        write_record(clock_ms(), bytes, length, direction);
      } catch (const base::file_io_exception_t& e) {
        logger_.error("recording %s stops: %s", file_.path().c_str(), e.what());
        finish();
      }
      return;
    case state_clock_waiting:
      append_pending(clock_ms(), bytes, length, direction);
      return;
    default:
      return;
  }
}

void session_recording_writer_t::append_pending(std::uint64_t time_ms, const std::uint8_t* bytes,
                                                std::uint32_t length, std::uint32_t direction) {
  pending_.push_back({time_ms, direction, base::auto_blob_t(bytes, length)});
  if (state_ == state_clock_waiting && pending_.size() > max_pending) {
    logger_.error("recording abandoned: %zu packets waited for permission", pending_.size());
    reset();
  } else if (pending_.size() > max_waiting_pending) {
    logger_.error("recording abandoned: %zu packets came before any screen frame", pending_.size());
    reset();
    tell(false);
  }
}

void session_recording_writer_t::open_file() {
  base::string_t error;
  if (!file_.create(names_.directory, names_.pattern, owner_, error)) {
    logger_.error("no recording: %s", error.c_str());
    reset();
    tell(false);
    return;
  }
  bytes_written_ = 0;
  last_time_ = 0;
  records_[0] = records_[1] = 0;
  start_time_ = wall_clock_us();
  written_identity1_ = names_.identity1;
  written_identity2_ = names_.identity2;
  try {
    recording_header_t header;
    header.start_time_us = start_time_;
    header.identity1 = written_identity1_;
    header.identity2 = written_identity2_;
    base::byte_buffer_t block = build_header_block(header);
    checksum_ = XXH32(block.peek(0), block.size(), recording_checksum_seed);
    base::byte_buffer_t prefix;
    prefix.append(recording_magic, sizeof recording_magic);
    base::prot::data_writer_be_t(prefix).write_u32(block.size());
    file_.append(prefix.peek(0), prefix.size());
    file_.append(block.peek(0), block.size());
    bytes_written_ = recording_prefix_size + block.size();
    state_ = state_recording;
    std::vector<pending_t> waiting;
    waiting.swap(pending_);
    for (const pending_t& entry : waiting) {
      write_record(entry.time_ms, entry.packet.data(), entry.packet.size(), entry.direction);
    }
  } catch (const base::exception_t& e) {
    logger_.error("recording %s failed at its start: %s", file_.path().c_str(), e.what());
    reset();
    tell(false);
    return;
  }
  logger_.info("recording to %s", file_.path().c_str());
  tell(true);
}

void session_recording_writer_t::write_record(std::uint64_t time_ms, const std::uint8_t* bytes,
                                              std::uint32_t length, std::uint32_t direction) {
  base::byte_buffer_t record;
  append_record_head(record, direction, time_ms, length);
  record.append(bytes, length);
  file_.append(record.peek(0), record.size());
  bytes_written_ += record.size();
  ++records_[direction & 1u];
  last_time_ = time_ms;
}

void session_recording_writer_t::finish() {
  if (state_ == state_recording) {
    try {
      recording_header_t header;
      header.duration_ms = last_time_;
      header.bytes_written = bytes_written_;
      header.records[0] = records_[0];
      header.records[1] = records_[1];
      header.checksum = checksum_;
      header.start_time_us = start_time_;
      header.identity1 = written_identity1_;
      header.identity2 = written_identity2_;
      header.flags = flags_;
      base::byte_buffer_t block = build_header_block(header);
      // From the duration on; the version changes only with flags.
      file_.write_at(recording_prefix_size + 2, block.peek(0) + 2, block.size() - 2);
      if (flags_ != 0) {
        const std::uint8_t version2[2] = {0x00, 0x02};
        file_.write_at(recording_prefix_size, version2, sizeof version2);
      }
    } catch (const base::file_io_exception_t& e) {
      logger_.error("recording %s not completed: %s", file_.path().c_str(), e.what());
      return;
    }
  }
  pending_.clear();
  state_ = state_stopped;
  set_modes(stream_resequencer_t::mode_off);
  file_.close();
  tell(false);
}

void session_recording_writer_t::reset() {
  pending_.clear();
  state_ = state_stopped;
  set_modes(stream_resequencer_t::mode_off);
  file_.close();
}

void session_recording_writer_t::set_modes(std::int32_t mode) {
  for (auto& direction : directions_) direction->set_mode(mode);
}

void session_recording_writer_t::tell(bool active) {
  if (listener_) listener_->recording_state_changed(active);
}

}  // namespace app
