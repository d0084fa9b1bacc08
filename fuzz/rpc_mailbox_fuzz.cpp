// The mailbox reader over a control block and a data segment that another
// process may have scribbled on: offsets, lengths and the generation come
// from the input. Reading must stay inside the mapping and may only throw
// except_t (a bad value closes the mailbox).
//
// Input: 12 bytes of read offset, write offset and a size for the control
// block's size field, then the bytes of the data segment.

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "base/process/shared_memory.h"
#include "rpc/core/except.h"
#include "rpc/ipc/mailbox.h"
#include "rpc/ipc/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12 || size > 12 + quiver::rpc_mailbox_t::initial_size) return 0;
  const quiver::rpc_address_t address{0x7e000001u, static_cast<std::uint32_t>(::getpid()), 0, 0};
  quiver::rpc_mailbox_t receiver(0, address, 1);
  try {
    receiver.create();
  } catch (const quiver::except_t&) {
    return 0;
  }
  base::shared_memory_t control;
  base::shared_memory_t segment;
  control.set_quiet();
  segment.set_quiet();
  if (!control.open_existing(
          quiver::ipc_object_name(1, quiver::ipc_address_name("qipcctrl", address))) ||
      !segment.open_existing(quiver::ipc_object_name(1, receiver.segment_name(0)))) {
    return 0;
  }
  quiver::mailbox_control_t c{};
  std::memcpy(&c.read_offset, data, 4);
  std::memcpy(&c.write_offset, data + 4, 4);
  std::memcpy(&c.size, data + 8, 4);
  auto* shared = static_cast<quiver::mailbox_control_t*>(control.data());
  shared->read_offset = c.read_offset;
  shared->write_offset = c.write_offset;
  shared->size = c.size;
  std::memcpy(segment.data(), data + 12, size - 12);
  base::auto_blob_t record;
  try {
    for (int i = 0; i < 1000 && receiver.read(record); ++i) {
    }
  } catch (const quiver::except_t&) {
  }
  receiver.close(true);
  return 0;
}
