#include "service/host/auth_dialogue.h"

#include <openssl/crypto.h>

#include <vector>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/time/time_values.h"
#include "base/wire/data_reader.h"
#include "config/network/connection_trace.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "fiber/core_msgs.h"
#include "net/packet_msg.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_services.h"
#include "service/host/session_host.h"
#include "service/security/permission_profiles.h"
#include "service/security/two_factor.h"

namespace app {

namespace {

constexpr std::uint32_t queue_session = 3;
constexpr std::uint32_t dialogue_ms = 595000;
constexpr std::uint32_t offer_interactive = 0x1;
constexpr std::uint32_t offer_password = 0x2;
constexpr std::uint32_t offer_every_salt = 0x40;
constexpr std::uint32_t accept_elevated = 0x2;
constexpr std::uint8_t peer_chat_id = 0x1b;
constexpr std::uint32_t result_invitation_refused = 35;
// Bit 1 of the connection flags: the relay flagged the connection.
constexpr std::uint8_t scam_connection_flag = 0x02;
constexpr const char* token_salt_key = "tq.tqnet.token_salt";
constexpr const char* tokens_key = "tq.tqnet.accept_volatile_tokens";
constexpr const char* tokens_info_key = "tq.tqnet.accept_volatile_tokens_info";
constexpr std::uint32_t trace_rejected = 6;

// A proven profile travels to the session process whole (the credential
// drops its password hash and salt): the system-wide service's session
// process is the console user's, who cannot read the settings file the
// service keeps the profiles in, so a name alone would load nothing there.
session_credential_t proven_profile_credential(permission_profile_t profile,
                                               const base::string_t& name) {
  if (profile.name.empty()) profile.name = name;
  return session_credential_t::whole_profile(profile);
}

using packet_ref_t = base::auto_acquire_t<tqnet::packet_t>;
using timer_expired_t = fiber::timer_t::expired_t;

template <class P, class... A>
packet_ref_t make_packet(A&&... args) {
  return packet_ref_t(new P(std::forward<A>(args)...));
}

bool setting_bool(config::config_provider_t* provider, const char* key, bool missing) {
  return config::read_bool_setting(provider, key, missing);
}

bool same_secret(const base::auto_blob_t& a, const base::auto_blob_t& b) {
  return a.is_valid() && b.is_valid() && a.size() != 0 && a.size() == b.size() &&
         CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Wipes what it holds when the call ends, whichever way.
struct wiped_blobs_t {
  std::vector<base::auto_blob_t*> held;
  ~wiped_blobs_t() {
    for (base::auto_blob_t* blob : held) {
      if (blob->is_valid()) blob->wipe();
    }
  }
};

base::auto_blob_t read_token_salt(config::config_provider_t* provider) {
  base::string_t text;
  if (provider == nullptr || !provider->get(token_salt_key, text) || text.empty()) return {};
  return base::auto_blob_t::from_hex(text);
}

// Decimal, or hex after "#".
bool parse_flags(const base::string_t& text, std::uint32_t& out) {
  const char* at = text.c_str();
  unsigned base_of = 10;
  if (*at == '#') {
    base_of = 16;
    ++at;
  }
  if (*at == 0) return false;
  std::uint64_t value = 0;
  for (; *at != 0; ++at) {
    const char c = *at;
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base_of == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base_of == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * base_of + digit;
    if (value > UINT32_MAX) return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

enum class verdict_t { wait, retry, fail, finish };

class dialogue_t {
 public:
  dialogue_t(session_host_t& host, const auth_context_t& context, std::uint32_t offered,
             bool single_attempt, bool two_factor_unusable, bool* elevation)
      : host_(host),
        context_(context),
        provider_(host.services().provider()),
        profiles_(provider_),
        offered_(offered),
        single_(single_attempt),
        two_factor_unusable_(two_factor_unusable),
        elevation_(elevation) {}

  std::uint32_t run();

 private:
  verdict_t handle(const fiber::msg_ref_t& msg);
  verdict_t on_token(const session_packet_1a_t& packet);
  verdict_t on_logon_token(const base::auto_blob_t& token);
  // Passes the token to the session process when invitations are served.
  void on_invitation_token(const base::auto_blob_t& token);
  verdict_t on_volatile_token(const base::auto_blob_t& token);
  verdict_t on_response(const auth_response_packet_t& packet);
  verdict_t on_code(const base::string_t& code);
  verdict_t common(const fiber::msg_ref_t& msg);
  verdict_t accept(std::uint32_t outcome);
  verdict_t end(const result_t& reason, std::uint32_t outcome);
  void send_challenge();
  void remember(const permission_profile_t& profile);
  void to_process(const tqnet::packet_t& packet) {
    if (host_.process() != nullptr) host_.process()->send(packet);
  }
  std::uint64_t now_us() const {
    return context_.now_us ? context_.now_us() : base::wall_clock_us();
  }
  const base::auto_blob_t& identity_blob() const { return host_.peer()->peer_info().fingerprint; }

  session_host_t& host_;
  const auth_context_t& context_;
  config::config_provider_t* provider_;
  permission_profiles_t profiles_;
  const std::uint32_t offered_;
  const bool single_;
  const bool two_factor_unusable_;
  bool* elevation_;

  std::uint32_t max_attempts_ = 3;
  std::uint32_t two_factor_failures_ = 0;
  bool two_factor_on_ = false;
  bool two_factor_pending_ = false;
  bool token_requested_ = false;
  std::uint32_t outcome_ = auth_ended;
  base::auto_blob_t nonce_;
  blob_list_t salts_;
  blob_list_t hashes_;
  profile_id_list_t names_;
  base::auto_blob_t remembered_hash_;
  base::auto_blob_t remembered_salt_;
};

void dialogue_t::remember(const permission_profile_t& profile) {
  remembered_hash_ = base::auto_blob_t::from_hex(profile.password_hash_text);
  remembered_salt_ = base::auto_blob_t::from_hex(profile.password_salt_text);
}

verdict_t dialogue_t::accept(std::uint32_t outcome) {
  host_.stop_timers();
  host_.peer()->push(make_packet<session_packet_05_t>(), queue_session);
  outcome_ = outcome;
  return verdict_t::finish;
}

verdict_t dialogue_t::end(const result_t& reason, std::uint32_t outcome) {
  host_.end_session(reason);
  outcome_ = outcome;
  return verdict_t::finish;
}

void dialogue_t::send_challenge() {
  if ((offered_ & offer_password) == 0 || salts_.empty() || two_factor_unusable_) {
    host_.peer()->push(make_packet<session_packet_18_t>(0, single_ ? 2u : 0u), queue_session);
    return;
  }
  base::auto_blob_t salts = salts_.front();
  if ((offered_ & offer_every_salt) != 0) {
    base::data::array_t<base::auto_blob_t> parts;
    for (const base::auto_blob_t& salt : salts_) parts.push_back(salt);
    salts = base::auto_blob_t::concat_all(parts);
  }
  host_.peer()->push(
      make_packet<auth_challenge_packet_t>(
          nonce_, salts, setting_bool(provider_, "tq.security.allow_logon_token", false), offered_),
      queue_session);
}

std::uint32_t dialogue_t::run() {
  wiped_blobs_t wiped{{&remembered_hash_, &remembered_salt_}};
  host_.log().info("Authentication: offered methods 0x%x%s", offered_,
                   single_ ? ", single attempt" : "");
  host_.dialogue_timer().start(dialogue_ms);
  salts_ = profiles_.password_salts();
  hashes_ = profiles_.password_hashes();
  for (const base::string_t& id : profiles_.enumerate(false, false, false)) {
    names_.push_back(profiles_.name_of(id));
  }
  two_factor_on_ = is_two_factor_enabled(provider_);
  max_attempts_ = single_ ? 1 : 3;
  struct list_wipe_t {
    blob_list_t& list;
    ~list_wipe_t() {
      for (base::auto_blob_t& blob : list) {
        if (blob.is_valid()) blob.wipe();
      }
    }
  } hashes_wipe{hashes_};

  for (std::uint32_t attempt = 0;;) {
    nonce_ = context_.draw_nonce ? context_.draw_nonce() : base::random_blob(auth_nonce_size);
    if (!nonce_.is_valid() || nonce_.size() != auth_nonce_size) {
      host_.log().error("No random challenge could be drawn");
      host_.end_session(result_t::from_desk_rt_code(desk_rt_internal_error));
      return auth_internal_error;
    }
    send_challenge();
    verdict_t verdict = verdict_t::wait;
    while (verdict == verdict_t::wait) {
      const fiber::msg_ref_t msg = fiber::receive(false);
      verdict = msg ? handle(msg) : verdict_t::retry;
    }
    if (verdict == verdict_t::finish) return outcome_;
    if (verdict == verdict_t::retry && ++attempt < max_attempts_) continue;
    host_.end_session(result_t::from_desk_rt_code(desk_rt_auth_failed));
    return auth_failed;
  }
}

verdict_t dialogue_t::handle(const fiber::msg_ref_t& msg) {
  const void* process = host_.process() ? host_.process()->source() : nullptr;
  const void* peer = host_.peer()->source();

  if (auto accepted = tqnet::packet_from<session_packet_01_t>(msg, process)) {
    if ((offered_ & offer_interactive) == 0) return verdict_t::wait;
    host_.stop_timers();
    host_.log().auth("The console user accepted the session");
    if ((accepted->version_flags & accept_elevated) != 0) {
      host_.log().auth("The console user asked for an elevated session process");
      if (elevation_ != nullptr) *elevation_ = true;
    }
    host_.peer()->push(make_packet<session_packet_05_t>(), queue_session);
    base::string_t profile;
    if (host_.requested_permissions()) {
      permission_profile_t record;
      if (host_.requested_permissions()->profile(record)) profile = record.name;
    } else {
      host_.log().error("The session was accepted before its permissions were chosen");
    }
    host_.credential() = session_credential_t::accepted_by_user(profile);
    outcome_ = auth_accepted_by_user;
    return verdict_t::finish;
  }
  if (auto answer = tqnet::packet_from<invitation_check_reply_packet_t>(msg, process)) {
    if (!answer->valid) {
      host_.log().info("The session process refused the invitation");
      return end(result_t::from_category_code(0, result_invitation_refused), auth_refused);
    }
    host_.log().info("The session process accepted the invitation");
    host_.credential() = session_credential_t::invitation(answer->token);
    accept(auth_token);
    invitation_t invitation;
    invitation.client_id = host_.verified_peer_id();
    invitation.token = answer->token;
    host_.services().send_to_processes(session_host_t::frontend_role,
                                       static_cast<std::uint32_t>(host_.session_uid()),
                                       make_packet<invitation_packet_t>(11, invitation), false);
    return verdict_t::finish;
  }
  if (auto token = tqnet::packet_from<session_packet_1a_t>(msg, peer)) return on_token(*token);
  if (auto response = tqnet::packet_from<auth_response_packet_t>(msg, peer)) {
    if (single_ || salts_.empty()) return verdict_t::retry;
    return on_response(*response);
  }
  if (auto code = tqnet::packet_from<session_packet_4b_t>(msg, peer)) {
    const base::string_t text = code->text;
    return on_code(text);
  }
  if ((offered_ & offer_interactive) != 0) {
    if (auto envelope = tqnet::packet_from<channel_envelope_packet_t>(msg, process)) {
      const std::uint32_t size = envelope->payload.size();
      const std::uint8_t* bytes = size != 0 ? envelope->payload.peek(size) : nullptr;
      if (bytes == nullptr || bytes[0] != peer_chat_id || host_.peer() == nullptr) {
        return common(msg);
      }
      // Chat of the user who decides goes to the peer as it is.
      host_.peer()->push_raw(bytes, size, envelope->queue, envelope->tag);
      return verdict_t::wait;
    }
  }
  if (auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg)) {
    if (blob->source == peer && (offered_ & offer_interactive) != 0 && blob->payload.size() != 0 &&
        blob->payload.data()[0] == peer_chat_id) {
      channel_envelope_packet_t envelope;
      envelope.payload.append(blob->payload.data(), blob->payload.size());
      envelope.queue = blob->queue;
      envelope.tag = static_cast<std::uint8_t>(blob->tag);
      to_process(envelope);
      return verdict_t::wait;
    }
    return common(msg);
  }
  if (fiber::msg_match<timer_expired_t>(&host_.dialogue_timer(), msg)) {
    host_.log().error("The authentication took too long");
    to_process(session_result_packet_t(result_t::from_result_code(result_timeout)));
    outcome_ = auth_timed_out;
    return verdict_t::finish;
  }
  if (auto action = tqnet::packet_from<session_action_packet_t>(msg, process)) {
    if (action->kind == 15) {
      host_.forward_action_text(action->text);
      return verdict_t::wait;
    }
    return common(msg);
  }
  if (auto permissions = tqnet::packet_from<session_permissions_packet_t>(msg, process)) {
    host_.on_permissions_packet(*permissions);
    return verdict_t::wait;
  }
  return common(msg);
}

verdict_t dialogue_t::common(const fiber::msg_ref_t& msg) {
  if (host_.handle_common_message(msg, true, nullptr)) return verdict_t::wait;
  const bool rejected = host_.end_reason() == result_t::from_desk_rt_code(desk_rt_rejected);
  if (rejected && setting_bool(provider_, "tq.features.trace.connection", false)) {
    connection_trace::append(host_.services().is_system_wide(), host_.peer_identity().alias,
                             static_cast<std::int32_t>(host_.verified_peer_id()), trace_rejected,
                             true);
  }
  outcome_ = rejected ? auth_rejected : auth_ended;
  return verdict_t::finish;
}

verdict_t dialogue_t::on_token(const session_packet_1a_t& packet) {
  switch (packet.credential_kind) {
    case 0:
    case 1:
      host_.log().info("The peer presents a logon token");
      return on_logon_token(packet.credential);
    case 2:
      return on_volatile_token(packet.credential);
    case 4:
      on_invitation_token(packet.credential);
      // The session process answers during the next attempt.
      return verdict_t::retry;
    default:
      return verdict_t::retry;
  }
}

void dialogue_t::on_invitation_token(const base::auto_blob_t& token) {
  const bool flagged =
      host_.peer() != nullptr && host_.peer()->connection_flags().has(scam_connection_flag);
  if (flagged) {
    host_.log().info("An invitation token over a connection the relay flagged; not checked");
    return;
  }
  if (!host_.services().has_invitation_service()) {
    host_.log().info("The peer presents an invitation token; invitations are not served");
    return;
  }
  host_.log().info("The session process checks the peer's invitation token");
  to_process(invitation_check_packet_t(token));
}

verdict_t dialogue_t::on_logon_token(const base::auto_blob_t& token) {
  if (names_.empty()) {
    host_.log().warning("No profiles to check a logon token against");
    return verdict_t::retry;
  }
  const base::auto_blob_t& identity = identity_blob();
  base::auto_blob_t token_salt = read_token_salt(provider_);
  wiped_blobs_t wiped{{&token_salt}};
  for (const base::string_t& name : names_) {
    if (single_ || !identity.is_valid() || identity.size() == 0) continue;
    const permission_profile_t profile = profiles_.load_profile(name);
    if (!profile.has_password()) continue;
    base::auto_blob_t hash = base::auto_blob_t::from_hex(profile.password_hash_text);
    base::auto_blob_t salt = base::auto_blob_t::from_hex(profile.password_salt_text);
    wiped_blobs_t wiped_profile{{&hash, &salt}};
    if (!token_salt.is_valid() || token_salt.size() == 0) continue;
    base::auto_blob_t expected = logon_token(hash, salt, identity, token_salt);
    wiped_blobs_t wiped_expected{{&expected}};
    if (!same_secret(expected, token)) continue;
    host_.log().auth("Logon token of profile %s accepted", name.c_str());
    host_.credential() = proven_profile_credential(profile, name);
    if (!request_two_factor(host_, provider_, two_factor_logon_token)) return accept(auth_token);
    remember(profile);
    two_factor_pending_ = true;
    return verdict_t::wait;
  }
  host_.log().warning("The logon token matches no profile");
  return verdict_t::retry;
}

verdict_t dialogue_t::on_volatile_token(const base::auto_blob_t& token) {
  const base::auto_blob_t& identity = identity_blob();
  if (token.size() != volatile_token_size || !identity.is_valid() || identity.size() == 0) {
    host_.log().warning("A volatile token of %u bytes or without a peer identity", token.size());
    return verdict_t::retry;
  }
  const base::string_t key = identity.to_hex();
  config::config_map_item_t tokens(provider_, config::config_location_service, tokens_key, {},
                                   false);
  config::config_map_item_t infos(provider_, config::config_location_service, tokens_info_key, {},
                                  false);
  base::string_t value;
  if (!tokens.take(key, value)) {
    host_.log().warning("No volatile token is stored for the peer");
    return verdict_t::retry;
  }
  base::string_t info;
  const bool has_info = infos.take(key, info);

  base::auto_blob_t stored = base::auto_blob_t::from_hex(value);
  base::auto_blob_t presented = base::sha256(token);
  wiped_blobs_t wiped{{&stored, &presented}};
  if (!stored.is_valid() || stored.size() != auth_digest_size + 8) {
    host_.log().warning("The stored volatile token is malformed");
    return verdict_t::retry;
  }
  std::uint64_t issued = 0;
  for (int i = 7; i >= 0; --i) issued = (issued << 8) | stored.data()[auth_digest_size + i];
  const base::auto_blob_t expected = stored.slice(0, auth_digest_size);
  if (!volatile_token_fresh(issued, now_us()) || !same_secret(expected, presented)) {
    host_.log().warning("The volatile token is expired or wrong");
    return verdict_t::retry;
  }
  const base::auto_blob_t info_bytes =
      has_info ? base::auto_blob_t::from_hex(info) : base::auto_blob_t();
  if (!info_bytes.is_valid()) return verdict_t::retry;

  base::auto_acquire_t<session_permissions_packet_t> permissions;
  try {
    base::prot::data_reader_le_t reader(info_bytes.data(), info_bytes.size());
    reader.set_throw_on_error(true);
    permissions = base::auto_acquire_t<session_permissions_packet_t>(
        new session_permissions_packet_t(reader));
    if (reader.failed()) permissions.reset();
  } catch (const std::exception&) {
    permissions.reset();
  }
  if (!permissions) {
    host_.log().warning("The permissions of the volatile token are malformed");
    return verdict_t::retry;
  }
  host_.set_requested_permissions(permissions);
  session_permissions_packet_t chosen(session_permissions_packet_t::kind_accepted);
  for (const session_permissions_packet_t::entry_t& entry : permissions->entries) {
    if (chosen.find(entry.id) == nullptr) chosen.set(entry.id, entry.state);
  }
  chosen.profile_text = permissions->profile_text;
  to_process(chosen);

  permission_profile_t profile;
  permissions->profile(profile);
  bool loaded = false;
  permission_profile_t stored_profile;
  if (!profile.name.empty() &&
      !base::string_t::equals_text(permission_profiles_t::previous_session_profile_name(),
                                   profile.name)) {
    stored_profile = profiles_.load_profile(profile.name);
    loaded = true;
  }
  host_.log().auth("Volatile token accepted");
  host_.credential() = session_credential_t::whole_profile(profile);
  if (!request_two_factor(host_, provider_, two_factor_volatile_token)) return accept(auth_token);
  two_factor_pending_ = true;
  if (loaded) remember(stored_profile);
  return verdict_t::wait;
}

verdict_t dialogue_t::on_response(const auth_response_packet_t& packet) {
  const base::auto_blob_t& answers = packet.second_value;
  std::int64_t proven = -1;
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    if (!answers.is_valid() || answers.size() < (i + 1) * auth_digest_size) break;
    base::auto_blob_t expected = password_answer(hashes_[i], nonce_, packet.first_value);
    wiped_blobs_t wiped{{&expected}};
    if (same_secret(expected, answers.slice(static_cast<std::uint32_t>(i * auth_digest_size),
                                            auth_digest_size))) {
      proven = static_cast<std::int64_t>(i);
      break;
    }
  }
  permission_profile_t profile;
  base::string_t name;
  if (proven < 0 || !profiles_.find_by_password_hash(
                        hashes_[static_cast<std::size_t>(proven)].to_hex(), profile, name)) {
    host_.log().warning("The password answer proves no profile");
    return verdict_t::retry;
  }
  host_.log().auth("A profile password was proven");
  host_.log().auth("The peer proved the password of profile %s", name.c_str());
  host_.credential() = proven_profile_credential(profile, name);
  if (packet.flag) token_requested_ = true;
  if (!profile.has_password()) {
    host_.log().auth("The proven profile has no password");
    return end(result_t::from_desk_rt_code(desk_rt_internal_error), auth_internal_error);
  }
  if (request_two_factor(host_, provider_, two_factor_password)) {
    remember(profile);
    two_factor_pending_ = true;
    return verdict_t::wait;
  }
  if (token_requested_) {
    base::auto_blob_t hash = base::auto_blob_t::from_hex(profile.password_hash_text);
    base::auto_blob_t salt = base::auto_blob_t::from_hex(profile.password_salt_text);
    wiped_blobs_t wiped{{&hash, &salt}};
    issue_logon_token(host_, provider_, hash, salt);
  }
  return accept(auth_password);
}

verdict_t dialogue_t::on_code(const base::string_t& code) {
  if (!two_factor_pending_ || !two_factor_on_) {
    return end(result_t::from_result_code(result_protocol_error), auth_refused);
  }
  std::uint64_t time_ms = context_.server_time_ms ? context_.server_time_ms() : 0;
  if (time_ms == 0) {
    if (context_.server_time_ms) host_.log().warning("No server time; the local clock is taken");
    time_ms = now_us() / 1000;
  }
  const std::uint64_t time_us = time_ms * 1000;
  if (current_two_factor_codes(provider_, time_us).empty()) {
    return end(result_t::from_desk_rt_code(desk_rt_internal_error), auth_internal_error);
  }
  bool valid = false;
  if (!code.empty()) {
    if (context_.verifier != nullptr) {
      valid = context_.verifier->accept(provider_, code, time_us);
    } else {
      for (const base::string_t& expected : current_two_factor_codes(provider_, time_us)) {
        if (expected.length() == code.length() &&
            CRYPTO_memcmp(expected.c_str(), code.c_str(), code.length()) == 0) {
          valid = true;
        }
      }
    }
  }
  if (valid) {
    if (token_requested_) issue_logon_token(host_, provider_, remembered_hash_, remembered_salt_);
    host_.log().auth("The two-factor code completed the logon");
    return accept(auth_two_factor);
  }
  host_.log().warning("Wrong two-factor code");
  if (++two_factor_failures_ >= max_attempts_) {
    return end(result_t::from_desk_rt_code(desk_rt_auth_failed), auth_failed);
  }
  if (!request_two_factor(host_, provider_, two_factor_password)) {
    return end(result_t::from_desk_rt_code(desk_rt_two_factor_auth_not_supported),
               auth_refused_no_dialogue);
  }
  return verdict_t::wait;
}

}  // namespace

base::auto_blob_t password_answer(const base::auto_blob_t& stored_hash,
                                  const base::auto_blob_t& server_nonce,
                                  const base::auto_blob_t& peer_nonce) {
  base::digest_t digest(base::digest_t::algorithm_sha256);
  digest.update(stored_hash.data(), stored_hash.size());
  digest.update(server_nonce.data(), server_nonce.size());
  digest.update(peer_nonce.data(), peer_nonce.size());
  return digest.final();
}

base::auto_blob_t logon_token(const base::auto_blob_t& hash, const base::auto_blob_t& salt,
                              const base::auto_blob_t& identity,
                              const base::auto_blob_t& token_salt) {
  base::digest_t digest(base::digest_t::algorithm_sha256);
  for (const base::auto_blob_t* part : {&hash, &salt, &identity, &token_salt}) {
    digest.update(part->data(), part->size());
  }
  return digest.final();
}

bool volatile_token_fresh(std::uint64_t issued_us, std::uint64_t now_us) {
  const std::uint64_t age = now_us - issued_us;
  return age >= 1 && age < volatile_token_life_us;
}

base::string_t volatile_token_value(const base::auto_blob_t& token, std::uint64_t issued_us) {
  base::auto_blob_t digest = base::sha256(token);
  base::auto_blob_t bytes(auth_digest_size + 8);
  bytes.copy_from(digest.data(), auth_digest_size);
  digest.wipe();
  for (std::uint32_t i = 0; i < 8; ++i) {
    bytes.data()[auth_digest_size + i] = static_cast<std::uint8_t>(issued_us >> (8 * i));
  }
  base::string_t text = bytes.to_hex();
  bytes.wipe();
  return text;
}

bool two_factor_applies(config::config_provider_t* provider, std::uint32_t logon_kind) {
  if (!is_two_factor_enabled(provider)) return false;
  if (logon_kind == two_factor_password) return true;
  base::string_t text;
  std::uint32_t flags = 0;
  if (provider == nullptr || !provider->get("tq.security.two_factor_auth_flags", text) ||
      !parse_flags(text, flags)) {
    return true;
  }
  return (flags & logon_kind) == logon_kind;
}

bool request_two_factor(session_host_t& host, config::config_provider_t* provider,
                        std::uint32_t logon_kind) {
  if (!two_factor_applies(provider, logon_kind)) return false;
  host.log().info("A two-factor code is asked for");
  host.two_factor_timer().start(session_packet_4a_t::timer_ms);
  host.peer()->push(make_packet<session_packet_4a_t>(), queue_session);
  return true;
}

bool issue_logon_token(session_host_t& host, config::config_provider_t* provider,
                       const base::auto_blob_t& hash, const base::auto_blob_t& salt) {
  const base::auto_blob_t& identity = host.peer()->peer_info().fingerprint;
  if (!identity.is_valid() || identity.size() == 0) {
    host.log().error("No logon token for a peer without an identity");
    return false;
  }
  if (!setting_bool(provider, "tq.security.allow_logon_token", false)) {
    host.log().warning("Logon tokens are not allowed");
    return false;
  }
  host.log().info("A logon token is issued");
  base::string_t text;
  base::auto_blob_t token_salt;
  if (provider != nullptr && provider->get(token_salt_key, text) && !text.empty()) {
    token_salt = base::auto_blob_t::from_hex(text);
  } else {
    token_salt = base::random_blob(token_salt_size);
    if (!token_salt.is_valid() || token_salt.size() != token_salt_size || provider == nullptr ||
        !provider->set(config::config_location_service, token_salt_key, token_salt.to_hex())) {
      host.log().error("No token salt could be stored");
      return false;
    }
  }
  if (hash.size() != auth_digest_size || salt.size() != 16 ||
      token_salt.size() != token_salt_size) {
    host.log().error("No logon token without a whole hash, salt and token salt");
    return false;
  }
  base::auto_blob_t token = logon_token(hash, salt, identity, token_salt);
  host.peer()->push(make_packet<session_packet_1a_t>(token, 1), queue_session);
  token.wipe();
  token_salt.wipe();
  return true;
}

void consume_volatile_token(config::config_provider_t* provider,
                            const base::auto_blob_t& identity) {
  if (provider == nullptr || !identity.is_valid()) return;
  const base::string_t key = identity.to_hex();
  for (const char* map : {tokens_key, tokens_info_key}) {
    config::config_map_item_t item(provider, config::config_location_service, map, {}, false);
    item.erase(key);
  }
}

std::uint32_t authenticate(session_host_t& host, const auth_context_t& context,
                           std::uint32_t offered_methods, bool single_attempt,
                           bool two_factor_unusable, bool* elevation) {
  dialogue_t dialogue(host, context, offered_methods, single_attempt, two_factor_unusable,
                      elevation);
  return dialogue.run();
}

}  // namespace app
