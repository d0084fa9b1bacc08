#include "relay/link/client_credentials.h"

#include <unistd.h>

#include "base/crypto/certificate.h"
#include "base/crypto/private_key.h"
#include "base/logging/logger.h"
#include "config/store/config_location.h"
#include "config/store/file_layer.h"

namespace tqnet {

namespace {

constexpr const char* key_setting = "tq.tqnet.pkey";
constexpr const char* cert_setting = "tq.tqnet.cert";
constexpr const char* fingerprint_setting = "tq.tqnet.fpr";
constexpr const char* ca_setting = "tq.tqnet.ca_certs";
constexpr const char* server_ciphers_setting = "tq.tqnet.svr_ciphers";
constexpr const char* client_ciphers_setting = "tq.tqnet.cli_ciphers";

using key_ref_t = base::auto_acquire_t<base::private_key_t>;
using cert_ref_t = base::auto_acquire_t<base::certificate_t>;

// The service settings file, which alone holds the key; none in a store
// made without files (the key then lives for this run only).
config::config_file_layer_t* service_file(config::config_provider_t& config) {
  return dynamic_cast<config::config_file_layer_t*>(
      config.find_layer(config::config_location_service));
}

// The key is read straight from a file of our own that nobody else can read
// (the layer makes a readable one owner-only) and never enters the store.
bool load_stored(config::config_provider_t& config, base::private_key_t& key,
                 base::certificate_t& certificate, base::logger_t& logger) {
  config::config_file_layer_t* file = service_file(config);
  base::string_t key_text;
  base::string_t cert_text;
  config.get(cert_setting, cert_text);
  const bool present =
      !cert_text.empty() && file != nullptr &&
      file->read_secret(key_setting, key_text, static_cast<std::uint32_t>(::geteuid())) &&
      !key_text.empty();
  bool loaded = false;
  if (present) {
    logger.info("loading the client credentials");
    loaded = key.from_pem(key_text) && certificate.from_pem(cert_text);
    if (!loaded) logger.error("stored client credentials are unreadable; making new ones");
  }
  key_text.wipe();
  return loaded;
}

void make_new(config::config_provider_t& config, base::private_key_t& key,
              base::certificate_t& certificate, base::logger_t& logger) {
  logger.info("making new client credentials");
  if (!key.make_self_signed(certificate, "Korvane Client", 2048))
    logger.explode("the client key pair could not be made");
  config::config_file_layer_t* file = service_file(config);
  base::string_t key_text = key.to_pem_string();
  if (file == nullptr || !file->write_secret(key_setting, key_text))
    logger.error("the client key could not be stored; it lasts for this run only");
  key_text.wipe();
  config.set(config::config_location_service, cert_setting, certificate.to_pem_string());
}

// Each readable certificate of the ";"-separated list; an unreadable piece
// is left out (it would make every stream's set-up fail).
std::uint32_t add_trusted(config::config_provider_t& config, tls_context_t& context,
                          base::logger_t& logger) {
  base::string_t list;
  if (!config.get(ca_setting, list) || list.empty()) {
    logger.error("no trusted relay certificates are configured");
    return 0;
  }
  std::uint32_t added = 0;
  std::uint32_t pieces = 0;
  std::uint32_t start = 0;
  while (start < list.length()) {
    std::uint32_t end = list.find(";", start);
    if (end > list.length()) end = list.length();
    if (end > start) {
      ++pieces;
      cert_ref_t certificate(new base::certificate_t(list.substr(start, end - start)));
      if (certificate->x509() == nullptr) {
        logger.error("trusted certificate %u is not a PEM certificate; left out", pieces);
      } else {
        context.add_trusted_certificate(certificate);
        ++added;
      }
    }
    start = end + 1;
  }
  logger.info("%u trusted relay certificates of %u", added, pieces);
  return added;
}

}  // namespace

dh_params_ref_t make_dh_params() {
  dh_params_ref_t params(new dh_params_t);
  if (!params->from_named_group("ffdhe2048")) return dh_params_ref_t();
  return params;
}

client_credentials_t load_credentials(config::config_provider_t& config,
                                      const base::string_t& relay_alpn) {
  base::logger_t logger("credentials");
  key_ref_t key(new base::private_key_t);
  cert_ref_t certificate(new base::certificate_t);
  if (!load_stored(config, *key, *certificate, logger))
    make_new(config, *key, *certificate, logger);

  client_credentials_t out;
  out.fingerprint = certificate->sha1_fingerprint().to_hex();
  out.fingerprint.to_lower();
  config.set(config::config_location_system, fingerprint_setting, out.fingerprint);

  // Without DH parameters the contexts leave DH out; ECDHE remains.
  const dh_params_ref_t dh = make_dh_params();
  if (!dh) logger.error("DH parameters could not be made; DH key exchange is off");

  out.relay_server = new tls_context_t;
  out.relay_server->set_credentials(key, certificate);
  if (dh) out.relay_server->set_dh_params(dh);
  out.trusted_count = add_trusted(config, *out.relay_server, logger);

  out.peer = new tls_context_t;
  out.peer->set_credentials(key, certificate);
  out.peer->set_accept_self_signed(true);
  if (dh) out.peer->set_dh_params(dh);

  base::string_t ciphers;
  if (config.get(server_ciphers_setting, ciphers) && !ciphers.empty())
    out.relay_server->set_cipher_list(ciphers);
  ciphers.clear();
  if (config.get(client_ciphers_setting, ciphers) && !ciphers.empty())
    out.peer->set_cipher_list(ciphers);
  if (!relay_alpn.empty()) out.relay_server->set_alpn_protocols(relay_alpn);
  return out;
}

}  // namespace tqnet
