#pragma once
// The model of one incoming connection that every pane of the accept window
// shows: a reference to its acceptor and what the panes display of it.
// Main thread only.

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "channels/accept/session_acceptor.h"
#include "config/store/config_provider.h"
#include "protocol/records/permission_profile.h"

namespace ui {

enum connection_state_t : std::int32_t {
  connection_connecting = 0,  // the console user has to decide
  connection_connected = 1,
  connection_disconnected = 2,
  connection_new = 3,  // not yet presented
};

class remote_connection_t {
 public:
  explicit remote_connection_t(std::shared_ptr<app::session_acceptor_t> acceptor);

  app::session_acceptor_t& acceptor() const { return *acceptor_; }
  const std::shared_ptr<app::session_acceptor_t>& acceptor_ref() const { return acceptor_; }
  // Runs `call` with the session's commands while it is attached (the
  // session stays until the call returns); false without one.
  bool with_commands(const std::function<void(app::i_accept_commands_t&)>& call) const;
  // The session type, 0 without a session.
  std::uint32_t session_kind() const;

  QString user_name;  // display name, else alias, else the id, else "-"
  QImage user_image;  // the peer's picture or the built-in one
  std::int32_t state = connection_new;
  bool scam_suspect = false;
  bool risk_accepted = false;
  bool has_message = false;
  bool has_file = false;
  bool is_transfering = false;
  bool is_session_recorded = false;
  QStringList profile_names;
  QStringList localized_profile_names;
  QString selected_profile_name;
  bool can_switch_profile = false;
  // A copy: the store's record may change while the session runs.
  app::permission_profile_t previous_session_profile;

 private:
  std::shared_ptr<app::session_acceptor_t> acceptor_;
};

// A profile by name: the fixed built-ins under their own names, whether or
// not a definition names them (as the backend's sessions load them);
// empty when there is none or its record is malformed.
app::permission_profile_t load_profile_by_name(config::config_provider_t* settings,
                                               const base::string_t& name);

// The built-in picture of a user without one.
QImage default_user_picture();

}  // namespace ui
