#include "app/startup/usage.h"

namespace app {

const char* usage_text() {
  return "Usage: korvane [MODE] [OPTIONS]\n"
         "Modes (one at most; without one korvane runs the frontend):\n"
         "  --frontend                   the frontend: links to the service, opens sessions\n"
         "  --local-service              the per-user service\n"
         "  --service                    the system-wide service (as root)\n"
         "  --get-id                     prints the service's client id\n"
         "  --get-alias                  prints the service's alias\n"
         "  --get-status                 prints online or offline\n"
         "  --set-password               sets the unattended-access password from stdin (root)\n"
         "  --version                    prints the version\n"
         "  --help, -h                   prints this text\n"
         "Frontend options:\n"
         "  --headless-connect <id>      opens one session to the id without a window\n"
         "  --password-stdin             that session's password is the first line on stdin\n"
         "  --play <file>                plays a session recording without a window\n"
         "Environment:\n"
         "  KORVANE_ROOT, KORVANE_IPC_PREFIX  the file-system root and IPC namespace of a\n"
         "                               service started elsewhere (scripts/run.sh prints them)\n";
}

const char* missing_service_text() {
  return "korvane: no service runs for this user to link to. Start one with\n"
         "\"korvane --local-service\" (or \"korvane --service\" as root); to reach one that\n"
         "scripts/run.sh started, set the KORVANE_ROOT and KORVANE_IPC_PREFIX it prints.\n";
}

}  // namespace app
