#include "channels/recording/sequence_window.h"

#include "channels/recording/recorded_packets.h"

namespace app {

sequence_window_t::sequence_window_t(std::uint8_t kind, bool verbose)
    : verbose_(verbose), logger_("sequence_window"), kind_(kind) {
  register_stream_control(registry_);
}

std::int32_t sequence_window_t::admit(std::uint8_t number, std::uint8_t part_count,
                                      std::uint8_t& slot) {
  if (state_ == state_drained) return refused;
  if (part_count == 0) part_count = 1;
  std::uint32_t shift = 0;
  for (const std::uint8_t taken : inserted_) {
    const auto target = static_cast<std::uint8_t>(number + base_ + shift);
    if (static_cast<std::uint8_t>(taken - low_) > static_cast<std::uint8_t>(target - low_)) break;
    ++shift;
  }
  if (shift > 0 && static_cast<std::uint8_t>(number - low_ + base_) + shift >= 256) {
    return state_ == state_normal ? out_of_window : refused;
  }
  slot = static_cast<std::uint8_t>(number + base_ + shift);
  if (state_ == state_draining && after(slot, high_)) return refused;
  mark(slot, part_count);
  if (verbose_) logger_.info("kind %u: %u admitted as %u", kind_, number, slot);
  if (state_ == state_draining && is_empty()) {
    base_ = low_;
    state_ = state_drained;
  }
  return admitted;
}

std::int32_t sequence_window_t::admit_packet(base::auto_blob_t& packet) {
  if (packet.size() == 0 || !registry_.has_factory(packet.data()[0])) return refused;
  base::auto_acquire_t<tqnet::packet_t> parsed =
      parse_packet(registry_, packet.data(), packet.size());
  if (!parsed) {
    logger_.error("kind %u: packet 0x%02x does not parse", kind_, packet.data()[0]);
    return refused;
  }
  const std::int32_t control_kind = control_kind_of(*parsed);
  if (control_kind >= 0 && control_kind != kind_) return refused;
  if (!has_sequence(*parsed)) return state_ == state_normal ? admitted : refused;
  const std::uint8_t number = sequence_of(*parsed);
  std::uint8_t slot = 0;
  const std::int32_t result = admit(number, part_count_of(*parsed), slot);
  if (result == admitted && slot != number) {
    set_sequence(*parsed, slot);
    packet = serialize_to_blob(registry_, *parsed);
  }
  return result;
}

void sequence_window_t::close_low() {
  present_[low_] = 0;
  if (!inserted_.empty() && inserted_.front() == low_) {
    inserted_.pop_front();
    ++base_;
  }
}

void sequence_window_t::mark(std::uint8_t slot, std::uint8_t part_count) {
  std::uint8_t count = part_count;
  if (present_[slot] == 0) {
    present_[slot] = 1;
    if (after(slot, high_)) high_ = slot;
  } else {
    count = remaining_[slot];
  }
  remaining_[slot] = static_cast<std::uint8_t>(count - 1);
  if (remaining_[slot] != 0 || slot != low_) return;
  close_low();
  if (low_ == high_) {
    low_ = high_ = static_cast<std::uint8_t>(low_ + 1);
    return;
  }
  ++low_;
  while (low_ != high_) {
    if (present_[low_] == 0 || remaining_[low_] != 0) return;
    close_low();
    ++low_;
  }
  if (remaining_[high_] != 0 || present_[high_] == 0) return;
  close_low();
  low_ = high_ = static_cast<std::uint8_t>(high_ + 1);
}

std::int32_t sequence_window_t::next_insert_slot(std::uint8_t& slot) {
  if (static_cast<std::uint8_t>(high_ + 1) == low_) return out_of_window;
  if (is_empty()) {
    slot = high_;
    ++base_;
  } else {
    slot = static_cast<std::uint8_t>(high_ + 1);
    inserted_.push_back(slot);
  }
  mark(slot, 1);
  return admitted;
}

void sequence_window_t::begin_drain() {
  if (is_empty()) {
    base_ = low_;
    state_ = state_drained;
    return;
  }
  state_ = state_draining;
}

}  // namespace app
