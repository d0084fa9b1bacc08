#include "service/core/ipc_registry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace app {
namespace {

using heard_t = std::vector<std::string>;

// A fiber standing for a link (or the service): notes what reaches it
// until a tag ends it.
fiber::fiber_ref_t listener(fiber::scheduler_t& scheduler, heard_t& heard) {
  return fiber::spawn(&scheduler, [&heard] {
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || fiber::msg_cast<fiber::test::tag_msg_t>(msg)) return;
      if (auto* update = fiber::msg_cast<settings_update_msg_t>(msg)) {
        heard.push_back("settings " + std::to_string(update->location));
      } else if (auto* forward = fiber::msg_cast<forward_packet_msg_t>(msg)) {
        heard.push_back("forward " + std::to_string(forward->session_id));
      } else if (fiber::msg_cast<send_packet_msg_t>(msg)) {
        heard.push_back("send");
      }
    }
  });
}

// Links by name, listed in the registry, each on a fiber of its own; the
// body runs on a fiber of the same scheduler, then every link ends.
struct links_t {
  fiber::scheduler_t scheduler;
  ipc_registry_t registry;
  std::map<std::string, heard_t> heard;
  std::map<std::string, fiber::fiber_ref_t> fibers;

  void add(const std::string& name, std::int32_t role, std::uint32_t user, std::uint32_t pid) {
    fibers[name] = listener(scheduler, heard[name]);
    ipc_connection_entry_t entry;
    entry.fiber = fibers[name];
    entry.name = base::string_t(name.c_str());
    entry.process = base::upid_t(pid, pid * 10u);
    entry.role = role;
    entry.sub_id = user;
    registry.connections().push_back(entry);
  }
  fiber::fiber_t* fiber(const std::string& name) { return fibers[name].get(); }
  void run(const std::function<void()>& body) {
    fiber::test::hang_guard_t guard(scheduler);
    fiber::spawn(&scheduler, [&] {
      body();
      for (auto& [name, link] : fibers) fiber::post(link.get(), fiber::test::tag("end"));
    });
    EXPECT_EQ(scheduler.run(), 0u);
  }
};

const service_packet_ref_t packet;

TEST(ipc_registry, sends_reach_the_links_of_the_role_and_user_asked_for) {
  links_t links;
  links.add("a", ipc_role_frontend, 1000, 11);
  links.add("b", ipc_role_frontend, 1000, 12);
  links.add("c", ipc_role_control, 1000, 13);
  links.add("d", ipc_role_frontend, 1001, 14);
  links.run([&] {
    ipc_registry_t& r = links.registry;
    EXPECT_TRUE(r.send_to_processes(ipc_role_frontend, 1000, packet, false));  // a only
    EXPECT_TRUE(r.send_to_processes(ipc_role_frontend, 1000, packet, true));   // a, b
    EXPECT_TRUE(r.send_to_processes(ipc_role_frontend, ipc_registry_t::any_sub_id, packet, true));
    EXPECT_FALSE(r.send_to_processes(ipc_role_backend, 1000, packet, true));
    EXPECT_TRUE(r.forward_to_process(ipc_role_control, 1000, 7, packet));
    EXPECT_FALSE(r.forward_to_process(ipc_role_control, 1001, 8, packet));
    ipc_process_info_t d{base::string_t("d"), base::upid_t(14, 140), ipc_role_frontend, 1001};
    EXPECT_TRUE(r.send_to_process(d, packet));
    d.process.word = 141;  // the pid's other process
    EXPECT_FALSE(r.send_to_process(d, packet));
  });
  EXPECT_EQ(links.heard["a"], (heard_t{"send", "send", "send"}));
  EXPECT_EQ(links.heard["b"], (heard_t{"send", "send"}));
  EXPECT_EQ(links.heard["c"], (heard_t{"forward 7"}));
  EXPECT_EQ(links.heard["d"], (heard_t{"send", "send"}));
}

TEST(ipc_registry, a_users_settings_change_reaches_that_users_links_and_roots_reaches_all) {
  links_t links;
  links.add("a", ipc_role_frontend, 1000, 11);
  links.add("b", ipc_role_settings, 1000, 12);
  links.add("d", ipc_role_frontend, 1001, 14);
  heard_t service;
  const fiber::fiber_ref_t service_fiber = listener(links.scheduler, service);
  links.registry.set_service_fiber(service_fiber.get(), 1000);
  links.run([&] {
    ipc_registry_t& r = links.registry;
    r.broadcast_user_settings_update(1000, 1, links.fiber("b"));  // a, the service
    r.broadcast_user_settings_update(1001, 2, nullptr);           // d alone
    r.broadcast_user_settings_update(0, 3, links.fiber("a"));     // b, d, the service
    r.broadcast_settings_update(4, nullptr);                      // all
    fiber::post(service_fiber.get(), fiber::test::tag("end"));
  });
  EXPECT_EQ(links.heard["a"], (heard_t{"settings 1", "settings 4"}));
  EXPECT_EQ(links.heard["b"], (heard_t{"settings 3", "settings 4"}));
  EXPECT_EQ(links.heard["d"], (heard_t{"settings 2", "settings 3", "settings 4"}));
  EXPECT_EQ(service, (heard_t{"settings 1", "settings 3", "settings 4"}));
}

TEST(ipc_registry, an_accept_support_link_and_the_ordinary_frontend_never_stand_in_for_each_other) {
  links_t links;
  links.add("ordinary", ipc_role_frontend, 1000, 11);
  links.add("accept", ipc_role_frontend, 1000, 12);
  links.run([&] {
    ipc_registry_t& r = links.registry;
    EXPECT_EQ(r.running_instance(ipc_role_frontend, 1000, true), nullptr);
    r.accept_links().insert(links.fiber("accept"));
    ipc_connection_entry_t* ordinary = r.running_instance(ipc_role_frontend, 1000, false);
    ipc_connection_entry_t* accept = r.running_instance(ipc_role_frontend, 1000, true);
    ASSERT_NE(ordinary, nullptr);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(ordinary->fiber.get(), links.fiber("ordinary"));
    EXPECT_EQ(accept->fiber.get(), links.fiber("accept"));
    EXPECT_EQ(r.running_instance(ipc_role_frontend, 1001, false), nullptr);
    EXPECT_EQ(r.running_instance(ipc_role_settings, 1000, false), nullptr);
  });
}

TEST(ipc_registry, a_user_has_at_most_the_limit_of_silent_links_and_gets_each_back_once) {
  ipc_registry_t r;
  EXPECT_TRUE(r.add_silent_link(5, 2));
  EXPECT_TRUE(r.add_silent_link(5, 2));
  EXPECT_FALSE(r.add_silent_link(5, 2));
  EXPECT_EQ(r.silent_links(5), 2u);
  EXPECT_TRUE(r.add_silent_link(6, 2));  // another user's count is its own
  r.end_silent_link(5);
  EXPECT_EQ(r.silent_links(5), 1u);
  EXPECT_TRUE(r.add_silent_link(5, 2));
  for (int i = 0; i < 3; ++i) r.end_silent_link(5);  // more ends than links: no wrap
  EXPECT_EQ(r.silent_links(5), 0u);
  EXPECT_FALSE(r.add_silent_link(7, 0));
  EXPECT_EQ(r.silent_links(7), 0u);
}

}  // namespace
}  // namespace app
