#include "protocol/records/permission.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error/exception.h"
#include "base/memory/blob.h"
#include "protocol/records/permission_profile.h"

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
TEST(permission_profile, tri_state_values_count_as_on_unless_0_or_2) {
  const struct {
    std::int32_t value;
    bool on;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}, {6, true}};
  for (const auto& c : cases) {
    permission_profile_t record;
    record.set_permission(permission_audio, c.value);
    record.permission_forced[permission_audio] = true;
    record.changeable_in_accept_window[permission_audio] = c.value;
    record.enabled = c.value;
    bool forced = false;
    EXPECT_EQ(record.is_permission_on(permission_audio, &forced), c.on) << c.value;
    EXPECT_TRUE(forced);
    EXPECT_EQ(record.is_changeable_in_accept_window(permission_audio), c.on) << c.value;
    EXPECT_EQ(record.is_enabled(), c.on) << c.value;
  }
  permission_profile_t record;
  EXPECT_FALSE(record.is_permission_on(permission_count));
  EXPECT_FALSE(record.is_password_forced());
  record.password_salt_forced = true;
  EXPECT_TRUE(record.is_password_forced());
}

// Found by fuzzing: a name that began with a byte-order mark lost it, and
// one that ended in NUL bytes shrank with every write and read.
TEST(permission_profile, names_read_back_byte_for_byte_or_not_at_all) {
  struct case_t {
    std::string name;
    bool reads;
  };
  const case_t cases[] = {
      {"\xEF\xBB\xBFmarked", true},
      {"plain", true},
      {"", true},
      {std::string("ends in nul\0", 12), false},
      {std::string("in\0side", 7), false},
  };
  for (const case_t& c : cases) {
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(c.name.size());
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>(length >> shift));
    bytes += c.name;
    permission_profile_t sample;
    const base::auto_blob_t rest = base::auto_blob_t::from_hex(sample.to_text()).slice(4);
    bytes.append(reinterpret_cast<const char*>(rest.data()), rest.size());
    const base::string_t text =
        base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size())).to_hex();
    permission_profile_t record;
    ASSERT_EQ(permission_profile_t::from_text(text, record), c.reads) << c.name;
    if (!c.reads) continue;
    EXPECT_EQ(std::string(record.name.c_str(), record.name.length()), c.name);
    EXPECT_EQ(record.to_text(), text) << c.name;
  }
}

}  // namespace
}  // namespace app
