// An apartment that root keeps among another user's objects: that user's
// processes find it and call it both ways, what root makes there is the
// user's, and a process of a third user reaches none of it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/process/shared_memory.h"
#include "platform/object_home.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/apartments/ipc_test_util.h"
#include "rpc/ipc/names.h"

namespace quiver {
namespace {

using namespace quiver::test;

constexpr std::uint32_t user = 65534;
constexpr std::uint32_t third = 65533;

class plain_calc_t final : public object_t<i_calc_t> {
 public:
  std::uint32_t add(const std::uint32_t& a, const std::uint32_t& b) override { return a + b; }
  void note(const base::string_t& text) override {
    if (text == base::string_t("quit")) get_runtime()->quit();
  }
  base::string_t echo(const base::string_t& text) override { return text; }
  std::uint32_t call_back(const calc_ref_t& other, const std::uint32_t& v) override {
    return other ? other->add(v, 1) : 0;
  }
  void fail() override { throw except_t(rc::e_invalidarg); }
};

class ipc_foreign_home_test : public ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    // The system-wide scope, where every user's objects go by the same names.
    set_ipc_scope(2);
    share_with_other_users();
    register_interface<calc_kit>();
    key_ = guid_t::random();
  }
  // A child as `uid` that opens its runtime (making its object directory),
  // says 1, waits for `go`, then says what `body` gives.
  pid_t as_user(std::uint32_t uid, pipe_t& go, pipe_t& out,
                const std::function<std::uint32_t()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
        out.put(9);
        ::_exit(0);
      }
      {
        runtime_scope_t scope(flag_interproc);
        out.put(1);
        go.get();
        out.put(body());
      }
      ::_exit(0);
    }
    children_.push_back(child);
    return child;
  }
  void TearDown() override {
    ipc_fixture_t::TearDown();
    set_ipc_scope(1);
  }
  guid_t key_;
};

TEST_F(ipc_foreign_home_test, only_that_user_reaches_roots_apartment_among_its_objects) {
  const guid_t key = key_;
  pipe_t go, out, other_go, other_out;
  as_user(user, go, out, [key] {
    const calc_ref_t calc = query<i_calc_t>(ipc_storage()->get_object(key).get());
    if (!calc) return 0u;
    // Both ways: root's apartment calls back into this process.
    const calc_ref_t mine(new plain_calc_t());
    const std::uint32_t sum = calc->add(40, 2) + calc->call_back(mine, 6);
    calc->note("quit");
    return sum;
  });
  as_user(third, other_go, other_out, [key] {
    // Its own table knows nothing of it, and the user's it cannot open.
    base::shared_memory_t table;
    table.set_quiet();
    table.set_home(user);
    const bool opened = table.open_existing(ipc_object_name(2, "qipcstobjs"));
    return !ipc_storage()->get_object(key) && !opened ? 1u : 0u;
  });
  ASSERT_EQ(out.get(), 1u);
  ASSERT_EQ(other_out.get(), 1u);

  pipe_t served;
  const pid_t server = ::fork();
  if (server == 0) {
    {
      runtime_scope_t scope(flag_interproc, nullptr, user);
      const bool published = ipc_storage()->set_object(key_, i_calc_t::interface_id,
                                                       static_cast<i_calc_t*>(new plain_calc_t()));
      served.put(published ? 1 : 0);
      scope.runtime()->run();
    }
    ::_exit(0);
  }
  children_.push_back(server);
  ASSERT_EQ(served.get(), 1u);

  // The table root wrote among the user's objects is the user's, owner-only.
  std::string problem;
  const int home = platform::open_object_home(user, problem);
  ASSERT_GE(home, 0) << problem;
  struct stat st {};
  EXPECT_EQ(::fstatat(home, ipc_object_name(2, "qipcstobjs").system_name().c_str(), &st,
                      AT_SYMLINK_NOFOLLOW),
            0);
  ::close(home);
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  other_go.put(1);
  EXPECT_EQ(other_out.get(), 1u);
  go.put(1);
  EXPECT_EQ(out.get(), 42u + 7u);
}

}  // namespace
}  // namespace quiver
