#pragma once
// The route body of "--local-service" and "--service": the service core
// with the session host behind its admission and the client message
// handler on its links.

namespace app {

int run_service_route(bool system_wide);

}  // namespace app
