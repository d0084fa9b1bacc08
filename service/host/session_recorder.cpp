#include "service/host/session_recorder.h"

#include "service/host/running_session.h"

namespace app {

namespace {

recording_identity_t recorded_identity(const user_identity_t& identity) {
  return recording_identity_t{identity.display_name, identity.client_id};
}

}  // namespace

std::unique_ptr<session_recorder_t> session_recorder_t::create(
    const session_recording_setup_t& setup) {
  session_recording_writer_t::names_t names;
  if (setup.folder.empty() ||
      !recording_place(setup.folder, setup.uid, setup.incoming, setup.peer, setup.own.display_name,
                       setup.own.client_id, names.directory, names.pattern)) {
    return nullptr;
  }
  names.identity1 = recorded_identity(setup.own);
  names.identity2 = recorded_identity(setup.peer);
  return std::make_unique<session_recorder_t>(setup, names);
}

session_recorder_t::session_recorder_t(const session_recording_setup_t& setup,
                                       const session_recording_writer_t::names_t& names)
    : incoming_(setup.incoming),
      on_state_(setup.on_state),
      writer_(setup.record, false, names, this, setup.provider,
              recording_owner_t{static_cast<std::int64_t>(setup.uid),
                                recording_owner_t::process_user}) {}

session_recorder_t::~session_recorder_t() {
  // The loop's end told the peer already; after it the links may be gone.
  on_state_ = nullptr;
  writer_.finish();
}

void session_recorder_t::recording_state_changed(bool active) {
  if (active == told_) return;
  told_ = active;
  if (on_state_) on_state_(active);
}

void session_recorder_t::feed(const void* bytes, std::uint32_t length, bool from_viewer) {
  if (length == 0 || bytes == nullptr) return;
  writer_.feed(static_cast<const std::uint8_t*>(bytes), length, from_viewer ? 1u : 0u);
}

}  // namespace app
