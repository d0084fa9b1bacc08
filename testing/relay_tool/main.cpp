// korvane-test-relay: the loopback test relay for trying a client by hand.
//   korvane-test-relay [--settings=FILE] r1=127.0.0.1:17001 [r2=127.0.0.2:17001 ...]
// Prints each instance's client settings (with the CA made for this run)
// and serves until interrupted; then lists the clients that registered.
// --settings writes the first instance's client settings to FILE (0600,
// a new file) in the settings files' own form, once the relay listens.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_relay.h"

namespace {

bool parse(const std::string& arg, testing::relay_instance_spec_t& spec) {
  const std::size_t equals = arg.find('=');
  const std::size_t colon = arg.rfind(':');
  if (equals == std::string::npos || colon == std::string::npos || colon < equals) return false;
  spec.name = arg.substr(0, equals);
  spec.address = arg.substr(equals + 1, colon - equals - 1);
  const long port = std::strtol(arg.c_str() + colon + 1, nullptr, 10);
  if (spec.name.empty() || port < 0 || port > 65535) return false;
  spec.port = static_cast<std::uint16_t>(port);
  return true;
}

// The whole text into a new owner-only file.
bool write_new_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  return ::close(fd) == 0 && done == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<testing::relay_instance_spec_t> specs;
  std::string settings_path;
  for (int i = 1; i < argc; ++i) {
    const std::string settings_option = "--settings=";
    if (std::string(argv[i]).rfind(settings_option, 0) == 0) {
      settings_path = argv[i] + settings_option.size();
      continue;
    }
    testing::relay_instance_spec_t spec;
    if (!parse(argv[i], spec)) {
      std::fprintf(stderr, "usage: %s [--settings=FILE] name=address:port ...\n", argv[0]);
      return 2;
    }
    specs.push_back(spec);
  }
  if (specs.empty()) specs.push_back({"r1", "127.0.0.1", 17001});

  // Block the stop signals before the relay's threads start, then wait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  testing::test_relay_t relay(specs);
  if (!relay.running()) {
    std::fprintf(stderr, "an instance could not listen\n");
    return 1;
  }
  for (const testing::relay_instance_spec_t& spec : specs) {
    std::printf("[%s] %s:%u\n", spec.name.c_str(), relay.address(spec.name).c_str(),
                relay.port(spec.name));
    for (const auto& setting : relay.client_settings(spec.name))
      if (setting.first != "tq.tqnet.ca_certs")
        std::printf("  %s=%s\n", setting.first.c_str(), setting.second.c_str());
  }
  std::printf("tq.tqnet.ca_certs:\n%s", relay.ca_pem().c_str());
  std::fflush(stdout);
  if (!settings_path.empty() &&
      !write_new_file(settings_path, relay.client_settings_text(specs.front().name))) {
    std::fprintf(stderr, "the settings could not be written to %s\n", settings_path.c_str());
    return 1;
  }
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  for (const testing::client_record_t& client : relay.clients())
    std::printf("client %u %s at %s:%u (%s)\n", client.id, client.fingerprint.c_str(),
                client.observed_address.c_str(), client.observed_port, client.instance.c_str());
  return 0;
}
