#include "protocol/session/setup_packets.h"

#include "base/crypto/random.h"

namespace app {

connect_request_packet_t::connect_request_packet_t(
    const tqnet::net_address_t& target, const user_identity_t& identity, std::uint32_t kind,
    std::uint32_t options, std::uint32_t features, const base::auto_blob_t& request_data,
    std::uint32_t request_flags, const base::string_t& request_text)
    : target(target),
      identity(identity),
      kind(kind),
      options(options),
      features(features),
      request_data(request_data),
      request_flags(request_flags),
      request_text(request_text) {}

connect_request_packet_t::connect_request_packet_t(std::uint32_t kind, const base::string_t& path)
    : kind(kind), path(path) {}

session_start_packet_t::session_start_packet_t(
    const user_identity_t& identity, const capabilities_t& capabilities, std::uint32_t features,
    const tqnet::connection_flags_t& connection_flags, const tqnet::feature_word_t& feature_word,
    std::uint32_t request_flags, const base::string_t& request_text, const string_map_t& attributes)
    : identity(identity),
      connection_flags(connection_flags),
      capabilities(capabilities),
      features(features),
      feature_word(feature_word),
      request_flags(request_flags),
      request_text(request_text),
      list_flags(list_flag_attributes),
      attributes(attributes) {}

session_packet_0c_t::session_packet_0c_t(const user_identity_t& identity,
                                         const capabilities_t& capabilities,
                                         const tqnet::connection_flags_t& connection_flags,
                                         const tqnet::feature_word_t& feature_word,
                                         const string_map_t& attributes)
    : identity(identity),
      capabilities(capabilities),
      connection_flags(connection_flags),
      feature_word(feature_word),
      attributes(attributes) {}

password_answer_packet_t::password_answer_packet_t(const base::auto_blob_t& response, bool flag)
    : nonce(base::random_blob(nonce_size)), response(response), flag(flag) {}

}  // namespace app
