#include "session/outgoing/session_auth.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <utility>
#include <vector>

#include "base/error/exception.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"

namespace app {
namespace {

constexpr std::uint8_t service_queue = 3;
constexpr std::uint32_t desk_rt_logon_disabled = 7;

base::auto_blob_t random_nonce() {
  base::auto_blob_t nonce(session_auth_t::nonce_size);
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    throw base::exception_t("no random bytes for the password answer");
  }
  return nonce;
}

}  // namespace

base::auto_blob_t password_digests(const base::string_t& password, const base::auto_blob_t& salts,
                                   const base::auto_blob_t& salt_challenge,
                                   const base::auto_blob_t& nonce) {
  const std::uint32_t count = salts.size() / session_auth_t::salt_size;
  base::auto_blob_t digests(count * SHA256_DIGEST_LENGTH);
  // The text and its terminating zero: an empty password is one zero byte.
  const auto* text = reinterpret_cast<const unsigned char*>(password.c_str());
  const std::size_t text_bytes = password.length() + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* salt = salts.data() + i * session_auth_t::salt_size;
    std::vector<unsigned char> input(text, text + text_bytes);
    input.insert(input.end(), salt, salt + session_auth_t::salt_size);
    unsigned char first[SHA256_DIGEST_LENGTH];
    SHA256(input.data(), input.size(), first);
    OPENSSL_cleanse(input.data(), input.size());
    input.assign(first, first + sizeof first);
    input.insert(input.end(), salt_challenge.data(), salt_challenge.data() + salt_challenge.size());
    input.insert(input.end(), nonce.data(), nonce.data() + nonce.size());
    SHA256(input.data(), input.size(), digests.data() + i * SHA256_DIGEST_LENGTH);
    OPENSSL_cleanse(input.data(), input.size());
    OPENSSL_cleanse(first, sizeof first);
  }
  return digests;
}

session_auth_t::session_auth_t(i_packet_sink_t* service_link, i_auth_prompt_t* prompt,
                               token_store_t* stored, token_store_t* volatile_tokens)
    : logger_("session.auth"),
      service_link_(service_link),
      prompt_(prompt),
      stored_(stored),
      volatile_(volatile_tokens),
      nonce_source_(random_nonce) {}

void session_auth_t::set_credential(const base::auto_blob_t& credential) {
  std::lock_guard<std::mutex> guard(lock_);
  credential_ = credential.clone();
}

void session_auth_t::set_password(const base::string_t& password) {
  std::lock_guard<std::mutex> guard(lock_);
  password_ = password;
  has_password_ = true;
}

void session_auth_t::set_peer_has_volatile_tokens(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  peer_volatile_ = on;
}

void session_auth_t::set_two_factor_enabled(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  two_factor_ = on;
}

std::uint32_t session_auth_t::step() const {
  std::lock_guard<std::mutex> guard(lock_);
  return step_;
}

void session_auth_t::send_token(std::uint32_t kind, const base::auto_blob_t& token) {
  service_link_->send(session_packet_15_t(kind, token), service_queue, default_channel);
}

void session_auth_t::on_request(const auth_request_t& request) {
  std::unique_lock<std::mutex> lock(lock_);
  if (request.kind == auth_request_t::kind_two_factor) {
    logger_.info("two-factor code requested");
    step_ = step_two_factor;
  } else {
    logger_.info(request.kind == auth_request_t::kind_wait_accept ? "wait for accept"
                                                                  : "authentication");
  }
  const base::string_t key = request.challenge.is_valid() ? request.challenge.to_hex() : "";

  if (credential_.is_valid() && credential_.size() != 0) {
    base::auto_blob_t credential = std::move(credential_);
    credential_ = {};
    send_token(token_credential, credential);
    credential.wipe();
    logger_.info("credential sent");
    return;
  }

  bool as_step_2 = false;
  switch (step_) {
    case step_first: {
      step_ = step_token_tried;
      if (peer_volatile_) {
        if (std::optional<base::auto_blob_t> token = volatile_->take(key)) {
          logger_.info("one-time token sent");
          send_token(token_volatile, *token);
          return;
        }
      }
      if (request.kind == auth_request_t::kind_wait_accept && request.auto_refuse) {
        logger_.info("wait for accept refused automatically");
        service_link_->send(
            session_result_packet_t(result_t::from_desk_rt_code(desk_rt_logon_disabled)),
            service_queue, default_channel);
        return;
      }
      as_step_2 = true;
      break;
    }
    case step_token_tried:
      as_step_2 = true;
      break;
    case step_user_asked:
    case step_token_sent: {
      if (request.kind == auth_request_t::kind_wait_accept) {
        lock.unlock();
        prompt_->show_dialog(dialog_wait_accept, result_t::from_result_code(result_success));
        return;
      }
      if (step_ == step_token_sent) {
        // The stored token was refused: forget it so the user is asked.
        if (stored_->remove(key)) {
          logger_.info("refused logon token removed");
        } else {
          logger_.info("refused logon token already gone");
        }
      }
      ask_user_locked(request, lock);
      return;
    }
    case step_two_factor:
      if (two_factor_) {
        lock.unlock();
        prompt_->ask_two_factor_code();
      } else {
        step_ = step_token_tried;
      }
      return;
    default:
      return;
  }
  if (!as_step_2) return;
  if (request.kind == auth_request_t::kind_wait_accept) {
    step_ = step_user_asked;
    lock.unlock();
    prompt_->show_dialog(dialog_wait_accept, result_t::from_result_code(result_success));
    return;
  }
  std::optional<base::auto_blob_t> token = stored_->find(key);
  if (!token) {
    step_ = step_user_asked;
    ask_user_locked(request, lock);
    return;
  }
  logger_.info("logon token sent");
  send_token(token_stored, *token);
  step_ = step_token_sent;
}

