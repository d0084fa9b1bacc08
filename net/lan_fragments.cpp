#include "net/lan_fragments.h"

#include <xxhash.h>

#include <cstring>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fiber/fiber.h"

namespace tqnet {

namespace {

std::uint64_t message_id(const base::auto_blob_t& payload) {
  const std::uint64_t high = XXH32(payload.data(), payload.size(), 47);
  const std::uint64_t low = XXH32(payload.data(), payload.size(), 19);
  return high << 32 | low;
}

}  // namespace

void split_into_fragments(base::data::array_t<base::auto_blob_t>& fragments,
                          const fragment_reassembler_t& reassembler,
                          const base::auto_blob_t& payload) {
  fragments = base::data::array_t<base::auto_blob_t>();
  fragments.set_capacity(5);
  const std::uint32_t size = payload.size();
  const std::uint32_t maximum = reassembler.max_fragment_size();
  if (size == 0 || maximum == 0) return;
  const std::uint64_t id = message_id(payload);
  const std::uint32_t count = size / maximum + (size % maximum ? 1 : 0);
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::uint32_t offset = index * maximum;
    const std::uint32_t length = size - offset < maximum ? size - offset : maximum;
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    writer.write_u8(fragment_marker);
    writer.write_u64(id);
    writer.write_u16(static_cast<std::uint16_t>(index));
    writer.write_u16(static_cast<std::uint16_t>(count));
    writer.write_u32(length);
    writer.write_raw(payload.data() + offset, length);
    fragments.append(base::auto_blob_t(buffer.peek(buffer.size()), buffer.size()));
  }
}

fragment_reassembler_t::fragment_reassembler_t(std::uint32_t max_fragment_size,
                                               fiber::i_time_source_t* clock)
    : logger_("lan_fragments"), max_fragment_size_(max_fragment_size), clock_(clock) {}

fragment_reassembler_t::~fragment_reassembler_t() = default;

std::int64_t fragment_reassembler_t::now_us() {
  return clock_ ? clock_->elapsed_us() : own_clock_.elapsed_us();
}

void fragment_reassembler_t::purge() {
  const std::int64_t now = now_us();
  std::uint32_t dropped = 0;
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = it;
    ++next;
    if (now - it->started_us >= static_cast<std::int64_t>(purge_after_ms) * 1000) {
      pending_.erase(it);
      ++dropped;
    }
    it = next;
  }
  if (dropped) logger_.warning("%u incomplete announcements dropped", dropped);
}

void fragment_reassembler_t::make_room(const net_address_t& sender) {
  // The oldest entry of this sender, or the oldest of all, makes way.
  std::uint32_t of_sender = 0;
  for (const partial_t& entry : pending_) of_sender += entry.sender == sender ? 1 : 0;
  if (of_sender >= max_pending_per_sender) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->sender == sender) {
        pending_.erase(it);
        break;
      }
    }
  }
  if (pending_.count() >= max_pending) pending_.pop_front();
}

void fragment_reassembler_t::deliver(partial_t& entry) {
  std::uint32_t total = 0;
  for (const partial_t::slot_t& slot : entry.slots) total += slot.data.size();
  base::auto_blob_t payload(total);
  std::uint32_t at = 0;
  for (const partial_t::slot_t& slot : entry.slots) {
    if (slot.data.size()) std::memcpy(payload.data() + at, slot.data.data(), slot.data.size());
    at += slot.data.size();
  }
  fiber::post(fiber::current(), fiber::msg_ref_t(new fragment_data_t(payload, entry.sender)));
}

bool fragment_reassembler_t::add_fragment(const base::auto_blob_t& datagram,
                                          const net_address_t& sender) {
  purge();
  if (datagram.size() != 0 && datagram.data()[0] != fragment_marker) return false;
  base::prot::data_reader_be_t reader(datagram.data(), datagram.size());
  std::uint8_t marker = 0;
  std::uint64_t id = 0;
  std::uint16_t index = 0, count = 0;
  std::uint32_t length = 0;
  reader.read_u8(marker);
  reader.read_u64(id);
  reader.read_u16(index);
  reader.read_u16(count);
  reader.read_u32(length);
  if (reader.failed() || reader.remaining() < length) {
    logger_.error("truncated fragment from %s", sender.to_string().c_str());
    return false;
  }
  if (index >= count || length > max_fragment_size_ || count > max_fragments) {
    logger_.error("fragment %u of %u with %u bytes refused", index, count, length);
    return false;
  }
  const base::auto_blob_t data(reader.current(), length);

  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    partial_t& entry = *it;
    if (entry.id != id || !(entry.sender == sender)) continue;
    if (entry.count != count) {
      logger_.error("fragment count %u does not match %u", count, entry.count);
      return false;
    }
    partial_t::slot_t& slot = entry.slots[index];
    if (slot.filled) return true;  // a repeat is neither stored nor counted
    slot.data = data;
    slot.filled = true;
    if (++entry.received == entry.count) {
      deliver(entry);
      pending_.erase(it);
    }
    return true;
  }

  partial_t entry;
  entry.id = id;
  entry.count = count;
  entry.received = 1;
  entry.sender = sender;
  entry.started_us = now_us();
  for (std::uint16_t i = 0; i < count; ++i) entry.slots.append(partial_t::slot_t());
  entry.slots[index].data = data;
  entry.slots[index].filled = true;
  if (count == 1) {
    deliver(entry);
    return true;
  }
  make_room(sender);
  pending_.push_back(std::move(entry));
  return true;
}

}  // namespace tqnet
