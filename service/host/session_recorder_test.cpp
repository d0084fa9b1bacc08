#include "service/host/session_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "base/files/temp_dir_test_util.h"
#include "channels/recording/recording_reader.h"
#include "channels/recording/recording_test_util.h"
#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_messages.h"
#include "service/host/scripted_links_test_util.h"
#include "service/host/session_loop.h"

namespace app {
namespace {

using test::bytes_t;

envelope_ref_t envelope_of(const bytes_t& payload) {
  envelope_ref_t envelope(new channel_envelope_packet_t());
  envelope->payload.append(payload.data(), static_cast<std::uint32_t>(payload.size()));
  envelope->queue = 4;
  return envelope;
}

struct recorded_run_t {
  std::string path;
  std::uint64_t bytes_written = 0;
  // The features the session used, as the file's header keeps them.
  std::uint64_t features = 0;
  bool playable = false;
  // What went to the frontend and to the peer, as the loop passed it on.
  std::vector<bytes_t> to_process;
  std::vector<bytes_t> to_peer;
  // The recording notices in order: the peer's (0x14 kind 3) and the
  // frontend's (0x4e).
  std::vector<bool> peer_told;
  std::vector<bool> process_told;
};

// Where the session learns the "record_session" state: the session
// process's chosen permissions, or (the outgoing side) the peer's notice.
struct permission_source_t {
  std::optional<std::uint32_t> chosen;
  std::optional<std::uint32_t> peer_notice;
};

// An outgoing session whose frontend asked for a recording in `folder`: the
// peer's screen packets arrive, the frontend sends one packet of its own,
// the peer (0x4d) and the frontend (action 12) name features when not 0,
// and the loop ends.
recorded_run_t run_recorded(const std::string& folder, const permission_source_t& permission,
                            const std::vector<bytes_t>& from_peer, const bytes_t& from_frontend,
                            std::uint64_t peer_features = 0, std::uint64_t own_features = 0) {
  recorded_run_t out;
  fiber::test::run_in_fiber([&] {
    test::fake_services_t services;
    test::fake_steps_t steps;
    test::fake_peer_link_t peer;
    test::scripted_process_t process;
    process.on_send = [](const test::sent_packet_t& sent) {
      if (sent.id() == 0x17)
        fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    };
    host_request_t request;
    session_host_t host(services, steps, request);
    host.bind(session_kind_outgoing, &peer, &process);
    host.set_session_uid(static_cast<std::int32_t>(::geteuid()));
    host.peer_identity().display_name = "peer";
    host.peer_identity().client_id = 7;
    if (permission.chosen) {
      base::auto_acquire_t<session_permissions_packet_t> chosen(
          new session_permissions_packet_t(0));
      chosen->set(permission_record_session, *permission.chosen);
      host.set_requested_permissions(chosen);
    }
    // The peer tells its state first, as a session's start does.
    if (permission.peer_notice) {
      test::deliver(&peer.source_tag, new permission_notice_packet_t(permission_record_session,
                                                                     *permission.peer_notice));
    }
    for (const bytes_t& bytes : from_peer) {
      fiber::post(fiber::current(), fiber::msg_ref_t(new tqnet::blob_msg_t(
                                        &peer.source_tag, test::blob_of(bytes), 3, 0)));
    }
    host.post_forward(envelope_of(from_frontend));
    if (peer_features != 0) {
      fiber::post(fiber::current(),
                  test::packet_msg(peer.source(), new session_packet_4d_t(peer_features)));
    }
    if (own_features != 0) {
      fiber::post(
          fiber::current(),
          test::packet_msg(process.source(),
                           new session_action_packet_t(session_action_packet_t::kind_remote_feature,
                                                       own_features)));
    }

    const std::unique_ptr<session_recorder_t> recorder =
        host.start_session_recording(folder.c_str(), false);
    ASSERT_TRUE(recorder);
    session_loop_env_t env;
    env.incoming = false;
    env.recorder = recorder.get();
    run_session_loop(host, env,
                     [&](const void* bytes, std::uint32_t n, std::uint32_t, std::uint8_t) {
                       const auto* at = static_cast<const std::uint8_t*>(bytes);
                       out.to_peer.emplace_back(at, at + n);
                     });
    out.path = recorder->writer().path().c_str();
    out.bytes_written = recorder->writer().bytes_written();
    if (!out.path.empty()) {
      recording_reader_t reader;
      out.playable = reader.open(out.path.c_str()) == recording_reader_t::open_ready;
      if (out.playable) out.features = reader.header().flags;
    }
    for (const auto& pushed : peer.pushed) {
      const auto state = pushed.as<session_packet_14_b_t>();
      if (state && state->kind == 3) out.peer_told.push_back(state->flag);
    }
    for (const test::sent_packet_t& sent : process.sent) {
      if (const auto state = sent.as<session_packet_4e_t>())
        out.process_told.push_back(state->value);
      if (sent.id() != 0x03) continue;
      const auto envelope = sent.as<channel_envelope_packet_t>();
      if (!envelope) continue;
      const std::uint32_t size = envelope->payload.size();
      const std::uint8_t* at = envelope->payload.peek(size);
      out.to_process.emplace_back(at, at + size);
    }
  });
  return out;
}

TEST(session_recorder, the_loop_records_what_the_viewer_was_shown_only_when_permitted) {
  const std::vector<bytes_t> screen{test::size_bytes(0), test::frame_bytes(1),
                                    test::frame_bytes(2)};
  const bytes_t own = test::frame_bytes(9);
  struct case_t {
    const char* name;
    permission_source_t permission;
    bool recorded;
  };
  // The peer's notice comes after the loop has started: until then the
  // state is not known, which must not end the recording.
  const case_t cases[] = {
      {"chosen allowed", {1 | 2 | 8, std::nullopt}, true},
      {"chosen forbidden", {8, std::nullopt}, false},
      {"peer allows", {std::nullopt, 1 | 8}, true},
      {"peer forbids", {std::nullopt, 8}, false},
      {"nobody says", {std::nullopt, std::nullopt}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::temp_dir_t dir;
    const std::string folder = dir.path() + "/recordings";
    const recorded_run_t r = run_recorded(folder, c.permission, screen, own);
    // Recording changes nothing the session passes on.
    EXPECT_EQ(r.to_process, screen);
    EXPECT_EQ(r.to_peer, std::vector<bytes_t>{own});
    // Both sides hear that the session is recorded, and that it ended.
    const std::vector<bool> told =
        c.recorded ? std::vector<bool>{true, false} : std::vector<bool>{};
    EXPECT_EQ(r.peer_told, told);
    EXPECT_EQ(r.process_told, told);
    if (!c.recorded) {
      EXPECT_TRUE(r.path.empty());
      EXPECT_EQ(r.bytes_written, 0u);
      continue;
    }
    ASSERT_FALSE(r.path.empty());
    EXPECT_EQ(r.path.rfind(folder + "/outgoing ", 0), 0u) << r.path;
    struct stat info {};
    ASSERT_EQ(::stat(r.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // The viewer's direction holds the peer's packets in order; the
    // frontend's own packet is not among them.
    recording_reader_t reader;
    ASSERT_EQ(reader.open(r.path.c_str()), recording_reader_t::open_ready);
    std::vector<bytes_t> played;
    base::auto_blob_t packet;
    std::uint64_t time_ms = 0;
    for (int i = 0; i < 16 && reader.next(packet, time_ms) == recording_reader_t::next_record;
         ++i) {
      played.push_back(test::bytes_of(packet));
    }
    EXPECT_EQ(played, screen);
    EXPECT_EQ(reader.header().identity2.text, "peer");
    EXPECT_EQ(reader.header().identity2.value, 7u);
  }
}

// Bits the format does not know would make the file unplayable: they are
// left out, and the recording stays.
TEST(session_recorder, the_features_both_sides_name_are_kept_in_the_header_as_far_as_known) {
  const std::vector<bytes_t> screen{test::size_bytes(0), test::frame_bytes(1)};
  struct case_t {
    std::uint64_t peer;
    std::uint64_t own;
    std::uint64_t kept;
  };
  const case_t cases[] = {
      {0x1, 0, 0x1}, {0, 0x1, 0x1}, {0x31, 0x0c, 0x1}, {0x30, 0x0c, 0}, {0, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.peer << " " << c.own);
    base::test::temp_dir_t dir;
    const recorded_run_t r = run_recorded(dir.path() + "/recordings", {1 | 2 | 8, std::nullopt},
                                          screen, test::frame_bytes(9), c.peer, c.own);
    ASSERT_FALSE(r.path.empty());
    EXPECT_TRUE(r.playable);
    EXPECT_EQ(r.features, c.kept);
  }
}

// An outgoing session that records nothing from its start: the frontend
// starts a recording (action 10) and ends it (11), or the peer's session
// process is replaced (0x18 kind 2), or a switched session ends (kind 7).
struct started_run_t {
  std::string path;
  std::vector<bytes_t> recorded;
  // What the peer was asked for, as {option, value} of its 0x07 packets.
  std::vector<std::pair<unsigned, int>> options;
  std::vector<std::uint32_t> option_queues;
};

enum class stop_t { none, frontend, peer_replaced, peer_replaced_elevated, switched_back };

started_run_t run_started(const std::string& folder, bool setting_on, bool incoming, stop_t stop) {
  started_run_t out;
  fiber::test::run_in_fiber([&] {
    test::memory_store_t settings;
    if (setting_on) settings.set(session_recording_writer_t::record_setting, "true");
    test::fake_services_t services;
    services.store = &settings.store;
    test::fake_steps_t steps;
    test::fake_peer_link_t peer;
    test::scripted_process_t process;
    host_request_t request;
    session_host_t host(services, steps, request);
    host.bind(incoming ? session_kind_incoming : session_kind_outgoing, &peer, &process);
    host.set_session_uid(static_cast<std::int32_t>(::geteuid()));
    host.set_sides_switched(stop == stop_t::switched_back);
    base::auto_acquire_t<session_permissions_packet_t> chosen(new session_permissions_packet_t(0));
    chosen->set(permission_record_session, 1 | 2 | 8);
    host.set_requested_permissions(chosen);
    const auto from_peer = [&](const bytes_t& bytes) {
      fiber::post(fiber::current(), fiber::msg_ref_t(new tqnet::blob_msg_t(
                                        &peer.source_tag, test::blob_of(bytes), 3, 0)));
    };
    const auto from_process = [&](auto* packet) {
      fiber::post(fiber::current(), test::packet_msg(process.source(), packet));
    };
    // Shown before the start: not recorded.
    from_peer(test::size_bytes(0));
    from_peer(test::frame_bytes(1));
    from_process(new session_action_packet_t(session_action_packet_t::kind_recording_started));
    // The peer restarts its picture stream, as asked.
    from_peer(test::control_bytes(0, 2, 1));
    from_peer(test::frame_bytes(3));
    switch (stop) {
      case stop_t::none:
        break;
      case stop_t::frontend:
        from_process(new session_action_packet_t(session_action_packet_t::kind_recording_stopped));
        break;
      case stop_t::peer_replaced:
        fiber::post(fiber::current(), test::packet_msg(peer.source(), new session_packet_18_t(2)));
        break;
      case stop_t::peer_replaced_elevated:
        fiber::post(fiber::current(),
                    test::packet_msg(peer.source(), new session_packet_18_t(2, 4)));
        break;
      case stop_t::switched_back:
        fiber::post(fiber::current(), test::packet_msg(peer.source(), new session_packet_18_t(7)));
        break;
    }
    // After the end (if any): not in the file.
    from_peer(test::frame_bytes(4));
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));

    const std::unique_ptr<session_recorder_t> recorder =
        host.start_session_recording(folder.c_str(), incoming, false);
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->waiting_to_start());
    session_loop_env_t env;
    env.incoming = incoming;
    env.recorder = recorder.get();
    run_session_loop(host, env, raw_push_t());
    // Read while the loop's own end has not closed it yet: a file the stop
    // closed already has its header, one it did not is still recording.
    out.path = recorder->writer().path().c_str();
    for (const test::sent_packet_t& sent : peer.pushed) {
      if (sent.id() != 0x07) continue;
      const auto option = sent.as<session_option_packet_t>();
      out.options.emplace_back(option->option, option->value);
      out.option_queues.push_back(sent.queue);
    }
  });
  if (!out.path.empty()) {
    recording_reader_t reader;
    if (reader.open(out.path.c_str()) == recording_reader_t::open_ready) {
      base::auto_blob_t packet;
      std::uint64_t time_ms = 0;
      for (int i = 0; i < 16 && reader.next(packet, time_ms) == recording_reader_t::next_record;
           ++i) {
        out.recorded.push_back(test::bytes_of(packet));
      }
    }
  }
  return out;
}

TEST(session_recorder, the_frontend_starts_a_recording_mid_session_and_the_end_closes_it) {
  struct case_t {
    const char* name;
    bool setting_on;
    bool incoming;
    stop_t stop;
    bool started;
    // The frame after the stop is in the file: nothing closed it before.
    bool after_stop_recorded;
  };
  const case_t cases[] = {
      {"started, runs to the end", true, false, stop_t::none, true, true},
      {"started, the frontend stops it", true, false, stop_t::frontend, true, false},
      {"started, the peer's process is replaced", true, false, stop_t::peer_replaced, true, false},
      // An elevated replacement goes on with the same session.
      {"started, an elevated replacement", true, false, stop_t::peer_replaced_elevated, true, true},
      {"started, the switched session ends", true, false, stop_t::switched_back, true, false},
      {"recording switched off", false, false, stop_t::none, false, false},
      // Only the controlling side records at the frontend's word.
      {"on the controlled side", true, true, stop_t::none, false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::temp_dir_t dir;
    const started_run_t r =
        run_started(dir.path() + "/recordings", c.setting_on, c.incoming, c.stop);
    if (!c.started) {
      EXPECT_TRUE(r.options.empty());
      EXPECT_TRUE(r.path.empty());
      continue;
    }
    // The peer is asked on its first queue to reset its streams.
    EXPECT_EQ(r.options, (std::vector<std::pair<unsigned, int>>{{0x12, 0}}));
    EXPECT_EQ(r.option_queues, std::vector<std::uint32_t>{0});
    ASSERT_FALSE(r.path.empty());
    // From the reset on, renumbered from 0: what was shown before the start
    // is not there, and nothing after the stop.
    std::vector<int> sequences;
    for (const bytes_t& bytes : r.recorded) sequences.push_back(test::sequence_in(bytes));
    const std::vector<int> expected =
        c.after_stop_recorded ? std::vector<int>{0, 1} : std::vector<int>{0};
    EXPECT_EQ(sequences, expected);
  }
}

TEST(session_recorder, no_recorder_where_the_folder_cannot_be_made) {
  base::test::temp_dir_t dir;
  const std::string file = dir.path() + "/file";
  std::ofstream(file) << "x";
  session_recording_setup_t setup;
  setup.uid = ::geteuid();
  for (const std::string& folder : {std::string(), file + "/below"}) {
    SCOPED_TRACE(folder);
    setup.folder = folder.c_str();
    EXPECT_FALSE(session_recorder_t::create(setup));
  }
}

// A console user's switch replaces the session process; its picture starts
// again at 0, and the recording keeps it after what came before.
TEST(session_recorder, a_replaced_session_process_goes_on_in_the_recording) {
  base::test::temp_dir_t dir;
  const std::string folder = dir.path() + "/recordings";
  std::string path;
  fiber::test::run_in_fiber([&] {
    test::fake_services_t services;
    test::fake_steps_t steps;
    steps.restart_ok = true;
    test::fake_peer_link_t peer;
    test::fake_process_link_t process;
    session_host_t host(services, steps, host_request_t{});
    host.bind(session_kind_incoming, &peer, &process);
    host.set_session_uid(static_cast<std::int32_t>(::geteuid()));
    const std::unique_ptr<session_recorder_t> recorder =
        host.start_session_recording(folder.c_str(), true);
    ASSERT_TRUE(recorder);
    recorder->permission(permission_state_t(permission_allowed | permission_supported));
    // What the watched side sends is what the viewer was shown.
    for (const bytes_t& bytes : {test::size_bytes(0), test::frame_bytes(1), test::frame_bytes(2)}) {
      recorder->sent(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    session_loop_env_t env;
    env.incoming = true;
    env.recorder = recorder.get();
    EXPECT_TRUE(host.handle_common_message(
        test::packet_msg(process.source(), new session_result_packet_t(result_t::from_desk_rt_code(
                                               desk_rt_console_disconnected))),
        true, &env));
    for (const bytes_t& bytes : {test::frame_bytes(0), test::frame_bytes(1)}) {
      recorder->sent(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    recorder->finish();
    path = recorder->writer().path().c_str();
  });
  ASSERT_FALSE(path.empty());
  recording_reader_t reader;
  ASSERT_EQ(reader.open(path.c_str()), recording_reader_t::open_ready);
  std::vector<int> sequences;
  base::auto_blob_t packet;
  std::uint64_t time_ms = 0;
  for (int i = 0; i < 16 && reader.next(packet, time_ms) == recording_reader_t::next_record; ++i) {
    sequences.push_back(test::sequence_in(test::bytes_of(packet)));
  }
  EXPECT_EQ(sequences, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace app
