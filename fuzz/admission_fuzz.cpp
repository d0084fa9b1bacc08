// The admission of a session request over what a peer and the settings
// files can hold: the bytes up to the first NUL are settings lines, the rest
// is the request packet. The checks never crash or throw; an admission gives
// the negotiated version, a listed support id occurs in the list, and an
// unvouched peer never passes an enabled access-control list.

#include <cstring>
#include <list>
#include <memory>

#include "base/logging/logger.h"
#include "base/wire/data_reader.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "fuzz/fuzz_check.h"
#include "protocol/peer/auth_packets.h"
#include "service/core/admission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const bool quiet = [] {
    base::set_max_log_level(0);
    return true;
  }();
  (void)quiet;
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text_length = split ? static_cast<size_t>(split - data) : size;
  const uint8_t* packet = split ? split + 1 : data + size;
  const size_t packet_length = static_cast<size_t>(data + size - packet);

  config::config_provider_t provider;
  provider.add_layer(
      6, std::make_unique<config::config_text_layer_t>(reinterpret_cast<const char*>(data),
                                                       static_cast<uint32_t>(text_length)));
  base::prot::data_reader_be_t reader(packet, static_cast<uint32_t>(packet_length));
  const app::session_request_packet_t request(reader);

  app::login_backoff_t backoff([] { return std::int64_t{0}; });
  std::list<app::session_entry_t*> sessions;
  base::logger_t log("admission_fuzz");
  for (const std::uint32_t id : {0u, request.identity.client_id | 1u}) {
    app::admission_inputs_t in;
    in.provider = &provider;
    in.sessions = &sessions;
    in.backoff = &backoff;
    in.request = &request;
    in.client_id = id;
    in.alias = request.identity.alias;
    in.backoff_peer = app::backoff_peer_t::of(id, "192.0.2.1");
    const app::admission_result_t result = app::check_admission(in, log);
    if (result.admitted) {
      FUZZ_CHECK(result.version >= 1 && result.version <= 4);
      FUZZ_CHECK(result.version == app::negotiate_version(request));
    }
    if (id == 0) {
      base::string_t enabled;
      bool on = false;
      if (provider.get("tq.security.acl_enabled", enabled) &&
          base::try_string_to_bool(enabled, on) && on) {
        FUZZ_CHECK(!app::check_acl(&provider, 0, in.alias));
      }
    }
  }
  base::string_t accepted;
  provider.get("tq.tqnet.accept_session_request_ids", accepted);
  if (app::request_id_listed(accepted, request.request_id)) {
    FUZZ_CHECK(!request.request_id.empty());
    FUZZ_CHECK(accepted.find(request.request_id) != base::string_t::npos);
  }
  return 0;
}
