#include "base/process/named_object.h"

#include <gtest/gtest.h>

namespace {

using base::system_object_name_t;

TEST(system_object_name, system_form_of_the_worked_example) {
  const system_object_name_t name("tq", "example");
  EXPECT_EQ(name.plain_name(), base::string_t("tq_example"));
  EXPECT_EQ(name.system_name(), base::string_t("x86_64_f61c7a7d3327b74f"));
}

TEST(system_object_name, system_form_is_23_characters_of_lower_hex) {
  for (const char* text : {"", "a", "connect_queue_1_2", "with space and ünïcode"}) {
    const base::string_t system = system_object_name_t("tq", text).system_name();
    ASSERT_EQ(system.length(), 23u) << text;
    const std::string s = system.c_str();
    EXPECT_EQ(s.substr(0, 7), "x86_64_");
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef", 7), std::string::npos) << s;
  }
}

TEST(system_object_name, constructors_and_the_per_user_invariant) {
  const struct {
    system_object_name_t name;
    std::uint8_t scope;
    std::int32_t user;
  } cases[] = {
      {system_object_name_t(), system_object_name_t::scope_unset, 0},
      {system_object_name_t("tq"), system_object_name_t::scope_unset, 0},
      {system_object_name_t("tq", "n"), system_object_name_t::scope_global, 0},
      {system_object_name_t("tq", "n", 501), system_object_name_t::scope_user, 501},
      {system_object_name_t("tq", "n", 0), system_object_name_t::scope_global, 0},
      {system_object_name_t(3, "tq", "n", 0), system_object_name_t::scope_global, 0},
      {system_object_name_t(2, "tq", "n", 0), system_object_name_t::scope_local, 0},
      {system_object_name_t(3, "tq", "n", 0).with_suffix("mtx"), system_object_name_t::scope_global,
       0},
      {system_object_name_t("tq", "n", 7).with_name_prefix("p"), system_object_name_t::scope_user,
       7},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].name.scope(), cases[i].scope) << i;
    EXPECT_EQ(cases[i].name.user_id(), cases[i].user) << i;
  }
}

TEST(system_object_name, suffix_and_name_prefix) {
  const system_object_name_t base_name("tq", "queue_1_2", 501);
  EXPECT_EQ(base_name.with_suffix("shm").plain_name(), base::string_t("tq_queue_1_2_shm"));
  EXPECT_EQ(base_name.with_name_prefix("connect").plain_name(),
            base::string_t("tq_connect_queue_1_2"));
  EXPECT_EQ(base_name.with_suffix("").plain_name(), base_name.plain_name());
  EXPECT_EQ(base_name.with_name_prefix("").plain_name(), base_name.plain_name());
  EXPECT_EQ(base_name.with_suffix("").scope(), base_name.scope());

  system_object_name_t moved = base_name;
  moved.set_prefix("other");
  EXPECT_EQ(moved.plain_name(), base::string_t("other_queue_1_2"));
  EXPECT_EQ(base_name.prefix(), base::string_t("tq"));
}

TEST(system_object_name, scope_and_user_never_change_the_forms) {
  const system_object_name_t global("tq", "shared");
  const system_object_name_t user("tq", "shared", 501);
  const system_object_name_t local(2, "tq", "shared", 0);
  EXPECT_EQ(global.system_name(), user.system_name());
  EXPECT_EQ(global.system_name(), local.system_name());
  EXPECT_EQ(global.plain_name(), user.plain_name());
  EXPECT_NE(global.system_name(), system_object_name_t("tq", "shared2").system_name());
  EXPECT_NE(global.system_name(), system_object_name_t("tr", "shared").system_name());
}

}  // namespace
