#pragma once
// The running session's components that its start brings up and its close
// takes down: the remote screen, the peer's sound with its gate, and the
// clipboard channel. The session decides when; these say how, and guard
// each component as the session's readers expect.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/sync/wake_pipe.h"
#include "channels/audio/audio_gate.h"
#include "channels/audio/session_audio.h"
#include "channels/clipboard/clipboard_channel.h"
#include "channels/clipboard/clipboard_monitor.h"
#include "platform/audio/audio.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/feature_packets.h"
#include "session/outgoing/session_screen.h"

namespace app {

struct session_components_config_t {
  // The application's dispatcher; none runs no sound.
  base::event_dispatcher_t* dispatcher = nullptr;
  bool playback = false;
  // Where the peer's sound plays, whether exclusively, and the playback
  // mode: only 1 and 2 play.
  platform::i_audio_playback_factory_t* audio_output = nullptr;
  bool audio_exclusive = false;
  std::int32_t audio_mode = 0;
  // Without the monitor and both boards there is no clipboard channel.
  clipboard_monitor_t* clipboard = nullptr;
  platform::i_clipboard_t* general_board = nullptr;
  platform::i_clipboard_t* private_board = nullptr;
  i_clipboard_files_t* clipboard_files = nullptr;
};

class session_components_t {
 public:
  // None of the pointers is owned. `parts_lock` is the session's lock of
  // its parts, which guards the audio gate and the clipboard channel too.
  session_components_t(const session_components_config_t& config, packet_channel_t* channel,
                       session_screen_factory_t make_screen, std::recursive_mutex* parts_lock,
                       i_clipboard_owner_t* clipboard_owner);

  // Builds and starts the screen in place of any earlier one; false when
  // none is built.
  bool start_screen(std::function<void()> first_image);
  // Stops and drops the screen (control thread).
  void take_screen();
  // Runs fn(screen) under the screen's lock while there is one.
  template <class fn_t>
  void with_screen(fn_t&& fn) {
    std::lock_guard<std::recursive_mutex> guard(screen_lock_);
    if (screen_) fn(*screen_);
  }
  // The screen's view settings; on the control thread, where the screen
  // comes and goes.
  i_remote_image_t* view_settings() const { return screen_ ? screen_->view_settings() : nullptr; }

  // Starts the sound and its gate on the control thread; nothing in a
  // playback or without sound.
  void start_audio();
  void stop_audio();
  // The peer's sound; none without a dispatcher or with audio off.
  session_audio_t* audio() { return audio_.get(); }
  // The audio kind of the peer's feature control.
  void push_audio_control(const base::auto_acquire_t<feature_control_packet_t>& packet);

  // Creates the clipboard channel once; none in a playback or without the
  // boards.
  void open_clipboard_channel();
  // Hands the channel out of the parts lock; none when there was none.
  std::unique_ptr<clipboard_channel_t> release_clipboard_channel();
  // Read under the parts lock.
  clipboard_channel_t* clipboard_channel() { return clipboard_channel_.get(); }

 private:
  base::logger_t logger_;
  session_components_config_t config_;
  packet_channel_t* channel_;
  session_screen_factory_t make_screen_;
  std::recursive_mutex* parts_lock_;
  i_clipboard_owner_t* clipboard_owner_;

  // Guards the screen pointer: a reader takes it around every call; the
  // screen starts and stops outside it.
  std::recursive_mutex screen_lock_;
  std::unique_ptr<i_session_screen_t> screen_;
  std::unique_ptr<clipboard_channel_t> clipboard_channel_;  // under the parts lock
  base::wake_pipe_t audio_wake_;
  std::unique_ptr<session_audio_t> audio_;
  std::unique_ptr<audio_gate_t> gate_;  // under the parts lock
};

}  // namespace app
