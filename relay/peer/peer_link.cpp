#include "relay/peer/peer_link.h"

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "net/framing/framing_mode.h"
#include "net/hello.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "net/tls_stream.h"

namespace tqnet {

namespace {

base::logger_t& link_logger() {
  static base::logger_t logger("peer_link");
  return logger;
}

}  // namespace

result_t secure_peer_link(const stream_ref_t& base, bool tls_client, const tls_context_t& context,
                          std::uint16_t hello_flags, const base::string_t& hello_text,
                          std::uint32_t step_ms, peer_link_t& link,
                          const base::auto_blob_t& expected_fingerprint) {
  tls_stream_ref_t tls(new tls_stream_t);
  try {
    tls->set_context(context);
  } catch (const base::exception_t& error) {
    link_logger().error("TLS set-up failed: %s", error.what());
    return result_t::from_result_code(result_invalid_state);
  }
  if (expected_fingerprint.is_valid() && expected_fingerprint.size() != 0)
    tls->set_expected_fingerprint(expected_fingerprint);
  tls->set_base_stream(base);
  result_t result = tls->start_handshake(!tls_client, base::deadline_t::starting_now(step_ms));
  if (!result_is_success(result)) return result;
  packet_stream_ref_t packets(new packet_stream_t(framing_u16));
  packets->set_base_stream(stream_ref_t(tls));
  std::uint16_t flags = 0;
  {
    // The hello's channel lives for the hello only.
    packet_channel_ref_t channel(new packet_channel_t(packets.get(), true));
    register_network_packet_types(*channel);
    std::uint16_t version = 0;
    if (tls_client)
      result = send_hello(*channel, hello_flags, version, 1, 1, hello_text, base::string_t(),
                          base::deadline_t::starting_now(step_ms));
    else
      result = request_hello(*channel, flags, version, 1, 1, step_ms);
  }
  if (!result_is_success(result)) return result;
  link.stream = packets;
  link.fingerprint = tls->peer_fingerprint();
  link.hello_flags = flags;
  return result;
}

bool fingerprint_matches(const base::auto_blob_t& fingerprint, const base::auto_blob_t& expected) {
  if (!expected.is_valid() || expected.size() == 0) return false;
  return fingerprint.is_valid() && fingerprint == expected;
}

}  // namespace tqnet
