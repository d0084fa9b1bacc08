#include "channels/recording/session_player.h"

#include "channels/recording/player_messages.h"
#include "channels/recording/player_state_machine.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"

namespace app {

namespace {

// The state machine's output as fiber posts and scheduler timers.
class fiber_player_env_t : public i_player_env_t {
 public:
  fiber_player_env_t(fiber::fiber_ref_t owner, fiber::fiber_ref_t reader)
      : owner_(std::move(owner)),
        reader_(std::move(reader)),
        self_(fiber::current()),
        scheduler_(fiber::current_scheduler()) {}
  ~fiber_player_env_t() override {
    if (last_timer_ != 0) scheduler_->cancel_timer(last_timer_);
  }

  void to_owner(const fiber::msg_ref_t& msg) override { fiber::post(owner_.get(), msg); }
  void to_reader(const fiber::msg_ref_t& msg) override { fiber::post(reader_.get(), msg); }
  std::uint32_t add_timer(std::uint32_t delay_ms) override {
    last_timer_ = scheduler_->add_timer(self_, delay_ms);
    return last_timer_;
  }
  void cancel_timer(std::uint32_t id) override { scheduler_->cancel_timer(id); }

 private:
  fiber::fiber_ref_t owner_;
  fiber::fiber_ref_t reader_;
  fiber::fiber_ref_t self_;
  fiber::scheduler_t* scheduler_;
  std::uint32_t last_timer_ = 0;
};

}  // namespace

session_player_t::session_player_t() : logger_("session_player") {}

session_player_t::~session_player_t() {
  if (fiber::fiber_ref_t player = player_fiber_) player->join();
  if (fiber::fiber_ref_t reader = reader_fiber_) reader->join();
  reader_.close();
}

std::int32_t session_player_t::open(const base::string_t& path) {
  return opened(reader_.open(path));
}

std::int32_t session_player_t::open_descriptor(int fd, const base::string_t& name) {
  return opened(reader_.open_descriptor(fd, name));
}

std::int32_t session_player_t::opened(std::int32_t result) {
  if (result != recording_reader_t::open_ready) return result;
  duration_ = reader_.header().duration_ms;
  flags_ = reader_.header().version == 2 ? reader_.header().flags : 0;
  return result;
}

void session_player_t::start() {
  // A reader left from an ended playback would share the file.
  if (fiber::fiber_ref_t old_reader = reader_fiber_) old_reader->join();
  owner_ = fiber::fiber_ref_t(fiber::current());
  fiber::scheduler_t* scheduler = fiber::current_scheduler();
  reader_fiber_ = fiber::spawn(
      scheduler, base::ret_method_t<void>([this, owner = owner_] { reader_body(owner); }));
  player_fiber_ = fiber::spawn(
      scheduler, base::ret_method_t<void>([this, owner = owner_, reader = reader_fiber_] {
        player_body(owner, reader);
      }));
}

void session_player_t::post_to_player(const fiber::msg_ref_t& msg) {
  if (player_fiber_) fiber::post(player_fiber_.get(), msg);
}

void session_player_t::set_speed(double rate) {
  if (!player_fiber_) return;
  logger_.info("playback rate %.2f", rate);
  speed_ = rate;
  post_to_player(fiber::msg_ref_t(new set_speed_msg_t(rate)));
}

void session_player_t::set_paused(bool paused) {
  if (!player_fiber_) return;
  paused_ = paused ? 1 : 0;
  post_to_player(fiber::msg_ref_t(new set_paused_msg_t(paused)));
}

void session_player_t::seek(std::uint64_t position_ms) {
  post_to_player(fiber::msg_ref_t(new seek_msg_t(position_ms)));
}

void session_player_t::renderer_ready(bool ready) {
  post_to_player(fiber::msg_ref_t(new renderer_ready_msg_t(ready)));
}

void session_player_t::restart() {
  if (player_fiber_ && player_fiber_->state() != fiber::fiber_t::state_finished) {
    post_to_player(fiber::msg_ref_t(new reset_playback_msg_t));
    return;
  }
  start();
  fiber::post(owner_.get(), fiber::msg_ref_t(new reset_playback_ack_t));
}

void session_player_t::player_body(fiber::fiber_ref_t owner, fiber::fiber_ref_t reader) {
  {
    fiber_player_env_t env(std::move(owner), std::move(reader));
    player_state_machine_t machine(duration_, &env);
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      machine.handle(msg);
    }
  }
  if (player_fiber_.get() == fiber::current()) player_fiber_ = fiber::fiber_ref_t();
  logger_.debug("player fiber ends");
}

void session_player_t::wait_for_player() {
  const fiber::fiber_ref_t player = player_fiber_;
  if (!player) return;
  player->watch();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) return;
    const auto* ended = fiber::msg_cast<fiber::quit_info_msg_t>(msg);
    if (ended && ended->fiber == player.get()) return;
  }
}

void session_player_t::reader_body(fiber::fiber_ref_t owner) {
  auto fail = [&](const char* what) {
    const base::io_result_t code = reader_.last_error();
    if (code == base::io_end_of_file) {
      logger_.info("recording ends");
      fiber::post(owner.get(), fiber::msg_ref_t(new inject_time_msg_t(duration_)));
    } else {
      logger_.error("recording reader stops: %s (%s)", what, base::io_result_name(code));
      fiber::post(owner.get(), fiber::msg_ref_t(new inject_status_msg_t(0, code)));
    }
    wait_for_player();
  };
  if (!reader_.rewind()) {
    fail("cannot seek to the records");
  } else {
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) {
        logger_.debug("reader fiber told to end");
        break;
      }
      if (!player_fiber_) {
        logger_.warning("reader fiber without a player ends");
        break;
      }
      if (fiber::msg_cast<reset_playback_msg_t>(msg)) {
        if (!reader_.rewind()) {
          fail("cannot rewind");
          break;
        }
        fiber::post(player_fiber_.get(), fiber::msg_ref_t(new reset_playback_ack_t));
        continue;
      }
      if (!fiber::msg_cast<next_msg_t>(msg)) continue;
      base::auto_blob_t packet;
      std::uint64_t time_ms = 0;
      const std::int32_t result = reader_.next(packet, time_ms);
      if (result == recording_reader_t::next_record) {
        fiber::post(player_fiber_.get(), fiber::msg_ref_t(new pck_msg_t(packet, time_ms)));
      } else if (result == recording_reader_t::next_end) {
        fiber::post(player_fiber_.get(), fiber::msg_ref_t(new stream_finished_msg_t));
      } else {
        // A damaged record ends the playback as a damaged file, not a hang.
        logger_.error("damaged record: the reader stops");
        fiber::post(owner.get(),
                    fiber::msg_ref_t(new inject_status_msg_t(
                        0, result == recording_reader_t::next_error ? reader_.last_error()
                                                                    : base::io_invalid_parameter)));
        wait_for_player();
        break;
      }
    }
  }
  if (reader_fiber_.get() == fiber::current()) reader_fiber_ = fiber::fiber_ref_t();
}

}  // namespace app
