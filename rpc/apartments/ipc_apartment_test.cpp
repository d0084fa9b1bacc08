#include "rpc/apartments/ipc_apartment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/strings/key_prefix.h"
#include "base/threading/thread_id.h"
#include "platform/root_test_util.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/apartments/ipc_test_util.h"
#include "rpc/ipc/names.h"

namespace quiver {
namespace {

using namespace quiver::test;

// A child process that serves a calc under `key` until it is told to end.
class serving_calc_t final : public object_t<i_calc_t> {
 public:
  explicit serving_calc_t(pipe_t* out) : out_(out) {}
  std::uint32_t add(const std::uint32_t& a, const std::uint32_t& b) override { return a + b; }
  void note(const base::string_t& text) override {
    if (text == base::string_t("report")) {
      out_->put(static_cast<std::uint32_t>(ipc_apartment()->exported_entries()));
      out_->put(ipc_apartment()->exported_references());
    } else if (text == base::string_t("quit")) {
      get_runtime()->quit();
    }
  }
  base::string_t echo(const base::string_t& text) override {
    if (text == base::string_t("hang")) ::pause();
    return text;
  }
  std::uint32_t call_back(const calc_ref_t& other, const std::uint32_t& v) override {
    return other ? other->add(v, 1) : 0;
  }
  void fail() override { throw except_t(rc::e_invalidarg); }

 private:
  pipe_t* out_;
};

class ipc_apartment_test : public ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    register_interface<calc_kit>();
    key_ = guid_t::random();
  }
  // Forks a child that publishes a serving calc, says 1, and serves.
  pid_t spawn_server(pipe_t& out) {
    return spawn(out, [&] {
      ipc_storage()->set_object(key_, i_calc_t::interface_id,
                                static_cast<i_calc_t*>(new serving_calc_t(&out)));
    });
  }
  guid_t key_;
};

TEST_F(ipc_apartment_test, a_published_object_is_called_both_ways) {
  pipe_t out;
  spawn_server(out);
  runtime_scope_t scope(flag_interproc);
  const calc_ref_t calc = query<i_calc_t>(ipc_storage()->get_object(key_).get());
  ASSERT_TRUE(calc);
  const calc_ref_t again = query<i_calc_t>(ipc_storage()->get_object(key_).get());
  EXPECT_EQ(calc.get(), again.get());
  EXPECT_EQ(calc->add(40, 2), 42u);
  EXPECT_EQ(calc->echo("across"), base::string_t("across"));
  // One acquire counted one reference for this apartment: one entry there,
  // and the second get_object posted no acquire of its own.
  calc->note("report");
  EXPECT_EQ(out.get(), 1u);
  EXPECT_EQ(out.get(), 1u);
  // The child calls back into an object of this process while we wait.
  calc_ref_t mine(new calc_t());
  EXPECT_EQ(calc->call_back(mine, 9), 10u);
  try {
    calc->fail();
    FAIL();
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::e_invalidarg);
  }
  EXPECT_FALSE(ipc_storage()->unset_object(key_));  // another apartment's entry
  EXPECT_EQ(ipc_apartment()->process_refs(static_cast<std::uint32_t>(children_[0])), 1u);
  EXPECT_TRUE(ipc_apartment()->watches(static_cast<std::uint32_t>(children_[0])));
}

TEST_F(ipc_apartment_test, a_dead_peer_fails_the_waiting_send_and_frees_its_entry) {
  pipe_t out;
  const pid_t child = spawn_server(out);
  runtime_scope_t scope(flag_interproc);
  class observer_t final : public object_t<i_rpc_address_observer_t> {
   public:
    void on_rpc_address_logout(const quiver_impl::rpc_address_logout_t& logout) override {
      codes.push_back(static_cast<std::uint32_t>(logout.result));
    }
    std::vector<std::uint32_t> codes;
  };
  base::auto_acquire_t<observer_t> observer(new observer_t());
  scope.runtime()->register_rpc_address_observer(observer.get());
  const calc_ref_t calc = query<i_calc_t>(ipc_storage()->get_object(key_).get());
  ASSERT_TRUE(calc);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child, SIGKILL);
  });
  try {
    calc->echo("hang");
    ADD_FAILURE() << "no exception";
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::process_crashed);
  }
  killer.join();
  ::waitpid(child, nullptr, 0);
  children_.clear();
  EXPECT_EQ(observer->codes, (std::vector<std::uint32_t>{rc::process_crashed}));
  EXPECT_FALSE(query<i_proxy_t>(calc.get())->is_connected());
  // The next scan frees the dead process's entry.
  EXPECT_FALSE(ipc_storage()->get_object(key_));
  EXPECT_TRUE(ipc_storage()->set_object(key_, i_calc_t::interface_id,
                                        static_cast<i_calc_t*>(new calc_t())));
  EXPECT_TRUE(ipc_storage()->unset_object(key_));
}

