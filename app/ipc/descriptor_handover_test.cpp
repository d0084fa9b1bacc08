#include "app/ipc/descriptor_handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "app/ipc/ipc_test_util.h"

namespace app {
namespace {

std::string unique_prefix() {
  return "kvfd" + std::to_string(::getpid()) + "x" + std::to_string(std::random_device()());
}

// The sockets live in the object directory of a root of the test's own.
class descriptor_handover : public test::ipc_test_t {};

bool no_pause(int) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// A pipe's read end passes; what is written to the pipe arrives through the
// received descriptor.
TEST_F(descriptor_handover, the_asking_process_gets_the_descriptor_and_nobody_else) {
  const std::string prefix = unique_prefix();
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);

  descriptor_offer_t offer;
  ASSERT_TRUE(offer.listen(prefix, self));
  // The name is taken while the offer stands.
  descriptor_offer_t twin;
  EXPECT_FALSE(twin.listen(prefix, self));

  // An offer waits for one process only: a connection of another pid gets nothing.
  bool handed_to_other = true;
  std::thread wrong([&] { handed_to_other = offer.hand_over(pipe_ends[0], self + 1, 300); });
  const int none = take_offered_descriptor(prefix, self, ::geteuid(), 200, no_pause);
  wrong.join();
  EXPECT_FALSE(handed_to_other);
  EXPECT_LT(none, 0);

  bool handed = false;
  std::thread right([&] { handed = offer.hand_over(pipe_ends[0], self, 5000); });
  const int received = take_offered_descriptor(prefix, self, ::geteuid(), 5000, no_pause);
  right.join();
  EXPECT_TRUE(handed);
  ASSERT_GE(received, 0);
  EXPECT_NE(received, pipe_ends[0]);
  EXPECT_EQ(::fcntl(received, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
  char byte = 0;
  EXPECT_EQ(::read(received, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  for (int fd : {received, pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

TEST_F(descriptor_handover, a_name_held_by_another_process_is_not_trusted) {
  const std::string prefix = unique_prefix();
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  // Another process squats the name this process would offer under.
  test::child_t squatter([&] {
    static descriptor_offer_t offer;
    return offer.listen(prefix, self);
  });
  ASSERT_TRUE(squatter.result());
  EXPECT_LT(take_offered_descriptor(prefix, self, ::geteuid(), 200, no_pause), 0);
  // Nobody listening at all.
  EXPECT_LT(take_offered_descriptor(prefix, self + 1, ::geteuid(), 200, no_pause), 0);
}

}  // namespace
}  // namespace app
