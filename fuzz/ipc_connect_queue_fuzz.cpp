// A connect queue as another process may have written it: any 776 bytes.
// Taking must stay inside the queue, and the queue must keep its order and
// bound afterwards.
//
// Input: the queue's bytes (the rest zero); requests beyond them are made
// from the input too.

#include <cstdint>
#include <cstring>

#include "app/ipc/ipc_connect_queue.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2 * app::ipc_connect_queue_bytes_t::byte_size) return 0;
  app::ipc_connect_queue_layout_t layout{};
  std::memcpy(&layout, data, std::min<std::size_t>(size, sizeof(layout)));
  app::ipc_connect_queue_bytes_t queue(&layout);

  const std::uint32_t claimed = layout.count;
  std::uint32_t taken = 0;
  for (int i = 0; i < 40 && queue.take(); ++i) ++taken;
  FUZZ_CHECK(taken <= 32);
  FUZZ_CHECK(claimed > 32 ? taken == 0 : taken == claimed);
  FUZZ_CHECK(layout.count == 0);

  // Posted requests come out in order, 32 at most.
  app::ipc_connect_request_t request;
  for (std::uint32_t i = 0; i < 33; ++i) {
    request.pid = i + 1;
    if (size > sizeof(layout) + i) request.read_mailbox = data[sizeof(layout) + i];
    FUZZ_CHECK(queue.post(request) == (i < 32));
  }
  for (std::uint32_t i = 0; i < 32; ++i) {
    const std::optional<app::ipc_connect_request_t> out = queue.take();
    FUZZ_CHECK(out && out->pid == i + 1);
  }
  FUZZ_CHECK(!queue.take());
  return 0;
}