TEST_F(ipc_apartment_test, a_process_that_gets_a_dead_peers_pid_is_watched) {
  pipe_t first_out;
  const pid_t first = spawn_server(first_out);
  // The second server must be forked by a process without a runtime: one
  // made now waits for the pid to give it.
  pipe_t order, reply, out;
  const pid_t forker = ::fork();
  if (forker == 0) {
    const pid_t server = fork_as(static_cast<pid_t>(order.get()));
    if (server == 0) {
      runtime_scope_t scope(flag_interproc);
      ipc_storage()->set_object(key_, i_calc_t::interface_id,
                                static_cast<i_calc_t*>(new serving_calc_t(&out)));
      out.put(1);
      scope.runtime()->run();

      ::_exit(0);
    }
    reply.put(server < 0 ? 0u : static_cast<std::uint32_t>(server));
    if (server > 0) ::waitpid(server, nullptr, 0);
    ::_exit(0);
  }
  children_.push_back(forker);

  runtime_scope_t scope(flag_interproc);
  calc_ref_t calc = query<i_calc_t>(ipc_storage()->get_object(key_).get());
  ASSERT_TRUE(calc);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  children_.erase(children_.begin());
  try {
    calc->add(1, 2);
    ADD_FAILURE() << "no exception";
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::process_crashed);
  }
  EXPECT_FALSE(ipc_apartment()->watches(static_cast<std::uint32_t>(first)));
  EXPECT_FALSE(ipc_storage()->get_object(key_));  // frees the dead entry

  remove_mailbox_of(first);
  order.put(static_cast<std::uint32_t>(first));
  const pid_t second = static_cast<pid_t>(reply.get());
  if (second == 0) GTEST_SKIP() << "the dead peer's pid could not be given again (needs root)";
  ASSERT_EQ(out.get(), 1u);
  // Taking the new process's object counts it again under the old count: it
  // must be watched, or its death would leave calls waiting on it for good.
  calc = query<i_calc_t>(ipc_storage()->get_object(key_).get());
  ASSERT_TRUE(calc);
  EXPECT_TRUE(ipc_apartment()->watches(static_cast<std::uint32_t>(second)));
  ::kill(second, SIGKILL);
}

TEST_F(ipc_apartment_test, after_a_logout_posts_drop_and_sends_fail) {
  pipe_t out;
  spawn_server(out);
  runtime_scope_t scope(flag_interproc);
  const calc_ref_t calc = query<i_calc_t>(ipc_storage()->get_object(key_).get());
  ASSERT_TRUE(calc);
  EXPECT_EQ(calc->add(1, 1), 2u);
  calc->note("quit");  // the child closes its runtime and tells us
  EXPECT_EQ(out.get(), 2u);
  for (int i = 0; i < 100 && query<i_proxy_t>(calc.get())->is_connected(); ++i) {
    scope.runtime()->get_host()->wait(10);
  }
  EXPECT_FALSE(query<i_proxy_t>(calc.get())->is_connected());
  calc->note("dropped");
  EXPECT_THROW(calc->add(1, 1), except_t);
}

// A reference the owner's in-process apartment exported can come back
// through its inter-process apartment (a proxy passed on to another process
// by a third apartment), and the other way round: both answer for the owner.
TEST_F(ipc_apartment_test, the_local_apartments_of_one_owner_resolve_each_others_exports) {
  runtime_scope_t scope(flag_interproc);
  auto* inproc = static_cast<quiver_impl::apartment_base_t*>(
      get_runtime()->get_rpc_apartment(quiver_impl::kind_inproc).get());
  auto* interproc = ipc_apartment();
  ASSERT_TRUE(inproc != nullptr && interproc != nullptr);
  calc_ref_t by_inproc(new calc_t());
  calc_ref_t by_interproc(new calc_t());
  const auto word_of = [](const calc_ref_t& o) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o.get()));
  };
  const rpc_address_t client{7, 8, 0, 0};
  EXPECT_FALSE(interproc->resolve_export(word_of(by_inproc)));
  inproc->export_rpc_ref({i_calc_t::interface_id, word_of(by_inproc), client}, by_inproc.get());
  interproc->export_rpc_ref({i_calc_t::interface_id, word_of(by_interproc), client},
                            by_interproc.get());
  EXPECT_EQ(interproc->resolve_export(word_of(by_inproc)).get(),
            static_cast<i_unknown_t*>(by_inproc.get()));
  EXPECT_EQ(inproc->resolve_export(word_of(by_interproc)).get(),
            static_cast<i_unknown_t*>(by_interproc.get()));
  EXPECT_FALSE(interproc->resolve_export(word_of(by_inproc) + 8));
}

TEST_F(ipc_apartment_test, the_table_has_64_entries) {
  runtime_scope_t scope(flag_interproc);
  calc_ref_t object(new calc_t());
  std::vector<guid_t> keys;
  std::uint32_t code = 0;
  for (int i = 0; i < 70 && code == 0; ++i) {
    const guid_t key = guid_t::random();
    try {
      if (ipc_storage()->set_object(key, i_calc_t::interface_id, object.get())) keys.push_back(key);
    } catch (const except_t& e) {
      code = e.code();
    }
  }
  EXPECT_EQ(code, rc::object_storage_error);
  EXPECT_EQ(keys.size(), 64u);
  EXPECT_FALSE(ipc_storage()->set_object(keys[0], i_calc_t::interface_id, object.get()));
  // This apartment's own entry gives back the object itself.
  EXPECT_EQ(query<i_calc_t>(ipc_storage()->get_object(keys[0]).get()).get(), object.get());
  for (const guid_t& key : keys) EXPECT_TRUE(ipc_storage()->unset_object(key));
  rpc_address_t address{0, 0, 0, 0};
  ipc_apartment()->upapartment_rpc_address(address);
  EXPECT_EQ(address.process_id, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace quiver
