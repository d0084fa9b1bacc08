#pragma once
// What the test client can do, one function a scenario, given the IPC
// namespace and the words after its name; each returns its result and says
// on standard error which step failed.

#include <string>
#include <vector>

#include "base/strings/string.h"

namespace app::test_client {

// A frontend of a user not at the console sends the machine's relay
// requests to the system-wide service and checks that its own request is
// still answered.
bool relay_stranger(const base::string_t& prefix, const std::vector<std::string>& args);

// A frontend linked to the system-wide service finds its own user's
// notification service: with `args` "first <machine id>" it hears that id
// from it and finds root's services closed; with "second <other uid>" it
// cannot find or open that user's.
bool user_notifications(const base::string_t& prefix, const std::vector<std::string>& args);

// A backend sends a support-queue command, waits until the service's log
// shows it read it, and checks that no answer comes.
bool quiet_backend(const base::string_t& prefix, const std::vector<std::string>& args);

// A process of another user reaches none of the RPC objects root published:
// neither root's object table nor the mailboxes of the apartments named by
// `args` ("pid:thread:fiber") open, and its own table knows none of them.
bool rpc_stranger(const base::string_t& prefix, const std::vector<std::string>& args);

}  // namespace app::test_client
