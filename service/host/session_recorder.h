#pragma once
// Records a running session into a folder of the recorded user: a writer
// fed with every raw payload the session loop passes, gated by the
// "record_session" permission and finished with the loop. Used on the
// loop's fiber only.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/strings/string.h"
#include "channels/recording/recording_format.h"
#include "channels/recording/session_recording_writer.h"
#include "config/store/config_provider.h"
#include "protocol/records/permission.h"
#include "protocol/records/user_identity.h"

namespace app {

struct session_recording_setup_t {
  base::string_t folder;
  // From the session's start; otherwise it waits until start().
  bool record = true;
  bool incoming = false;
  user_identity_t peer;
  user_identity_t own;
  // The recorded user as the kernel vouches for it (never a packet's uid);
  // the file is made 0600 for this user in a folder that belongs to it.
  std::uint32_t uid = 0;
  config::config_provider_t* provider = nullptr;
  // Told each time the session becomes recorded (armed or writing) or
  // stops being so; may be empty.
  std::function<void(bool recorded)> on_state;
};

class session_recorder_t : private i_recording_listener_t {
 public:
  // Null when the folder cannot be made.
  static std::unique_ptr<session_recorder_t> create(const session_recording_setup_t& setup);

  session_recorder_t(const session_recording_setup_t& setup,
                     const session_recording_writer_t::names_t& names);
  ~session_recorder_t() override;
  session_recorder_t(const session_recorder_t&) = delete;
  session_recorder_t& operator=(const session_recorder_t&) = delete;

  // What this side pushes to the peer and what arrives from it.
  void sent(const void* bytes, std::uint32_t length) { feed(bytes, length, !incoming_); }
  void received(const void* bytes, std::uint32_t length) { feed(bytes, length, incoming_); }
  void permission(permission_state_t state) { writer_.enable(state); }
  // Writes the header and closes the file; start() may record anew.
  void finish() { writer_.finish(); }
  bool waiting_to_start() const { return writer_.is_stopped(); }
  // Records from the next reset of each stream, when the setting allows.
  void start() { writer_.rearm(); }
  // Features the session used, kept in the file's header. Only those the
  // file format knows: a header with any other flag is never played, so a
  // peer's unknown bit would lose the whole recording.
  void add_features(std::uint64_t features) { writer_.add_flags(features & known_recording_flags); }
  // A new session process numbers its streams from 0 again: the recording
  // goes on after the last packet it kept.
  void on_process_replaced() { writer_.peer_restarted(); }

  const session_recording_writer_t& writer() const { return writer_; }

 private:
  // Direction 0 goes toward the viewer: what a watched side sends, what a
  // watching side receives.
  void feed(const void* bytes, std::uint32_t length, bool from_viewer);
  void recording_state_changed(bool active) override;

  bool incoming_;
  // Before the writer, which tells its state while it is made and goes.
  std::function<void(bool)> on_state_;
  bool told_ = false;
  session_recording_writer_t writer_;
};

}  // namespace app
