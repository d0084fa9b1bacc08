// Two channel tables of one process, a receiver's and a sender's, driven by
// the input: records posted through the sender's channel come out of the
// receiver's own channel in order, a forgotten address stays closed, and
// control fields another process scribbled close the mailbox with an
// except_t, never with an access outside the mapping.
//
// Input: operations, one byte each, some with operands: 0 post (a length
// byte, times 61), 1 receive, 2 scribble (a field byte and a 4-byte value),
// 3 forget the receiver in the sender's table.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>

#include "base/process/shared_memory.h"
#include "fuzz/fuzz_check.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/ipc/channel.h"
#include "rpc/ipc/names.h"
#include "rpc/kit/class_registry.h"

namespace {

base::auto_blob_t record_of(std::size_t length, std::uint8_t seed) {
  base::auto_blob_t record(static_cast<std::uint32_t>(length));
  for (std::size_t i = 0; i < length; ++i)
    static_cast<std::uint8_t*>(record.data())[i] = static_cast<std::uint8_t>(seed ^ i);
  return record;
}

void scribble(const quiver::rpc_address_t& receiver, std::uint8_t field, std::uint32_t value) {
  base::shared_memory_t control;
  control.set_quiet();
  if (!control.open_existing(quiver::ipc_object_name(
          quiver::get_ipc_scope(), quiver::ipc_address_name("qipcctrl", receiver))))
    return;
  quiver::mailbox_control_t c;
  std::memcpy(&c, control.data(), sizeof c);
  switch (field % 6) {
    case 0:
      c.generation = value % 4;
      break;
    case 1:
      c.size = value;
      break;
    case 2:
      c.read_offset = value;
      break;
    case 3:
      c.write_offset = value;
      break;
    case 4:
      c.carried = static_cast<std::uint8_t>(value);
      break;
    default:
      c.backup = static_cast<std::uint8_t>(value);
      break;
  }
  std::memcpy(control.data(), &c, sizeof c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  const quiver::rpc_address_t receiver_address{0x7d000001u, pid, 0, 0};
  const quiver::rpc_address_t sender_address{0x7d000002u, pid, 0, 0};
  quiver::object_factory_ref_t factory(new quiver::object_factory_t());
  try {
    quiver::ipc_channel_table_t receiver(0, receiver_address, factory.get(), nullptr, nullptr,
                                         ::geteuid());
    quiver::ipc_channel_table_t sender(0, sender_address, factory.get(), nullptr, nullptr,
                                       ::geteuid());
    std::deque<base::auto_blob_t> expected;
    bool trusted = true;  // false once the shared state was scribbled on
    bool forgotten = false;
    std::size_t at = 0;
    for (int step = 0; step < 64 && at < size; ++step) {
      const std::uint8_t op = data[at++] % 4;
      if (op == 0 && at < size) {
        base::auto_blob_t record =
            record_of(std::size_t{data[at++]} * 61, static_cast<std::uint8_t>(step));
        quiver::ipc_channel_ref_t channel = sender.channel_for(receiver_address);
        FUZZ_CHECK(static_cast<bool>(channel) == !forgotten);
        if (!channel) continue;
        channel->post(record);
        expected.push_back(record);
      } else if (op == 1) {
        base::auto_blob_t got;
        const bool read = receiver.own_channel()->receive(got);
        if (!trusted) continue;
        FUZZ_CHECK(read == !expected.empty());
        if (!read) continue;
        FUZZ_CHECK(got.size() == expected.front().size());
        FUZZ_CHECK(got.size() == 0 ||
                   std::memcmp(got.data(), expected.front().data(), got.size()) == 0);
        expected.pop_front();
      } else if (op == 2 && at + 5 <= size) {
        std::uint32_t value;
        std::memcpy(&value, data + at + 1, 4);
        scribble(receiver_address, data[at], value);
        at += 5;
        trusted = false;
      } else if (op == 3) {
        sender.forget(receiver_address);
        forgotten = true;
        FUZZ_CHECK(!sender.channel_for(receiver_address));
        FUZZ_CHECK(sender.is_closed(receiver_address));
      }
    }
  } catch (const quiver::except_t&) {
  }
  // Generations a run may have left (growth adds one per post at most).
  for (std::uint32_t g = 0; g < 70; ++g) {
    base::shared_memory_t::unlink(quiver::ipc_object_name(
        quiver::get_ipc_scope(), base::string_t::format("qipcq_%u_%u_0_%u", pid, 0x7d000001u, g)));
  }
  return 0;
}
