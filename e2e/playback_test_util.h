#pragma once
// For the two-machine test: a session recording played back into a
// headless screen, the way a frontend shows a session, and the pictures it
// showed on the way, read back through the same PNG copy B's frontend makes.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "channels/recording/player_messages.h"
#include "channels/recording/recording_reader.h"
#include "channels/recording/session_player.h"
#include "e2e/x_screen_test_util.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/records/wire_bytes_test_util.h"
#include "session/outgoing/headless_screen.h"

namespace e2e {

struct played_recording_t {
  std::int32_t open_result = -1;
  bool reached_end = false;
  bool reader_failed = false;     // the player stopped on a damaged record
  std::int32_t failure_code = 0;  // the reader's next_result_t then
  std::uint64_t packets = 0;      // what the player handed to the screen
  // Each picture the screen showed, consecutive repeats once, in order.
  std::vector<rgb_image_t> pictures;
};

// What the recording's reader sees of the file: its header and how many
// records of the viewer's direction it reads to a clean end.
struct read_recording_t {
  std::int32_t open_result = -1;
  app::recording_header_t header;
  std::uint32_t records = 0;
  std::int32_t last_result = -1;  // app::recording_reader_t::next_result_t at the stop
};

inline read_recording_t read_recording(const std::string& path) {
  read_recording_t out;
  app::recording_reader_t reader;
  out.open_result = reader.open(path.c_str());
  if (out.open_result != app::recording_reader_t::open_ready) return out;
  out.header = reader.header();
  base::auto_blob_t packet;
  std::uint64_t time_ms = 0;
  // Bounded by the header's own count of records, with room for a wrong one.
  const std::uint64_t limit = std::uint64_t{out.header.records[0]} + 1000000;
  for (std::uint64_t i = 0; i < limit; ++i) {
    out.last_result = reader.next(packet, time_ms);
    if (out.last_result != app::recording_reader_t::next_record) break;
    ++out.records;
  }
  return out;
}

// Plays `path` at its own pace (at most `limit_ms`) into a headless screen
// of the frontend's size; `scratch_dir` takes the screen's copies.
inline played_recording_t play_recording(const std::string& path, const std::string& scratch_dir,
                                         int limit_ms) {
  played_recording_t out;
  base::event_dispatcher_t dispatcher{2};
  dispatcher.start();
  {
    app::headless_screen_t screen(&dispatcher, scratch_dir);
    app::test::fake_packet_link_t link;
    std::unique_ptr<app::i_session_screen_t> shown = screen.factory()(&link);
    base::test::on_control_thread(dispatcher, [&] { shown->start(); });

    // The pictures as they come, sampled often enough to see each one the
    // recording held for a moment.
    std::atomic<bool> playing{true};
    std::thread sampler([&] {
      const std::string copy = scratch_dir + "/played.png";
      constexpr int period_ms = 40;
      for (int i = 0; i < limit_ms / period_ms + 50 && playing.load(); ++i) {
        if (screen.save_png(copy)) {
          rgb_image_t picture = read_png(copy);
          if (!picture.empty() &&
              (out.pictures.empty() || out.pictures.back().pixels != picture.pixels)) {
            out.pictures.push_back(std::move(picture));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
      }
    });

    // A session's packets as the outgoing session routes them: stream
    // controls to the screen, the rest down its channel.
    auto take = [&](const std::vector<std::uint8_t>& bytes) {
      ++out.packets;
      if (!bytes.empty() && bytes[0] == 0x43) {
        auto control = app::test::read_packet_as<app::feature_control_packet_t>(bytes);
        if (control && control->command <= 1) {
          shown->feature_control(control->command, static_cast<std::uint8_t>(control->channel),
                                 control->value);
        }
        return;
      }
      link.deliver(bytes);
    };
    {
      fiber::scheduler_t scheduler;
      fiber::test::hang_guard_t guard(scheduler, std::chrono::seconds(limit_ms / 1000 + 1));
      fiber::spawn(&scheduler, base::ret_method_t<void>([&] {
        app::session_player_t player;
        out.open_result = player.open(path.c_str());
        if (out.open_result != app::recording_reader_t::open_ready) return;
        player.start();
        for (int i = 0; i < 10000000 && !out.reached_end; ++i) {
          const fiber::msg_ref_t msg = fiber::receive(true);
          if (!msg) break;
          if (auto* inject = fiber::msg_cast<app::inject_msg_t>(msg)) {
            take(std::vector<std::uint8_t>(inject->packet.data(),
                                           inject->packet.data() + inject->packet.size()));
          } else if (auto* time = fiber::msg_cast<app::inject_time_msg_t>(msg)) {
            out.reached_end = time->position_ms >= player.duration();
          } else if (auto* status = fiber::msg_cast<app::inject_status_msg_t>(msg)) {
            if (status->status == 0) {
              out.reader_failed = true;
              out.failure_code = status->code;
              break;
            }
          }
        }
      }));
      scheduler.run();
    }
    // The last packets' picture settles before the sampling stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    playing.store(false);
    sampler.join();
    base::test::on_control_thread(dispatcher, [&] { shown->stop(); });
    shown.reset();
  }
  dispatcher.stop();
  return out;
}

}  // namespace e2e
