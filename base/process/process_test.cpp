#include "base/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

using base::upid_t;

TEST(upid, construction_validity_and_equality) {
  EXPECT_FALSE(upid_t().is_valid());
  EXPECT_TRUE(upid_t(5).is_valid());
  EXPECT_TRUE(upid_t(0, 5).is_valid());
  EXPECT_EQ(upid_t(5).word, 0u);
  EXPECT_TRUE(upid_t(5) == upid_t(5, 0));
  EXPECT_FALSE(upid_t(5) == upid_t(5, 1));
  EXPECT_FALSE(upid_t(5) == upid_t(6));
}

TEST(upid, liveness) {
  EXPECT_TRUE(upid_t(base::current_pid()).is_alive());
  EXPECT_TRUE(upid_t(1).is_alive());
  EXPECT_FALSE(upid_t().is_alive());
  EXPECT_FALSE(upid_t(0, 5).is_alive());
  // Not process ids: kill would take them for process groups or for "all".
  EXPECT_FALSE(upid_t(0xFFFFFFFFu).is_alive());
  EXPECT_FALSE(upid_t(0x80000001u).is_alive());
}

TEST(upid, an_ended_child_is_not_alive_before_it_is_reaped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  const upid_t handle(static_cast<std::uint32_t>(child));
  // Bounded wait for the child to end; it stays a zombie until waitpid.
  for (int i = 0; i < 200 && handle.is_alive(); ++i) ::usleep(10 * 1000);
  EXPECT_FALSE(handle.is_alive());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(handle.is_alive());
}

TEST(upid, terminate) {
  EXPECT_FALSE(upid_t(0, 5).terminate(false));
  EXPECT_FALSE(upid_t(0xFFFFFFFFu).terminate(true));
  for (const bool force : {false, true}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    EXPECT_TRUE(upid_t(static_cast<std::uint32_t>(child)).terminate(force));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), force ? SIGKILL : SIGTERM);
  }
}

TEST(upid, streams_pid_then_word) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_le_t writer(buffer);
  upid_t(0x01020304u, 0x1122334455667788ull).write(writer);
  ASSERT_EQ(buffer.size(), 12u);
  base::prot::data_reader_le_t reader(buffer);
  upid_t read;
  read.read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_TRUE(read == upid_t(0x01020304u, 0x1122334455667788ull));
}

TEST(upid, user_id_ignores_the_pid) {
  EXPECT_EQ(upid_t(1).user_id(), upid_t(base::current_pid()).user_id());
  EXPECT_EQ(base::process_user_id(12345), upid_t(1).user_id());
}

}  // namespace
