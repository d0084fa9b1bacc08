// A mailbox as its writer, another process, may have left it: any header
// and data. Walking it must stay inside the mapping, never believe the
// header's capacity, keep frames within the frame limit, and leave a fill
// that fits.
//
// Input: 12 bytes of header (closed flag, capacity, fill), then the data;
// the data is walked in two steps, split at its middle.

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/ipc/ipc_mailbox.h"
#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12 || size > fuzz::max_input) return 0;
  static std::vector<std::uint8_t> memory(app::ipc_mailbox_bytes_t::byte_size);
  std::memcpy(memory.data(), data, 12);
  const std::uint32_t body = static_cast<std::uint32_t>(size - 12);
  std::memcpy(memory.data() + 12, data + 12, body);

  tqnet::frame_cutter_t cutter;
  cutter.set_limit(5u << 20);
  base::prot::packet_registry_t registry;
  std::uint32_t frames = 0;
  const auto deliver = [&](base::auto_blob_t&& frame) {
    FUZZ_CHECK(frame.size() <= (5u << 20));
    base::prot::data_reader_be_t reader(frame);
    FUZZ_CHECK(!registry.read_packet(reader));  // no factories: nothing is built
    ++frames;
  };
  auto* header = reinterpret_cast<app::ipc_mailbox_header_t*>(memory.data());
  const std::uint32_t claimed = header->fill;
  // A fill the data does not back is cut to it, as if the writer were slow.
  if (claimed <= app::ipc_mailbox_bytes_t::capacity && claimed > body) header->fill = body / 2;
  const std::uint32_t first = header->fill;
  app::ipc_mailbox_bytes_t box(memory.data(), static_cast<std::uint32_t>(memory.size()));
  const app::ipc_mailbox_walk_t walk = app::walk_mailbox(box, cutter, deliver);
  std::uint32_t fill = 0;
  if (claimed > app::ipc_mailbox_bytes_t::capacity) {
    FUZZ_CHECK(walk.broken && frames == 0);
    return 0;
  }
  FUZZ_CHECK(box.fill(fill) && fill <= first);
  // The rest arrives: appended behind what is left.
  std::uint32_t appended = 0;
  FUZZ_CHECK(box.append(data + 12 + first, body - first, appended));
  FUZZ_CHECK(appended == body - first);
  app::walk_mailbox(box, cutter, deliver);
  FUZZ_CHECK(box.fill(fill) && fill <= app::ipc_mailbox_bytes_t::capacity);
  // A too small mapping is refused whatever the header says.
  app::ipc_mailbox_bytes_t small(memory.data(), 64);
  FUZZ_CHECK(app::walk_mailbox(small, cutter, deliver).broken);
  return 0;
}
