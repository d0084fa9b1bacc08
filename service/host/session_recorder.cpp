#include "service/host/session_recorder.h"

#include "service/host/host_services.h"
#include "service/host/running_session.h"
#include "service/host/session_host.h"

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

std::unique_ptr<session_recorder_t> start_session_recording(session_host_t& host,
                                                            const base::string_t& folder,
                                                            bool incoming, bool record) {
  session_recording_setup_t setup;
  setup.folder = folder;
  setup.record = record;
  setup.incoming = incoming;
  setup.peer = host.peer_identity();
  setup.own = host.local_identity();
  setup.uid = static_cast<std::uint32_t>(host.session_uid());
  setup.provider = host.services().provider();
  setup.on_state = [&host](bool recorded) { host.send_state(recorded ? 1 : 0); };
  std::unique_ptr<session_recorder_t> recorder = session_recorder_t::create(setup);
  if (!recorder) {
    host.log().warning("The session is not recorded: no folder for the recording");
  } else {
    host.log().info(record ? "The session is recorded when the permission allows it"
                           : "The session may be recorded when the frontend asks");
  }
  return recorder;
}

}  // namespace app
