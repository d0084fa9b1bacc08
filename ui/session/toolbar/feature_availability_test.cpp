/*
 * Feeds hand-made feature_inputs_t snapshots to feature_availability_t and checks its answers, so
 * no session or toolbar is needed. A test starts from running_session() or an empty snapshot, sets
 * the fields it is about, builds the answers object with the fixture's text table, and compares
 * the returned bool, the optional "supported" flag and the reason text. Capabilities are given as
 * bit positions through caps(), permissions as an index plus a word of flag bits. Out parameters
 * are mostly preset to the opposite of what is expected, so that a missing write shows.
 */
#include "ui/session/toolbar/feature_availability.h"

#include <gtest/gtest.h>

#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::feature_inputs_t;

constexpr std::uint32_t allowed = app::permission_allowed;
constexpr std::uint32_t supported = app::permission_supported;
constexpr std::uint32_t both = allowed | supported;

// Turns bit positions into a capability word: caps({14, 15}) is 16384 + 32768 = 49152, and an
// empty list gives 0. The shifted one has to be 64 bits wide, since the tests use positions up to
// 44; positions must stay within 0 to 63.
std::uint64_t caps(std::initializer_list<int> bits) {
  std::uint64_t word = 0;
  for (int bit : bits) word |= 1ULL << bit;
  return word;
}

// The common starting point: panel, session and an ordinary channel are there, while capabilities
// and permissions keep the defaults of feature_inputs_t. A test has to grant what its feature
// needs, which is why the refusals further down need no extra setup.
feature_inputs_t running_session() {
  feature_inputs_t in;
  in.has_panel = true;
  in.has_session = true;
  in.state = 2;
  in.primary_channel = 0;
  in.current_channel = 0;
  return in;
}

class feature_availability_test : public ::testing::Test {
 protected:
  // The "is_not_allowed" text is a template whose %s takes the name of the feature, so "TCP
  // tunnel" becomes "TCP tunnel is not allowed". The file manager's "not_supported" text is a
  // whole sentence without a placeholder.
  ui::testing::table_texts_t texts{
      {{"tq.status.sess.remote.perm.is_not_allowed", "%s is not allowed"},
       {"tq.dlg.restart.title", "Restart"},
       {"tq.menu.action.file_manager", "File manager"},
       {"tq.status.sess.remote.perm.tcp", "TCP tunnel"},
       {"tq.file_manager.not_supported", "No file manager"}}};
};

TEST_F(feature_availability_test, without_a_session_every_answer_is_false_and_no_reason_written) {
  feature_inputs_t in;
  in.has_panel = true;
  // Every capability bit and the low four bits of every permission word are on, so the absent
  // session is what turns the answers to false.
  in.capabilities = ~0ULL;
  in.permissions.fill(0xf);
  ui::feature_availability_t f(in, texts);
  // A marker text: a refusal for want of a session must leave the caller's string as it was,
  // whereas the flag below is expected to be overwritten with false.
  QString reason = "untouched";
  bool sup = true;
  EXPECT_FALSE(f.file_manager(&reason));
  EXPECT_FALSE(f.remote_restart(&reason, &sup));
  EXPECT_FALSE(f.tcp_tunnel(&reason));
  EXPECT_EQ(reason, "untouched");
  EXPECT_FALSE(sup);
  EXPECT_FALSE(f.chat());
  EXPECT_FALSE(f.clipboard());
  EXPECT_FALSE(f.whiteboard());
  EXPECT_EQ(f.system_type(), 0);
  // Starts with all three set to show that permission() clears them when there is no session,
  // instead of leaving the caller's values.
  ui::permission_flags_t flags{true, true, true};
  f.permission(5, flags);
  EXPECT_FALSE(flags.supported || flags.allowed || flags.enabled);
}

// One case of the table test: `permission` is the index into the snapshot's permission words and
// `word` the value stored there. `query` is a plain function pointer, so the lambdas assigned to
// it must not capture anything.
struct row_t {
  const char* name;
  std::uint64_t capabilities;
  std::uint32_t permission;
  std::uint32_t word;
  bool dialog;
  bool (*query)(const ui::feature_availability_t&);
  bool expected;
};

