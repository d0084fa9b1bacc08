#include "service/security/permission_state.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error/exception.h"

namespace app {
namespace {

TEST(permission_state, texts_and_tests_of_words) {
  struct case_t {
    uint32_t bits;
    const char* text;
    bool active;
  };
  const case_t cases[] = {
      {8, "(forbidden supported)", false},
      {15, "(enabled disabled allowed supported)", true},  // the disabled bit is not consulted
      {11, "(enabled allowed supported)", true},
      {0, "(forbidden unsupported)", false},
      {3, "(enabled allowed unsupported)", false},
      {13, "(disabled allowed supported)", false},
  };
  for (const case_t& c : cases) {
    const permission_state_t state(c.bits);
    EXPECT_EQ(std::string(state.to_string().c_str()), c.text) << c.bits;
    EXPECT_EQ(state.is_active(), c.active) << c.bits;
    EXPECT_EQ(state.is_forbidden(), (c.bits & 1) == 0) << c.bits;
  }
  EXPECT_EQ(permission_state_t().value(), 8u);
}

TEST(permission_state, setters_touch_only_their_bits) {
  permission_state_t state(11);
  state.set_enabled(false);
  EXPECT_EQ(state.value(), 13u);
  state.set_enabled(true);
  EXPECT_EQ(state.value(), 11u);
  state.disable();
  state.set_allowed(false);
  state.set_supported(false);
  EXPECT_EQ(state.value(), 4u);
  state.enable();
  state.set_allowed(true);
  EXPECT_EQ(state.value(), 3u);
}

TEST(permission_states, every_word_starts_supported_and_17_is_refused) {
  permission_states_t states;
  for (uint32_t i = 0; i < permission_count; ++i) EXPECT_EQ(states.get(i).value(), 8u);
  states.at(16).set_allowed(true);
  EXPECT_EQ(states.get(16).value(), 9u);
  for (uint32_t bad : {17u, 0xffffffffu}) {
    try {
      states.at(bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const base::invalid_argument_exception_t& error) {
      EXPECT_NE(std::string(error.what()).find("perm"), std::string::npos) << error.what();
    }
    EXPECT_THROW(states.get(bad), base::invalid_argument_exception_t);
  }
}

TEST(permission_names, setting_legacy_and_log_names) {
  struct case_t {
    int32_t id;
    const char* name;
    const char* legacy;
    const char* log;
  };
  const case_t cases[] = {
      {0, "input", "control_input", "input"},
      {4, "sas", nullptr, "SAS"},
      {6, "lock_desk", "lock_account", "lock account"},
      {9, "tcp_tunnel", "tcp_tunnel", "TCP tunneling"},
      {12, "clipboard_files", "clipboard.files", "clipboard files"},
      {15, "user_pointer", "user_pointer", "mouse pointer"},
      {16, "modify_forbidden_windows", nullptr, "modify_forbidden_windows"},
      {17, nullptr, nullptr, "ERROR"},
      {-1, nullptr, nullptr, "ERROR"},
  };
  const auto text = [](const char* s) { return std::string(s != nullptr ? s : "(null)"); };
  for (const case_t& c : cases) {
    EXPECT_EQ(text(permission_name(static_cast<uint32_t>(c.id))), text(c.name)) << c.id;
    EXPECT_EQ(text(permission_legacy_name(static_cast<uint32_t>(c.id))), text(c.legacy)) << c.id;
    EXPECT_EQ(text(permission_log_name(c.id)), text(c.log)) << c.id;
  }
}

}  // namespace
}  // namespace app
