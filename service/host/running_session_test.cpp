#include "service/host/running_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/error/result_codes.h"
#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

std::string str(const base::string_t& text) { return text.c_str(); }

std::uint32_t self() { return static_cast<std::uint32_t>(::geteuid()); }

user_identity_t peer(const char* name, std::uint32_t id) {
  user_identity_t identity;
  identity.display_name = name;
  identity.client_id = id;
  return identity;
}

TEST(running_session, recording_names_are_built_from_clean_parts) {
  struct case_t {
    const char* name;
    bool incoming;
    user_identity_t peer;
    const char* own_user;
    std::string expected;
  };
  const case_t cases[] = {
      {"no display name", true, peer("", 123456789), "alice",
       "incoming 123456789-alice (42) %i.korvane"},
      {"forbidden characters", false, peer("a:b/c%s\\d", 7), "bob",
       "outgoing a-b-c%s-d (7)-bob (42) %i.korvane"},
      {"control characters", true, peer("x\ny\tz\x7f", 7), "", "incoming xyz (7)-42 %i.korvane"},
      {"a long name is capped", true, peer(std::string(200, 'n').append("\xc3\xa9").c_str(), 1),
       "u", "incoming " + std::string(64, 'n') + " (1)-u (42) %i.korvane"},
      // The 64th character is a two-byte one: kept whole.
      {"capped on a whole character", true,
       peer((std::string(63, 'n') + "\xc3\xa9" + "tail").c_str(), 1), "u",
       "incoming " + std::string(63, 'n') + "\xc3\xa9 (1)-u (42) %i.korvane"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(str(recording_file_name(c.incoming, c.peer, c.own_user, 42)), c.expected);
  }
}

TEST(running_session, the_recording_folder_is_made_owner_only) {
  base::test::temp_dir_t dir;
  const std::string folder = dir.path() + "/a/b";
  base::string_t out_folder = "unchanged";
  base::string_t out_name;
  ASSERT_TRUE(
      recording_place(folder.c_str(), self(), true, peer("p", 1), "u", 2, out_folder, out_name));
  EXPECT_EQ(str(out_folder), folder);
  EXPECT_EQ(str(out_name), "incoming p (1)-u (2) %i.korvane");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder under a file cannot be made: nothing changes.
  const std::string file = dir.path() + "/file";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  base::string_t kept = "kept";
  EXPECT_FALSE(
      recording_place((file + "/sub").c_str(), self(), true, peer("p", 1), "u", 2, kept, out_name));
  EXPECT_EQ(str(kept), "kept");

  // A link planted where the folder goes is never followed.
  const std::string target = dir.path() + "/target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/planted").c_str()), 0);
  EXPECT_FALSE(recording_place((dir.path() + "/planted/sub").c_str(), self(), true, peer("p", 1),
                               "u", 2, kept, out_name));
  EXPECT_EQ(str(kept), "kept");
  struct stat below {};
  EXPECT_NE(::stat((target + "/sub").c_str(), &below), 0);
}

TEST(running_session, the_chosen_permissions_decide_alone_once_they_exist) {
  option_states_t states{{permission_clipboard, 11}};
  base::auto_acquire_t<session_permissions_packet_t> none;
  EXPECT_EQ(permission_state_of(none, states, permission_clipboard).value(), 11u);
  EXPECT_EQ(permission_state_of(none, states, permission_clipboard_files).value(), 8u);
  base::auto_acquire_t<session_permissions_packet_t> chosen(new session_permissions_packet_t(0));
  chosen->set(permission_clipboard_files, 9);
  EXPECT_EQ(permission_state_of(chosen, states, permission_clipboard).value(), 8u);
  EXPECT_EQ(permission_state_of(chosen, states, permission_clipboard_files).value(), 9u);
}

TEST(running_session, clipboard_bits_enable_and_disable_the_two_clipboard_permissions) {
  option_states_t states{{permission_clipboard, 1 | 4}};
  apply_clipboard_bits(states, 1);
  EXPECT_EQ(states[permission_clipboard], 1u | 2u);
  EXPECT_EQ(states[permission_clipboard_files], 8u | 4u);
  apply_clipboard_bits(states, 2);
  EXPECT_EQ(states[permission_clipboard], 1u | 4u);
  EXPECT_EQ(states[permission_clipboard_files], 8u | 2u);
}

TEST(running_session, a_restart_needs_input_and_restart_allowed) {
  base::auto_acquire_t<session_permissions_packet_t> none;
  EXPECT_FALSE(restart_allowed(none));
  base::auto_acquire_t<session_permissions_packet_t> chosen(new session_permissions_packet_t(0));
  chosen->set(0, 1);
  EXPECT_FALSE(restart_allowed(chosen));
  chosen->set(13, 8);
  EXPECT_FALSE(restart_allowed(chosen));
  chosen->set(13, 9);
  EXPECT_TRUE(restart_allowed(chosen));
}

TEST(running_session, wake_answers_are_told_in_the_session_processs_terms) {
  EXPECT_EQ(wake_result_for_process(result_t::from_tqnet_code(tqnet_not_found)),
            result_t::from_result_code(result_wol_no_device));
  EXPECT_EQ(wake_result_for_process(result_t::from_tqnet_code(tqnet_not_supported)),
            result_t::from_result_code(result_wol_not_supported));
  EXPECT_EQ(wake_result_for_process(result_t::from_result_code(tqnet_not_found)),
            result_t::from_result_code(tqnet_not_found));
}

}  // namespace
}  // namespace app
