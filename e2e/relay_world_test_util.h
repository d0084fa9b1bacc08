#pragma once
// What the tests of machines around the test relay share: the relay made in
// its namespace, a machine's service waited for until it serves and until
// the relay registered it, and the tails of the logs a failure shows.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "testing/test_relay.h"

namespace e2e {

inline std::string tail_of(const std::string& text, std::size_t bytes = 3000) {
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

inline std::string describe(const machine_t& m) {
  return "\n--- machine " + m.name() + " service log (tail) ---\n" + [](const std::string& log) {
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }(m.service_log());
}

// The relay, made on a thread inside its namespace: its listening socket
// and every thread it starts stay there.
inline std::unique_ptr<testing::test_relay_t> start_relay(const network_t& network) {
  std::unique_ptr<testing::test_relay_t> relay;
  std::thread maker([&] {
    if (!network.enter(network_t::relay)) return;
    relay = std::make_unique<testing::test_relay_t>(
        std::vector<testing::relay_instance_spec_t>{{"r1", relay_address, 0}});
  });
  maker.join();
  return relay;
}

// Until the service's log says it serves (bounded).
inline bool service_ready(const machine_t& m, child_t& service) {
  return wait_until(
             [&] {
               return !service.running() ||
                      m.service_log().find("Service ready") != std::string::npos;
             },
             20000) &&
         service.running();
}

// The id the machine's service reports once the relay has registered it.
inline std::string registered_id(const machine_t& m, int ms = 20000) {
  std::string status;
  wait_until(
      [&] {
        status = m.run({"--get-status"}).out;
        return status == "online";
      },
      ms);
  return status == "online" ? m.run({"--get-id"}).out : std::string();
}

}  // namespace e2e
