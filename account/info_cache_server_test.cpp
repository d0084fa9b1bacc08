// The published account store: a process of the store's user reads and
// writes the record through it; a process of another user finds nothing.

#include "account/info_cache_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "account/info_store.h"
#include "account/kits.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "rpc/apartments/ipc_test_util.h"

namespace app {
namespace {

using quiver::test::pipe_t;

class account_info_cache_server_test : public quiver::test::ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    share_with_other_users();
    provider_.add_layer(7, std::make_unique<config_test::memory_layer_t>());
  }
  // A child as `uid` that looks for the store of `user` for ~5 s and runs
  // `body` on what it found (null when nothing); says what `body` gives.
  // Given `go`, it looks once, when `go` says so.
  void child(std::uint32_t uid, std::uint32_t user, pipe_t& out,
             const std::function<std::uint32_t(account::i_account_info_cache_t*)>& body,
             pipe_t* go = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) {
        out.put(9);
        ::_exit(0);
      }
      {
        quiver::runtime_scope_t scope(quiver::flag_interproc);
        account::register_interfaces();
        base::auto_acquire_t<account::i_account_info_cache_t> found;
        if (go != nullptr) {
          go->get();
          found = find_account_info_cache(user);
        } else {
          for (int i = 0; i < 100 && !found; ++i) {
            found = find_account_info_cache(user);
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }
        out.put(body(found.get()));
      }
      ::_exit(0);
    }
    children_.push_back(pid);
  }
  config::config_provider_t provider_;
};

TEST_F(account_info_cache_server_test, the_users_processes_use_the_store_and_nobody_else_finds_it) {
  const std::uint32_t me = static_cast<std::uint32_t>(::geteuid());
  // The children first: a fork after the store was published would copy
  // this process's own storage with it.
  pipe_t out;
  child(me, me, out, [](account::i_account_info_cache_t* cache) -> std::uint32_t {
    if (cache == nullptr || !quiver::query<quiver::i_proxy_t>(cache)) return 0;
    account::account_info_t info;
    info.state = 1;
    info.account_name = "ann@example.org";
    cache->set_account_info(info);
    cache->set_auth_methods({1, 21});
    // The store follows its configuration's change before it answers.
    return cache->get_account_info().state == 1 && cache->get_auth_methods().size() == 2 ? 1 : 0;
  });
  pipe_t other;
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    child(65534, me, other, [](account::i_account_info_cache_t* cache) -> std::uint32_t {
      return cache == nullptr ? 1 : 0;
    });
  }
  base::auto_acquire_t<account_info_store_t> store(new account_info_store_t(&provider_, nullptr));
  account_info_cache_server_t server(store.get(), me);
  EXPECT_EQ(out.get(), 1u);
  EXPECT_EQ(std::string(store->get_account_info().account_name.c_str()), "ann@example.org");
  if (as_root) {
    EXPECT_EQ(other.get(), 1u);
  }
}

// The frontend tells the service of its store right after making the
// server: the store must be found then, not some time later.
TEST_F(account_info_cache_server_test, the_store_is_published_once_the_server_is_made) {
  const std::uint32_t me = static_cast<std::uint32_t>(::geteuid());
  pipe_t out;
  pipe_t go;
  child(
      me, me, out,
      [](account::i_account_info_cache_t* cache) -> std::uint32_t { return cache ? 1 : 0; }, &go);
  base::auto_acquire_t<account_info_store_t> store(new account_info_store_t(&provider_, nullptr));
  account_info_cache_server_t server(store.get(), me);
  go.put(1);
  EXPECT_EQ(out.get(), 1u);
}

}  // namespace
}  // namespace app
