#pragma once
// The service's side of the client protocol on every registered link: the
// set-up announcements, then every packet of the client and every message
// of the service's components, until the link closes. Each row first passes
// the authorization table (client_policy.h) on the link's verified uid and
// role; a user id is always the link's, never one a packet names.

#include <memory>

#include "service/core/session_runners.h"
#include "service/handler/message_handler_options.h"

namespace app {

std::shared_ptr<i_client_link_handler_t> make_message_handler(
    message_handler_options_t options = {});

}  // namespace app
