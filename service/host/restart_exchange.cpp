#include "service/host/restart_exchange.h"

#include "base/crypto/random.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/text_number.h"
#include "base/time/time_values.h"
#include "base/wire/data_writer.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "protocol/session/setup_packets.h"
#include "service/host/auth_dialogue.h"
#include "service/host/local_capabilities.h"

namespace app {

namespace {

template <class packet_t, class... args_t>
base::auto_acquire_t<tqnet::packet_t> make_packet(args_t&&... args) {
  return base::auto_acquire_t<tqnet::packet_t>(new packet_t(std::forward<args_t>(args)...));
}

bool valid_blob(const base::auto_blob_t& blob) { return blob.is_valid() && blob.size() != 0; }

base::auto_blob_t bytes_of(const base::byte_buffer_t& buffer) {
  const std::uint32_t n = buffer.size();
  return n == 0 ? base::auto_blob_t(0u) : base::auto_blob_t(buffer.peek(n), n);
}

}  // namespace

restart_exchange_t::restart_exchange_t(i_restart_env_t& env, config::config_provider_t* settings)
    : logger_("restart"), env_(env), settings_(settings) {}

std::uint8_t restart_exchange_t::refusal_result(std::uint32_t kind, std::uint32_t value) {
  if ((value & 0x4) != 0) return result_refused_other;
  if ((value & 0x2) == 0) return result_refused_plain;
  return kind == peer_refused_credentials ? result_wrong_credentials : result_refused;
}

// The controlling side.

void restart_exchange_t::on_frontend_request(session_packet_1e_t& packet) {
  if (sides_switched_) return;
  switch (packet.kind) {
    case frontend_offer:
      if (restart_offered_) return;
      logger_.info("Offering a remote restart to the peer");
      reply(peer_token_request);
      restart_offered_ = true;
      return;
    case frontend_restart_normal:
    case frontend_restart_safe:
      if (!restart_offered_) return;
      logger_.info("Asking the peer for a %s restart",
                   packet.kind == frontend_restart_normal ? "normal" : "safe");
      reply(packet.kind == frontend_restart_normal ? peer_restart_normal : peer_restart_safe);
      return;
    case frontend_notice:
      reply(peer_notice);
      return;
    case frontend_restart_credentials: {
      if (!restart_offered_) return;
      logger_.info("Asking the peer for a restart with an account's credentials");
      session_packet_1f_t out(peer_restart_credentials);
      out.first_text = packet.text_a;
      out.second_text = packet.text_b;
      env_.send_peer(out);
      out.second_text.wipe();
      packet.text_b.wipe();
      return;
    }
    default:
      return;
  }
}

void restart_exchange_t::on_peer_packet(session_packet_1f_t& packet) {
  switch (packet.kind) {
    case peer_notice:
      env_.send_process(make_packet<session_packet_1e_t>(frontend_notice));
      return;
    case peer_token_request:
      if (!sides_switched_ && !volatile_token_issued_) on_token_request();
      return;
    case peer_restart_normal:
    case peer_restart_safe:
    case peer_restart_credentials:
      if (!sides_switched_ && volatile_token_issued_) on_restart_request(packet);
      packet.second_text.wipe();
      return;
    case peer_token:
    case peer_accepted:
    case peer_refused_not_allowed:
    case peer_refused_failed:
    case peer_refused_identity:
    case peer_refused_credentials:
      on_answer(packet);
      return;
    default:
      logger_.warning("Restart packet of unknown kind %u", packet.kind);
      return;
  }
}

void restart_exchange_t::on_answer(const session_packet_1f_t& packet) {
  const bool expected = !sides_switched_ && restart_offered_;
  if (packet.kind == peer_token) {
    if (!expected) {
      logger_.error("Volatile token without a restart offer");
      return;
    }
    logger_.info("Volatile token received");
    env_.send_process(make_packet<session_packet_15_t>(1, packet.data, env_.peer_identity_blob()));
    return;
  }
  if (!expected) {
    logger_.warning("Restart answer %u without a restart offer", packet.kind);
    return;
  }
  if (packet.kind == peer_accepted) {
    env_.send_process(make_packet<session_packet_14_t>(result_accepted));
  } else {
    logger_.info("The peer refused the restart (%u)", packet.kind);
    env_.send_process(make_packet<session_packet_14_t>(refusal_result(packet.kind, packet.value)));
  }
  restart_offered_ = false;
}

// The controlled side.

void restart_exchange_t::on_token_request() {
  const bool accept = accepting();
  const base::auto_blob_t peer_blob = env_.peer_identity_blob();
  if (!valid_blob(peer_blob)) {
    logger_.warning("Volatile token refused: the peer connection has no identity");
    reply(peer_refused_identity);
    return;
  }
  if (env_.two_factor_applies_to_volatile_tokens() &&
      (env_.peer_capability_bits() & capability_two_factor_auth) == 0) {
    logger_.warning("Volatile token refused: the peer cannot do two-factor authentication");
    reply(peer_refused_identity);
    return;
  }
  if (!env_.restart_allowed() || !accept) {
    logger_.warning("Volatile token refused: restarts are not allowed");
    env_.consume_volatile_token(peer_blob);
    reply(peer_refused_not_allowed);
    return;
  }
  if (env_.requested_permissions() == nullptr) {
    logger_.error("Volatile token refused: the session's permissions are not known");
    reply(peer_refused_failed, 2);
    return;
  }
  logger_.info("Issuing a volatile token");
  const base::auto_blob_t token = base::secure_random_blob(token_bytes);
  if (!token.is_valid() || token.size() != token_bytes || !store_token(peer_blob, token)) {
    logger_.error("Volatile token could not be made");
    reply(peer_refused_failed, 2);
    return;
  }
  reply(peer_token, 0, token);
  volatile_token_issued_ = true;
}

bool restart_exchange_t::store_token(const base::auto_blob_t& peer_blob,
                                     const base::auto_blob_t& token) {
  // A token that cannot be stored could never be presented.
  if (settings_ == nullptr || settings_->find_layer(config::config_location_service) == nullptr) {
    return false;
  }
  base::byte_buffer_t permissions;
  {
    base::prot::data_writer_le_t writer(permissions);
    env_.requested_permissions()->write_fields(writer);
  }
  const base::string_t key = peer_blob.to_hex();
  config::config_map_item_t tokens(settings_, config::config_location_service,
                                   "tq.tqnet.accept_volatile_tokens", {}, false);
  config::config_map_item_t info(settings_, config::config_location_service,
                                 "tq.tqnet.accept_volatile_tokens_info", {}, false);
  tokens.set(key, volatile_token_value(token, base::wall_clock_us()));
  info.set(key, bytes_of(permissions).to_hex());
  tokens.store();
  info.store();
  // A layer may refuse the write; only a token read back was kept.
  config::config_map_item_t check(settings_, config::config_location_service,
                                  "tq.tqnet.accept_volatile_tokens", {}, false);
  base::string_t kept;
  return check.get(key, kept) && !kept.empty();
}

void restart_exchange_t::on_restart_request(session_packet_1f_t& packet) {
  if (!env_.restart_allowed() || !accepting()) {
    logger_.warning("Restart refused: restarts are not allowed");
    env_.consume_volatile_token(env_.peer_identity_blob());
    reply(peer_refused_not_allowed);
    volatile_token_issued_ = false;
    return;
  }
  // Only the system-wide service may restart the machine; the token stays.
  if (!env_.is_system_wide()) return;
  if (packet.kind == peer_restart_normal ||
      (packet.kind == peer_restart_safe && env_.safe_restart_allowed())) {
    if (env_.restart_computer(base::string_t(), base::string_t())) {
      restart_now();
    } else {
      refuse_restart(peer_refused_failed);
    }
    return;
  }
  if (packet.kind == peer_restart_safe) {
    // No safe-restart helper on this system.
    refuse_restart(peer_refused_failed);
    return;
  }
  // With credentials: from the fourth request on no account is checked.
  if (credential_attempts_ < max_credential_attempts &&
      env_.check_local_account(packet.first_text, packet.second_text)) {
    const bool restarted = env_.restart_computer(packet.first_text, packet.second_text);
    packet.second_text.wipe();
    if (restarted) {
      restart_now();
    } else {
      refuse_restart(peer_refused_failed);
    }
    return;
  }
  packet.second_text.wipe();
  ++credential_attempts_;
  logger_.warning("Restart refused: wrong credentials (%u)", credential_attempts_);
  refuse_restart(peer_refused_credentials);
}

void restart_exchange_t::restart_now() {
  env_.note_restart_pending();
  reply(peer_accepted);
  logger_.info("Restarting the computer");
  env_.end_session(result_t::from_desk_rt_code(13));
  env_.suspend_connections();
}

void restart_exchange_t::refuse_restart(std::uint32_t kind) {
  env_.consume_volatile_token(env_.peer_identity_blob());
  reply(kind, 2);
  volatile_token_issued_ = false;
}

bool restart_exchange_t::accepting() const {
  return config::read_bool_setting(settings_, "tq.features.accept", true);
}

void restart_exchange_t::reply(std::uint32_t kind, std::uint32_t value,
                               const base::auto_blob_t& token) {
  session_packet_1f_t packet(kind, value);
  packet.data = token;
  env_.send_peer(packet);
}

}  // namespace app