void session_auth_t::ask_user_locked(const auth_request_t& request,
                                     std::unique_lock<std::mutex>& lock) {
  salt_challenge_ =
      request.salt_challenge.is_valid() ? request.salt_challenge.clone() : base::auto_blob_t();
  salts_ = request.salts.is_valid() ? request.salts.clone() : base::auto_blob_t();
  if (has_password_) {
    base::string_t password = std::move(password_);
    password_ = {};
    has_password_ = false;
    lock.unlock();
    prompt_->show_dialog(dialog_sent, result_t::from_result_code(result_success));
    lock.lock();
    send_password_answer_locked(password, 0);
  }
  lock.unlock();
  prompt_->ask_password(request.dialog_flags, request.dialog_value);
}

void session_auth_t::password_entered(const base::string_t& password, std::uint32_t value) {
  prompt_->show_dialog(dialog_sent, result_t::from_result_code(result_success));
  std::lock_guard<std::mutex> guard(lock_);
  logger_.info("password entered");
  send_password_answer_locked(password, value);
}

void session_auth_t::send_password_answer_locked(const base::string_t& password,
                                                 std::uint32_t value) {
  if (salts_.is_valid() && salt_challenge_.is_valid()) {
    if (salts_.size() == 0 || salts_.size() % salt_size != 0 ||
        salt_challenge_.size() != salt_challenge_size) {
      logger_.error("malformed salts (%u bytes) or salt challenge (%u bytes)", salts_.size(),
                    salt_challenge_.size());
      return;
    }
    base::auto_blob_t nonce = nonce_source_();
    base::auto_blob_t digests = password_digests(password, salts_, salt_challenge_, nonce);
    service_link_->send(password_answer_packet_t(nonce, digests, value != 0), service_queue,
                        default_channel);
    digests.wipe();
  }
  salt_challenge_ = {};
  salts_ = {};
}

void session_auth_t::two_factor_code_entered(const base::string_t& code) {
  prompt_->show_dialog(dialog_sent, result_t::from_result_code(result_success));
  std::lock_guard<std::mutex> guard(lock_);
  logger_.info("two-factor code entered");
  session_packet_51_t packet(code);
  service_link_->send(packet, service_queue, default_channel);
}

void session_auth_t::on_token_issued(std::uint32_t kind, const base::auto_blob_t& key,
                                     const base::auto_blob_t& token) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!key.is_valid() || key.size() == 0 || !token.is_valid() || token.size() == 0) {
    logger_.error("empty token of kind %u ignored", kind);
    return;
  }
  const base::string_t key_text = key.to_hex();
  if (kind == token_stored) {
    logger_.info("logon token stored");
    stored_->put(key_text, token);
    return;
  }
  if (kind != token_volatile) {
    logger_.error("token of kind %u ignored", kind);
    return;
  }
  if (restart_pending_ == 0) {
    logger_.error("one-time token without a pending restart ignored");
    return;
  }
  logger_.info("one-time token stored for the restart");
  pending_volatile_key_ = key_text;
  volatile_->put(key_text, token);
  if (restart_pending_ == 3) {
    session_packet_1e_t packet(session_packet_1e_t::kind_complete_texts);
    packet.text_a = std::move(restart_user_);
    packet.text_b = std::move(restart_password_);
    restart_user_ = {};
    restart_password_ = {};
    service_link_->send(packet, service_queue, default_channel);
  } else {
    session_packet_1e_t packet(restart_pending_ == 1 ? session_packet_1e_t::kind_complete_1
                                                     : session_packet_1e_t::kind_complete_2);
    service_link_->send(packet, service_queue, default_channel);
  }
}

void session_auth_t::set_restart_pending(std::uint32_t kind, const base::string_t& user,
                                         const base::string_t& password) {
  std::lock_guard<std::mutex> guard(lock_);
  restart_pending_ = kind;
  restart_user_ = user;
  restart_password_ = password;
}

std::uint32_t session_auth_t::restart_pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return restart_pending_;
}

base::string_t session_auth_t::pending_volatile_key() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pending_volatile_key_;
}

void session_auth_t::drop_pending_volatile(bool remove_from_store) {
  std::lock_guard<std::mutex> guard(lock_);
  if (remove_from_store && !pending_volatile_key_.empty()) volatile_->remove(pending_volatile_key_);
  pending_volatile_key_ = {};
}

}  // namespace app
