#include "session/incoming/session_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/incoming/incoming_permissions.h"

namespace app {
namespace {

using log_t = std::vector<std::string>;

// The deferral timer on the test's own clock: it fires when the test
// moves the clock past its deadline.
class fake_timer_t final : public i_idle_timer_t {
 public:
  void start(std::uint64_t microseconds) override { deadline = now + microseconds; }
  void cancel() override { deadline = 0; }
  // Gives whether the timer fired on the way.
  bool advance(std::uint64_t microseconds) {
    now += microseconds;
    if (deadline == 0 || now < deadline) return false;
    deadline = 0;
    return true;
  }
  std::uint64_t now = 1;
  std::uint64_t deadline = 0;
};

class fake_env_t final : public i_session_start_env_t {
 public:
  void note(const std::string& line) { log.push_back(line); }

  std::uint32_t state() override { return state_value; }
  void set_state(std::uint32_t value) override {
    state_value = value;
    note("state " + std::to_string(value));
  }
  std::uint32_t flags() override { return flags_value; }
  void set_flags(std::uint32_t value) override { flags_value = value; }
  void end_session(const result_t& result) override {
    note("end " + std::to_string(result.category) + "/" + std::to_string(result.code));
  }
  bool load_profile(const base::string_t& name, permission_profile_t& out) override {
    if (name != "known" && name != previous_session_profile) return false;
    out.name = name;
    return true;
  }
  bool invitation_profile(const base::auto_blob_t& token, permission_profile_t& out) override {
    if (token.size() == 0) return false;
    out.name = "invited";
    return true;
  }
  void apply_profile(const permission_profile_t& profile) override {
    note("apply " + std::string(profile.name.c_str()));
  }
  void remember_for_peer() override { note("remember"); }
  void decision_taken(std::uint8_t, bool) override {}
  void post_build() override { note("post build"); }
  void post_start() override { note("post start"); }
  void build(std::uint32_t flags) override { note("build " + std::to_string(flags)); }
  std::int32_t start_answer() override {
    note("asked");
    return answer;
  }
  bool has_desktop() override { return (flags_value & 0x1) != 0; }
  bool capture_permission_granted() override { return capture; }
  void start_desktop() override { note("desktop"); }
  void start_rest(bool stream_allowed) override {
    note(std::string("rest ") + (stream_allowed ? "stream" : "no stream"));
  }

  log_t take() {
    log_t out;
    out.swap(log);
    return out;
  }

