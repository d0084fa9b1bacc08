#pragma once
// What the tests of machines around the test relay share: how far the
// set-up got, the relay made in its namespace, a machine's service waited
// for until it serves and until the relay registered it, and the logs a
// failure shows or keeps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// How far a test's one set-up got.
struct setup_state_t {
  // What cannot run here (not root, no ip, no Xvfb): every stage skips.
  std::string unavailable;
  // What should have worked: every stage fails with it.
  std::string broken;
};

// A stage's first step: fails with what broke the set-up, skips with what
// is not here.
#define KV_NEED_SETUP(state)                                               \
  do {                                                                     \
    if (!(state).broken.empty()) {                                         \
      ADD_FAILURE() << (state).broken;                                     \
      return;                                                              \
    }                                                                      \
    if (!(state).unavailable.empty()) GTEST_SKIP() << (state).unavailable; \
  } while (false)

// The namespaces, both machines' roots and the relay in its namespace;
// false with the reason in `state`.
inline bool start_network_and_relay(const network_t& network, const machine_t& a,
                                    const machine_t& b,
                                    std::unique_ptr<testing::test_relay_t>& relay,
                                    setup_state_t& state) {
  if (!network.ok()) {
    (::geteuid() != 0 || network.why().find("missing") != std::string::npos ? state.unavailable
                                                                            : state.broken) =
        network.why();
    return false;
  }
  if (!a.ready() || !b.ready()) {
    state.broken = "no root directory or namespace for a machine";
    return false;
  }
  relay = start_relay(network);
  if (!relay || !relay->running()) {
    state.broken = "the test relay did not listen in its namespace";
    return false;
  }
  return true;
}

// The machines' logs, kept below where KORVANE_E2E_LOGS names (for a
// failing run), each in a folder `prefix` + its name.
inline void keep_machine_logs(const std::vector<const machine_t*>& machines,
                              const std::string& prefix = "") {
  const char* keep = std::getenv("KORVANE_E2E_LOGS");
  if (keep == nullptr) return;
  for (const machine_t* m : machines) {
    std::error_code ignored;
    const std::filesystem::path to = std::filesystem::path(keep) / (prefix + m->name());
    std::filesystem::create_directories(to, ignored);
    std::filesystem::copy(m->root() / "var/log", to,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ignored);
    // The console user's processes trace in that user's data folder.
    std::filesystem::copy_file(m->user_data_dir() / "korvane.trace", to / "user.trace",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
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

// The chat lines in the log files of a machine's root (the per-peer
// "<id>.txt" in the user's data directory's "chat": the home's, or the
// system's when nobody sits at the console).
inline std::string chat_logs(const std::filesystem::path& root) {
  std::string text;
  std::error_code failed;
  int files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root, failed);
       !failed && it != std::filesystem::recursive_directory_iterator() && files < 1000;
       it.increment(failed), ++files) {
    if (it->path().parent_path().filename() == "chat" && it->path().extension() == ".txt")
      text += read_text(it->path());
  }
  return text;
}

}  // namespace e2e
