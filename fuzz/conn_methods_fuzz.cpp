// The connection-method list of "tq.tqnet.conn_methods" with the relays'
// ports: the first line of the input is the port list ("443,80"), the rest
// the method text. Adapting never drops a port the relays listen on, and
// every parsed method names itself after its kind and port.

#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/text_number.h"
#include "fuzz/fuzz_check.h"
#include "relay/link/relay_connector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::string ports_text = line == std::string::npos ? "" : input.substr(0, line);
  const std::string methods_text = line == std::string::npos ? input : input.substr(line + 1);
  if (methods_text.find('\0') != std::string::npos) return 0;

  tqnet::relay_server_t relay;
  relay.host = "r.test";
  std::size_t start = 0;
  while (start <= ports_text.size() && relay.ports.size() < 8) {
    const std::size_t comma = ports_text.find(',', start);
    const std::string piece =
        ports_text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::uint32_t port = 0;
    if (base::try_string_to_uint32(piece.c_str(), port) && port > 0 && port <= 65535 &&
        !relay.has_port(static_cast<std::uint16_t>(port)))
      relay.ports.push_back(static_cast<std::uint16_t>(port));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }

  const base::string_t adapted =
      tqnet::relay_connector_t::adapt_methods(methods_text.c_str(), {relay});
  base::logger_t logger("conn_methods_fuzz");
  std::vector<std::unique_ptr<tqnet::conn_method_t>> methods;
  tqnet::relay_connector_t::parse_methods(adapted, methods, logger);
  for (const auto& method : methods) {
    const std::string name = method->name().c_str();
    const std::string port = std::to_string(method->port());
    FUZZ_CHECK(name == "direct_" + port || name == "connect_proxy_" + port ||
               name == "socks_proxy_" + port);
  }
  // A rewritten list names every relay port for each kind it kept.
  if (!adapted.empty() && adapted != base::string_t(methods_text.c_str()))
    for (const std::uint16_t port : relay.ports)
      FUZZ_CHECK(adapted.find(base::string_t::format(":%u;", unsigned{port})) !=
                 base::string_t::npos);
  return 0;
}
