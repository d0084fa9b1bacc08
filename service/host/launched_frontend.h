#pragma once
// The frontend that takes over a running session's process link when this
// machine becomes the controlling side: a frontend of the session user
// (started or asked through the environment), connected from the host's
// IPC socket and told about the peer as after an outgoing logon.

namespace app {

class session_host_t;
class i_session_process_env_t;

// False when no frontend was connected; the session then ended (an IPC
// error to the peer, or whatever the common step ended it with).
bool attach_launched_process(session_host_t& host, i_session_process_env_t& env);

}  // namespace app