TEST_F(feature_availability_test, answers_follow_capabilities_permissions_and_the_dialog) {
  const auto sysinfo = [](const ui::feature_availability_t& f) { return f.system_info(); };
  const auto elevation = [](const ui::feature_availability_t& f) { return f.request_elevation(); };
  const auto vpn = [](const ui::feature_availability_t& f) { return f.vpn(); };
  const auto tcp = [](const ui::feature_availability_t& f) { return f.tcp_tunnel(); };
  const auto whiteboard = [](const ui::feature_availability_t& f) { return f.whiteboard(); };
  const auto fm = [](const ui::feature_availability_t& f) { return f.file_manager(); };
  const auto sides = [](const ui::feature_availability_t& f) { return f.switch_sides(); };
  const auto lossless = [](const ui::feature_availability_t& f) { return f.lossless_image(); };
  const auto record = [](const ui::feature_availability_t& f) { return f.session_recording(); };
  // A row that expects true is followed by rows that change one input and expect false, which pins
  // the refusal on that input. The rows also show that features differ in the bits they need:
  // system info is content with "allowed", while VPN, whiteboard and file manager are refused
  // until "supported" is there too. Bit 40 works the other way round, as its presence blocks
  // recording.
  const row_t rows[] = {
      {"sysinfo", caps({13}), 14, allowed, false, sysinfo, true},
      {"sysinfo without capability", 0, 14, allowed, false, sysinfo, false},
      {"sysinfo not allowed", caps({13}), 14, supported, false, sysinfo, false},
      {"sysinfo under a dialog", caps({13}), 14, allowed, true, sysinfo, false},
      {"elevation", caps({5}), 0, 0, false, elevation, true},
      {"elevation under a dialog", caps({5}), 0, 0, true, elevation, false},
      {"vpn", caps({26}), 10, both, false, vpn, true},
      {"vpn not supported", caps({26}), 10, allowed, false, vpn, false},
      {"vpn under a dialog", caps({26}), 10, both, true, vpn, false},
      {"tcp", caps({24}), 9, both, false, tcp, true},
      {"tcp without capability", 0, 9, both, false, tcp, false},
      {"tcp under a dialog", caps({24}), 9, both, true, tcp, false},
      {"whiteboard", 0, 8, both, false, whiteboard, true},
      {"whiteboard allowed only", 0, 8, allowed, false, whiteboard, false},
      {"file manager", caps({18}), 5, both, false, fm, true},
      {"file manager without capability", 0, 5, both, false, fm, false},
      {"file manager not supported", caps({18}), 5, allowed, false, fm, false},
      {"switch sides", caps({4}), 0, 0, false, sides, true},
      {"switch sides under a dialog", caps({4}), 0, 0, true, sides, false},
      {"lossless", caps({33}), 0, 0, false, lossless, true},
      {"lossless under a dialog", caps({33}), 0, 0, true, lossless, false},
      {"recording", caps({28}), 7, both, false, record, true},
      {"recording blocked by the peer", caps({28, 40}), 7, both, false, record, false},
      {"recording without encoder reset", 0, 7, both, false, record, false},
  };
  for (const row_t& row : rows) {
    // A fresh snapshot for each row keeps one row's permission word from reaching the next.
    feature_inputs_t in = running_session();
    in.capabilities = row.capabilities;
    in.permissions[row.permission] = row.word;
    in.dialog_shown = row.dialog;
    // Set for all rows although few need it: without incoming sessions the "switch sides" row
    // would be refused despite bit 4.
    in.incoming_allowed = true;
    in.recording_setting = true;
    ui::feature_availability_t f(in, texts);
    EXPECT_EQ(row.query(f), row.expected) << row.name;
  }
}

TEST_F(feature_availability_test, reasons_name_the_refused_feature) {
  feature_inputs_t in = running_session();
  QString reason;
  EXPECT_FALSE(ui::feature_availability_t(in, texts).file_manager(&reason));
  // Without bit 18 the refusal is about support and uses its own sentence. Once the bit is set,
  // the same query gets as far as the permission and fills the "not allowed" template instead.
  EXPECT_EQ(reason, "No file manager");
  in.capabilities = caps({18});
  // Emptied before the next query, so that a call which writes no reason cannot leave the earlier
  // one to be compared.
  reason.clear();
  EXPECT_FALSE(ui::feature_availability_t(in, texts).file_manager(&reason));
  EXPECT_EQ(reason, "File manager is not allowed");
  reason.clear();
  // The snapshot still has only bit 18, so the tunnel lacks its capability bit 24 too, yet the
  // reason is the "not allowed" text. Unlike the file manager, it has no separate sentence here
  // for a peer without the capability.
  EXPECT_FALSE(ui::feature_availability_t(in, texts).tcp_tunnel(&reason));
  EXPECT_EQ(reason, "TCP tunnel is not allowed");
  reason.clear();
  bool sup = true;
  EXPECT_FALSE(ui::feature_availability_t(in, texts).remote_restart(&reason, &sup));
  EXPECT_EQ(reason, "Restart is not allowed");
  EXPECT_FALSE(sup);
}

