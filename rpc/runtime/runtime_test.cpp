#include "rpc/core/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "rpc/core/except.h"
#include "rpc/core/process_alive.h"
#include "rpc/core/trace_names.h"
#include "rpc/runtime/runtime_impl.h"

namespace quiver {
namespace {

TEST(identifiers, guid_order_text_and_result_names) {
  EXPECT_TRUE((guid_t{1, 0}) < (guid_t{1, 1}));
  EXPECT_TRUE((guid_t{1, 0}) < (guid_t{0x8000000000000000ull, 0}));
  EXPECT_EQ(guid_t{}.to_string(), base::string_t("(0x0, 0x0)"));
  EXPECT_EQ((guid_t{1, 0xab}).to_string(), base::string_t("(0x1, 0xab)"));
  EXPECT_FALSE(guid_t::random() == guid_t::random());
  EXPECT_EQ((rpc_address_t{1234, 0, 3, 0}).to_string(), base::string_t("(0|0|1234|3)"));
  EXPECT_STREQ(result_name(0x80010108), "rpc_e_disconnected");
  EXPECT_STREQ(result_name(0xA0010A09), "connection_rejected");
  EXPECT_STREQ(result_name(0), "ok");
  EXPECT_STREQ(result_name(0x80004004), "");
  EXPECT_STREQ(result_name(0x12345678), "");
}

TEST(identifiers, trace_names_and_process_alive) {
  auto names = get_rpc_trace_names();
  EXPECT_EQ(names->get_mid_name(mid_rpc_release), base::string_t("rpc_release"));
  EXPECT_EQ(names->get_mid_name(guid_t{1, 2}), base::string_t("MID (0x1, 0x2)"));
  names->register_iid_name(guid_t{3, 4}, "first");
  names->register_iid_name(guid_t{3, 4}, "second");
  EXPECT_EQ(names->get_iid_name(guid_t{3, 4}), base::string_t("second"));
  EXPECT_EQ(names->get_iid_name(guid_t{3, 5}), base::string_t("IID (0x3, 0x5)"));
  EXPECT_FALSE(is_process_alive(0));
  EXPECT_TRUE(is_process_alive(static_cast<std::uint32_t>(::getpid())));
  EXPECT_TRUE(is_process_alive(1));  // another user's process
}

TEST(runtime, one_per_thread_routing_and_flags) {
  EXPECT_FALSE(get_runtime());
  {
    runtime_scope_t scope;
    EXPECT_THROW(runtime_scope_t second, except_t);
    runtime_ref_t runtime = get_runtime();
    ASSERT_TRUE(runtime);
    const auto inproc = runtime->get_rpc_apartment(quiver_impl::kind_inproc);
    ASSERT_TRUE(inproc);
    EXPECT_EQ(runtime->get_rpc_apartment(rpc_address_t{5, 0, 0, 0}).get(), inproc.get());
    EXPECT_EQ(
        runtime->get_rpc_apartment(rpc_address_t{5, static_cast<std::uint32_t>(::getpid()), 0, 0})
            .get(),
        inproc.get());
    try {
      runtime->get_rpc_apartment(rpc_address_t{5, 1, 0, 0});
      FAIL();
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::rpc_apartment_not_exists);
    }
    EXPECT_THROW(runtime->get_rpc_apartment(rpc_address_t{5, 0, 0, 9}), except_t);
    EXPECT_FALSE(runtime->get_rpc_apartment(quiver_impl::kind_fiber));
    EXPECT_FALSE(runtime->get_tqnet_object_storage());
    EXPECT_TRUE(runtime->get_inproc_object_storage());
    EXPECT_TRUE(runtime->get_object_factory());
    // Another thread may not use it.
    std::uint32_t code = 0;
    std::thread([&] {
      try {
        runtime->step();
      } catch (const except_t& e) {
        code = e.code();
      }
    }).join();
    EXPECT_EQ(code, rc::thread_assertion_failure);
  }
  EXPECT_FALSE(get_runtime());
  runtime_scope_t reopened;
  EXPECT_TRUE(get_runtime());
}

TEST(runtime, flags_bring_the_inter_process_apartment_and_take_it_away) {
  runtime_scope_t scope;
  EXPECT_FALSE(scope.runtime()->get_rpc_apartment(quiver_impl::kind_interproc));
  scope.runtime()->set_flags(flag_interproc);
  EXPECT_TRUE(scope.runtime()->get_rpc_apartment(quiver_impl::kind_interproc));
  EXPECT_TRUE(scope.runtime()->get_interproc_object_storage());
  scope.runtime()->set_flags(0);
  EXPECT_FALSE(scope.runtime()->get_rpc_apartment(quiver_impl::kind_interproc));
  EXPECT_TRUE(scope.runtime()->get_rpc_apartment(quiver_impl::kind_inproc));
}

TEST(runtime, traces_nest) {
  runtime_scope_t scope;
  auto host = query<i_rpc_trace_host_t>(scope.runtime().get());
  ASSERT_TRUE(host);
  host->start_rpc_trace("a");
  host->start_rpc_trace("b");
  host->stop_rpc_trace();
  host->stop_rpc_trace();
  EXPECT_THROW(host->stop_rpc_trace(), except_t);
}

TEST(runtime, ipc_scope_and_disconnected_posts) {
  EXPECT_EQ(get_ipc_scope(), 1u);
  EXPECT_EQ(set_ipc_scope(7), 1u);
  EXPECT_THROW(get_ipc_scope(), except_t);
  { ipc_scope_guard_t guard(true); }
  EXPECT_EQ(get_ipc_scope(), 2u);
  set_ipc_scope(1);
  EXPECT_TRUE(is_proxy_connected(nullptr));
}

}  // namespace
}  // namespace quiver
