#pragma once
// Plays a session recording to the fiber that starts it: a reader fiber
// reads one record per request, a player fiber times and renumbers the
// packets (player_state_machine_t) and posts what the viewer gets
// (player_messages.h) to the owner. Everything runs on the scheduler
// thread; the three fibers talk only through messages.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "channels/recording/recording_reader.h"
#include "fiber/fiber.h"

namespace app {

class session_player_t {
 public:
  session_player_t();
  // Joins the player fiber and then the reader fiber (on a fiber).
  ~session_player_t();
  session_player_t(const session_player_t&) = delete;
  session_player_t& operator=(const session_player_t&) = delete;

  // recording_reader_t::open_result_t.
  std::int32_t open(const base::string_t& path);
  // The same for a descriptor handed over by another process (owned from here on).
  std::int32_t open_descriptor(int fd, const base::string_t& name);
  // On the owner's fiber, after open answered 0.
  void start();

  std::uint64_t duration() const { return duration_; }
  double speed() const { return speed_; }
  bool paused() const { return paused_ != 0; }
  std::uint64_t flags() const { return flags_; }
  fiber::fiber_t* player_fiber() const { return player_fiber_.get(); }
  fiber::fiber_t* reader_fiber() const { return reader_fiber_.get(); }

  // Dropped while no player fiber runs.
  void set_speed(double rate);
  void set_paused(bool paused);
  void seek(std::uint64_t position_ms);
  void renderer_ready(bool ready);
  // A player whose fiber ended starts again from the beginning.
  void restart();

 private:
  std::int32_t opened(std::int32_t result);
  void post_to_player(const fiber::msg_ref_t& msg);
  void player_body(fiber::fiber_ref_t owner, fiber::fiber_ref_t reader);
  void reader_body(fiber::fiber_ref_t owner);
  // Until the player fiber has ended (or this fiber is told to quit).
  void wait_for_player();

  base::logger_t logger_;
  fiber::fiber_ref_t player_fiber_;
  fiber::fiber_ref_t reader_fiber_;
  fiber::fiber_ref_t owner_;
  recording_reader_t reader_;
  std::uint64_t duration_ = 0;
  double speed_ = 0;
  std::uint8_t paused_ = 0;
  std::uint64_t flags_ = 0;
};

}  // namespace app