  log_t log;
  std::uint32_t state_value = session_waiting;
  std::uint32_t flags_value = 0x3D;
  std::int32_t answer = start_now;
  bool capture = true;
};

struct start_fixture_t : ::testing::Test {
  fake_env_t env;
  fake_timer_t timer;
  session_start_t start{env, timer};
};

permission_profile_t profile_named(const char* name) {
  permission_profile_t profile;
  profile.name = name;
  return profile;
}

TEST(session_start, the_decision_applies_the_profile_by_credential_kind) {
  const base::auto_blob_t token("t", 1);
  struct row_t {
    const char* what;
    session_credential_t credential;
    log_t calls;
  };
  const row_t rows[] = {
      {"accepted by the user",
       session_credential_t::accepted_by_user("x"),
       {"remember", "post build"}},
      {"named profile",
       session_credential_t::named_profile("known"),
       {"apply known", "remember", "post build"}},
      {"the previous session's",
       session_credential_t::named_profile(previous_session_profile),
       {"apply _previous_session", "remember", "post build"}},
      {"unknown name", session_credential_t::named_profile("gone"), {"remember", "post build"}},
      {"empty name", session_credential_t::named_profile(""), {"end 1/7", "post build"}},
      {"whole profile",
       session_credential_t::whole_profile(profile_named("whole")),
       {"apply whole", "remember", "post build"}},
      {"invitation",
       session_credential_t::invitation(token),
       {"apply invited", "remember", "post build"}},
      {"invitation without profile",
       session_credential_t::invitation(base::auto_blob_t()),
       {"remember", "post build"}},
      {"no credential", session_credential_t(), {"end 1/7", "post build"}},
  };
  for (const row_t& row : rows) {
    fake_env_t env;
    fake_timer_t timer;
    session_start_t start(env, timer);
    start.on_decision(logon_password, 0x21, row.credential, false);
    EXPECT_EQ(env.take(), row.calls) << row.what;
    EXPECT_EQ(env.flags_value, 0x21u) << row.what;
    EXPECT_EQ(start.credential().kind(), row.credential.kind()) << row.what;
  }
}

TEST_F(start_fixture_t, a_restored_session_applies_nothing_and_starts_with_the_stream) {
  start.set_scam_flagged(true);
  start.on_decision(logon_restored, 0x1, session_credential_t::named_profile("known"), false);
  EXPECT_EQ(env.take(), (log_t{"post build"}));
  EXPECT_FALSE(start.scam_flagged());
  EXPECT_TRUE(start.start_confirmed());
  start.build_components();
  EXPECT_EQ(env.take(),
            (log_t{"build 1", "state 4", "asked", "desktop", "rest stream", "state 2"}));
  EXPECT_TRUE(start.started());
}

TEST_F(start_fixture_t, a_restored_recording_session_still_applies_its_profile) {
  env.flags_value = 0x111;
  start.on_decision(logon_restored, 0x111, session_credential_t::named_profile("known"), false);
  EXPECT_EQ(env.take(), (log_t{"apply known", "remember", "post build"}));
  EXPECT_FALSE(start.start_confirmed());
  // A recording session starts without asking the application.
  start.build_components();
  EXPECT_EQ(env.take(), (log_t{"build 273", "state 4", "desktop", "rest no stream", "state 2"}));
}

TEST_F(start_fixture_t, scam_mark_stays_for_user_and_two_factor_logons) {
  for (std::uint8_t kind : {logon_user, logon_two_factor}) {
    env.state_value = session_waiting;
    start.set_scam_flagged(true);
    start.on_decision(kind, 0x1, session_credential_t::accepted_by_user(""), false);
    EXPECT_TRUE(start.scam_flagged()) << int(kind);
  }
}

TEST_F(start_fixture_t, the_start_waits_four_seconds_when_the_application_asks) {
  env.answer = start_later;
  start.build_components();
  EXPECT_EQ(env.take(), (log_t{"build 61", "state 4", "asked"}));
  EXPECT_TRUE(start.deferred());
  EXPECT_FALSE(timer.advance(session_start_t::deferral_us - 1));
  start.start();  // a start in between does nothing
  EXPECT_TRUE(env.take().empty());
  EXPECT_TRUE(timer.advance(1));
  start.on_deferral_expired();
  EXPECT_EQ(env.take(), (log_t{"post start"}));
  EXPECT_EQ(timer.deadline, 0u);
  start.start();
  EXPECT_EQ(env.take(), (log_t{"desktop", "rest no stream", "state 2"}));
  // Once only.
  start.start();
  EXPECT_TRUE(env.take().empty());
}

TEST_F(start_fixture_t, other_answers_leave_the_session_built) {
  env.answer = 7;
  start.build_components();
  EXPECT_EQ(env.take(), (log_t{"build 61", "state 4", "asked"}));
  EXPECT_FALSE(start.deferred());
  EXPECT_FALSE(start.started());
}

TEST_F(start_fixture_t, refused_capture_ends_the_session_with_no_capture_permissions) {
  env.capture = false;
  start.build_components();
  EXPECT_EQ(env.take(),
            (log_t{"build 61", "state 4", "asked", "end 5/21", "rest no stream", "state 2"}));
}

TEST_F(start_fixture_t, an_input_only_session_skips_the_capture_check) {
  env.flags_value = 0x20;
  env.capture = false;
  start.build_components();
  EXPECT_EQ(env.take(), (log_t{"build 32", "state 4", "asked", "rest no stream", "state 2"}));
}

TEST_F(start_fixture_t, decisions_and_builds_only_while_waiting) {
  env.state_value = session_running;
  start.on_decision(logon_password, 0x1, session_credential_t::accepted_by_user(""), false);
  start.build_components();
  EXPECT_TRUE(env.take().empty());
  EXPECT_EQ(env.flags_value, 0x3Du);
}

}  // namespace
}  // namespace app
