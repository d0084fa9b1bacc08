#include "app/ipc/ipc_ring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/ipc/ipc_link_socket.h"
#include "app/ipc/ipc_mailbox.h"
#include "base/sync/waitable.h"

namespace app {
namespace {

using clock_t_ = std::chrono::steady_clock;

std::uint8_t pattern_at(std::uint64_t position) {
  return static_cast<std::uint8_t>(position % 251);
}

// Both ends of a sealed link in one process: the writer's mailbox and the
// reader's over one ring, each with its end of the link's socket.
struct sealed_link_t {
  ipc_mailbox_t writer;
  ipc_mailbox_t reader;

  bool open() {
    // The segments first: starting one closes what the mailbox held.
    if (!writer.create_sealed(false)) return false;
    const int copy = ::fcntl(writer.sealed_fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0 || !reader.adopt_sealed(copy, true)) return false;
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    writer.set_link_socket(std::make_shared<ipc_link_socket_t>(fds[0]));
    reader.set_link_socket(std::make_shared<ipc_link_socket_t>(fds[1]));
    return true;
  }
};

// The writer offers more than fits and, left with bytes, sleeps until the
// reader says it freed room, as a link's sender does; the reader takes
// whenever it likes, in pieces, so its takes overlap the writer's appends
// at every point. A wake-up lost in that overlap leaves the writer asleep
// beside a ring with room.
TEST(ipc_ring_test, writer_left_with_bytes_is_woken_whenever_the_reader_frees_room) {
  sealed_link_t link;
  ASSERT_TRUE(link.open());
  constexpr std::uint64_t total = 256ull << 20;
  constexpr std::uint32_t piece = 256u << 10;
  constexpr std::uint32_t stall_ms = 2000;
  const auto deadline = clock_t_::now() + std::chrono::seconds(120);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> lost_wakes{0};
  std::atomic<std::uint64_t> broken_bytes{0};
  std::uint64_t received = 0;

  std::thread writer([&] {
    std::vector<std::uint8_t> source(ipc_ring_t::capacity + 251);
    for (std::uint32_t i = 0; i < source.size(); ++i) source[i] = pattern_at(i);
    std::uint64_t sent = 0;
    // Bounded by the deadline and the reader's stop.
    while (sent < total && !stop.load() && clock_t_::now() < deadline) {
      const auto offered =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(total - sent, ipc_ring_t::capacity));
      std::uint32_t taken = 0;
      if (!link.writer.append(source.data() + sent % 251, offered, taken)) break;
      sent += taken;
      if (taken != 0) link.writer.signal();
      if (taken == offered) continue;
      if (link.writer.event().wait_for(stall_ms) == base::wait_signalled) continue;
      std::uint32_t used = 0;
      if (link.writer.fill(used) && used < ipc_ring_t::capacity) {
        ++lost_wakes;
        break;
      }
    }
    stop = true;
  });

  std::vector<std::uint8_t> into(piece);
  // Bounded by the deadline and the writer's stop.
  while (received < total && clock_t_::now() < deadline) {
    ASSERT_TRUE(link.reader.lock());
    std::uint32_t taken = 0;
    const bool ok = link.reader.bytes().take(into.data(), piece, taken);
    link.reader.unlock();
    ASSERT_TRUE(ok);
    for (std::uint32_t i = 0; i < taken; ++i)
      if (into[i] != pattern_at(received + i)) ++broken_bytes;
    received += taken;
    if (taken == 0 && stop.load()) break;
    if (taken == 0) (void)link.reader.event().wait_for(1);
  }
  stop = true;
  writer.join();
  EXPECT_EQ(lost_wakes.load(), 0u)
      << "the writer slept " << stall_ms << " ms beside a ring with room";
  EXPECT_EQ(broken_bytes.load(), 0u);
  EXPECT_EQ(received, total);
}

// One thread, so the ring's view is the truth: the reader is told to wake
// the writer exactly when its take freed room in a full ring.
TEST(ipc_ring_test, reader_is_told_to_wake_the_writer_after_a_take_from_a_full_ring) {
  struct case_t {
    std::uint32_t filled;
    std::uint32_t asked;
    bool wake;
  };
  const case_t cases[] = {
      {ipc_ring_t::capacity, 1, true},
      {ipc_ring_t::capacity, ipc_ring_t::capacity, true},
      {ipc_ring_t::capacity, 0, false},
      {ipc_ring_t::capacity - 1, 1, false},
      {0, 16, false},
  };
  std::vector<std::uint8_t> source(ipc_ring_t::capacity + 1, 7);
  std::vector<std::uint8_t> into(ipc_ring_t::capacity);
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filled << " filled, " << c.asked << " asked");
    std::vector<std::uint32_t> memory(ipc_ring_t::byte_size / 4);
    ipc_ring_t(memory.data()).init();
    ipc_ring_t writer(memory.data());
    ipc_ring_t reader(memory.data());
    std::uint32_t put = 0;
    // More than fits: the writer takes the room and no more.
    ASSERT_TRUE(
        writer.append(source.data(),
                      c.filled == ipc_ring_t::capacity ? ipc_ring_t::capacity + 1 : c.filled, put));
    ASSERT_EQ(put, c.filled);
    std::uint32_t taken = 0;
    std::uint32_t held = 0;
    bool wake = false;
    ASSERT_TRUE(reader.take(into.data(), c.asked, taken, held, wake));
    EXPECT_EQ(held, c.filled);
    EXPECT_EQ(wake, c.wake);
  }
}

}  // namespace
}  // namespace app
