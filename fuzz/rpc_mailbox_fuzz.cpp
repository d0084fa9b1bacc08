// The mailbox over a control block and a data segment that another process
// may have scribbled on: all six control fields and the segment's bytes come
// from the input. Reading and writing must stay inside the mapping and may
// only throw except_t (a bad value closes the mailbox); records written by a
// sender into an untouched mailbox come back as they were written.
//
// Input: one mode byte. Mode even: 18 bytes of generation, size, read
// offset, write offset, carried and backup for the control block, then the
// bytes of the data segment; the receiver reads and a sender writes. Mode
// odd: record lengths (one byte each, times 97) whose bytes a sender writes
// and the receiver reads back.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>

#include "base/process/shared_memory.h"
#include "fuzz/fuzz_check.h"
#include "rpc/core/except.h"
#include "rpc/ipc/mailbox.h"
#include "rpc/ipc/names.h"

namespace {

const quiver::rpc_address_t address{0x7e000001u, static_cast<std::uint32_t>(::getpid()), 0, 0};

base::auto_blob_t record_of(std::size_t length, std::uint8_t seed) {
  base::auto_blob_t record(static_cast<std::uint32_t>(length));
  for (std::size_t i = 0; i < length; ++i)
    static_cast<std::uint8_t*>(record.data())[i] = static_cast<std::uint8_t>(seed + i);
  return record;
}

void scribbled(quiver::rpc_mailbox_t& receiver, const std::uint8_t* data, std::size_t size) {
  if (size < 18 || size > 18 + quiver::rpc_mailbox_t::initial_size) return;
  base::shared_memory_t control;
  base::shared_memory_t segment;
  control.set_quiet();
  segment.set_quiet();
  if (!control.open_existing(
          quiver::ipc_object_name(1, quiver::ipc_address_name("qipcctrl", address))) ||
      !segment.open_existing(quiver::ipc_object_name(1, receiver.segment_name(0)))) {
    return;
  }
  quiver::mailbox_control_t c{};
  std::memcpy(&c.generation, data, 4);
  std::memcpy(&c.size, data + 4, 4);
  std::memcpy(&c.read_offset, data + 8, 4);
  std::memcpy(&c.write_offset, data + 12, 4);
  c.carried = data[16];
  c.backup = data[17];
  // Generations stay few, so the names a follow may try are few too.
  c.generation %= 4;
  std::memcpy(control.data(), &c, sizeof c);
  std::memcpy(segment.data(), data + 18, size - 18);
  base::auto_blob_t record;
  try {
    for (int i = 0; i < 1000 && receiver.read(record); ++i) {
      FUZZ_CHECK(record.size() <= quiver::rpc_mailbox_t::max_record);
    }
    quiver::rpc_mailbox_t sender(0, address, 1);
    sender.open();
    sender.write(record_of(16, 1));
  } catch (const quiver::except_t&) {
  }
  for (std::uint32_t g = 1; g < 4; ++g)
    base::shared_memory_t::unlink(quiver::ipc_object_name(1, receiver.segment_name(g)));
}

void round_trip(quiver::rpc_mailbox_t& receiver, const std::uint8_t* data, std::size_t size) {
  quiver::rpc_mailbox_t sender(0, address, 1);
  sender.open();
  std::deque<base::auto_blob_t> expected;
  base::auto_blob_t got;
  for (std::size_t i = 0; i < size && i < 64; ++i) {
    // A byte with the top bit set reads one record instead of writing.
    if (data[i] & 0x80) {
      const bool read = receiver.read(got);
      FUZZ_CHECK(read == !expected.empty());
      if (!read) continue;
      FUZZ_CHECK(got.size() == expected.front().size());
      FUZZ_CHECK(got.size() == 0 ||
                 std::memcmp(got.data(), expected.front().data(), got.size()) == 0);
      expected.pop_front();
      continue;
    }
    expected.push_back(record_of(std::size_t{data[i]} * 97, static_cast<std::uint8_t>(i)));
    sender.write(expected.back());
  }
  while (receiver.read(got)) {
    FUZZ_CHECK(!expected.empty());
    FUZZ_CHECK(got.size() == expected.front().size());
    FUZZ_CHECK(got.size() == 0 ||
               std::memcmp(got.data(), expected.front().data(), got.size()) == 0);
    expected.pop_front();
  }
  FUZZ_CHECK(expected.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > fuzz::max_input) return 0;
  quiver::rpc_mailbox_t receiver(0, address, 1);
  try {
    receiver.create();
  } catch (const quiver::except_t&) {
    return 0;
  }
  if (data[0] % 2 == 0) {
    scribbled(receiver, data + 1, size - 1);
  } else {
    round_trip(receiver, data + 1, size - 1);
  }
  receiver.close(true);
  return 0;
}
