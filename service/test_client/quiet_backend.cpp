#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/ipc/ipc_role.h"
#include "protocol/service/session_queue_packet.h"
#include "protocol/service/session_queue_updates.h"
#include "service/handler/message_handler_test_util.h"
#include "service/test_client/scenarios.h"

namespace app::test_client {
namespace {

// Whether the service's log shows `text` within `ms`.
bool log_shows(const std::string& text, int ms) {
  const char* root = std::getenv("KORVANE_ROOT");
  if (root == nullptr) return false;
  const std::string path = std::string(root) + "/var/log/korvane.trace";
  for (int waited = 0; waited <= ms; waited += 20) {
    std::ifstream in(path);
    std::stringstream log;
    log << in.rdbuf();
    if (log.str().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool quiet_backend(const base::string_t& prefix, const std::vector<std::string>&) {
  using reply_t = session_queue_reply_packet_t;
  return test::run_linked_client(prefix, false, ipc_role_backend, [](test::service_link_t& link) {
    link.take<reply_t>();
    if (!test::say_hello(link)) {
      std::fprintf(stderr, "backend: the hello was not sent\n");
      return false;
    }
    session_queue_packet_t init(0);
    init.flag = true;
    if (!result_is_success(link.writer().send(init))) {
      std::fprintf(stderr, "backend: the init was not sent\n");
      return false;
    }
    // The link stays until the service has read the command, so that
    // "not answered" is about a command it saw.
    if (!log_shows("from a backend process", 30000)) {
      std::fprintf(stderr, "backend: the service never read its command\n");
      return false;
    }
    if (link.next<reply_t>(1500)) {
      std::fprintf(stderr, "backend: its command was answered\n");
      return false;
    }
    return true;
  });
}

}  // namespace app::test_client