TEST_F(feature_availability_test, a_translation_with_extra_placeholders_never_formats_half) {
  // The template asks for more values than the one feature name there is to fill in. In
  // printf-style formatting a placeholder without an argument is undefined behaviour, so such a
  // text must not be used as a format. The new table lasts for this test only, because gtest
  // builds a new fixture for each test.
  texts = ui::testing::table_texts_t{{{"tq.status.sess.remote.perm.is_not_allowed", "%s %s %n"},
                                      {"tq.status.sess.remote.perm.tcp", "TCP"}}};
  feature_inputs_t in = running_session();
  QString reason;
  EXPECT_FALSE(ui::feature_availability_t(in, texts).tcp_tunnel(&reason));
  // The broken table shows itself: the key and the value, never a
  // half-filled text.
  EXPECT_TRUE(reason.contains("tq.status.sess.remote.perm.is_not_allowed")) << reason.toStdString();
  EXPECT_TRUE(reason.contains("TCP"));
}

TEST_F(feature_availability_test, restart_needs_its_capabilities_input_and_restart_permissions) {
  // Read in pairs, the rows show that bit 44 can stand in for bit 14, that bit 15 is required, and
  // that bit 39 or no_restart refuses even with everything else granted. The last two rows
  // separate the results: "allowed" alone permits the restart but reports it as unsupported,
  // "supported" alone does the reverse.
  struct {
    std::uint64_t capabilities;
    bool no_restart;
    std::uint32_t restart_word;
    bool expected;
    bool expected_supported;
  } rows[] = {
      {caps({14, 15}), false, both, true, true},
      {caps({44, 15}), false, both, true, true},
      {caps({14}), false, both, false, true},
      {caps({14, 15, 39}), false, both, false, true},
      {caps({14, 15}), true, both, false, true},
      {caps({14, 15}), false, allowed, true, false},
      {caps({14, 15}), false, supported, false, true},
  };
  for (const auto& row : rows) {
    feature_inputs_t in = running_session();
    in.capabilities = row.capabilities;
    in.no_restart = row.no_restart;
    // Word 0 stays allowed in all rows, so that the outcome depends on word 13, the capabilities
    // and no_restart.
    in.permissions[0] = allowed;
    in.permissions[13] = row.restart_word;
    bool sup = false;
    // The reason pointer may be null while the flag is still asked for.
    EXPECT_EQ(ui::feature_availability_t(in, texts).remote_restart(nullptr, &sup), row.expected);
    EXPECT_EQ(sup, row.expected_supported);
  }
}

TEST_F(feature_availability_test, the_permission_flags_leave_sas_and_high_indexes_alone) {
  feature_inputs_t in = running_session();
  in.permissions.fill(allowed | supported | app::permission_enabled);
  ui::feature_availability_t f(in, texts);
  for (std::uint32_t index : {4u, 13u, 16u}) {
    // A mixed pattern, different from both all clear and all set, so that either kind of write
    // would show although every word has the three bits on.
    ui::permission_flags_t flags{false, true, false};
    f.permission(index, flags);
    EXPECT_FALSE(flags.supported) << index;
    EXPECT_TRUE(flags.allowed) << index;
    EXPECT_FALSE(flags.enabled) << index;
  }
  // Index 12 is the last one before the untouched 13, and here the flags do take over the bits of
  // the word.
  ui::permission_flags_t flags;
  f.permission(12, flags);
  EXPECT_TRUE(flags.supported && flags.allowed && flags.enabled);
}

TEST_F(feature_availability_test, lossless_needs_three_gibibytes_or_an_unknown_size) {
  // 3 * 1024 * 1024 * 1024 is 3221225472, which is just enough, and one byte less is refused. Zero
  // means that the size is not known and does not refuse. The first element has to spell out its
  // type, because the list's type is deduced from it.
  for (const auto& [memory, expected] :
       {std::pair<std::uint64_t, bool>{0, true}, {3221225472ULL, true}, {3221225471ULL, false}}) {
    feature_inputs_t in = running_session();
    in.capabilities = caps({33});
    in.physical_memory = memory;
    EXPECT_EQ(ui::feature_availability_t(in, texts).lossless_image(), expected) << memory;
  }
}

TEST_F(feature_availability_test, switch_sides_needs_an_ordinary_channel_and_incoming_sessions) {
  feature_inputs_t in = running_session();
  in.capabilities = caps({4});
  bool sup = false;
  EXPECT_FALSE(ui::feature_availability_t(in, texts).switch_sides(&sup));
  // The two results differ on purpose: the peer can switch sides, but this side does not take
  // incoming sessions yet.
  EXPECT_TRUE(sup);
  in.incoming_allowed = true;
  EXPECT_TRUE(ui::feature_availability_t(in, texts).switch_sides());
  // The id of the file manager channel. There the feature counts as unsupported as well, so the
  // flag turns from true to false.
  in.current_channel = -2;
  EXPECT_FALSE(ui::feature_availability_t(in, texts).switch_sides(&sup));
  EXPECT_FALSE(sup);
}

}  // namespace
