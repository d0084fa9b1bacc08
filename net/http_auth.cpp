#include "net/http_auth.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/strings/base64.h"

namespace base {

namespace {

result_t generic(std::uint32_t code) { return result_t::from_result_code(code); }

// A std::string that overwrites itself when it goes.
struct secret_text_t {
  std::string text;
  ~secret_text_t() { OPENSSL_cleanse(text.data(), text.size()); }
};

std::string hex_md5(const std::string& text) {
  const auto_blob_t digest = md5(text.data(), static_cast<std::uint32_t>(text.size()));
  const string_t hex = digest.to_hex();
  return std::string(hex.c_str(), hex.length());
}

std::string std_of(const string_t& text) { return std::string(text.c_str(), text.length()); }

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Texts that go between quotes in the header line: no control bytes (a CR
// or LF would start a header of the proxy's choosing), no quote, no backslash.
bool quotable(const string_t& text) {
  for (std::uint32_t i = 0; i < text.length(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

void random_cnonce(std::uint8_t out[8]) {
  const std::uint64_t value = random_u64();
  std::memcpy(out, &value, 8);
}

}  // namespace

http_auth_t::http_auth_t() : logger_("base.http_auth") {}

http_auth_t::~http_auth_t() { wipe(); }

void http_auth_t::wipe() {
  if (password_.is_valid() && password_.size()) OPENSSL_cleanse(password_.data(), password_.size());
  password_ = auto_blob_t();
}

void http_auth_t::set_credentials(const string_t& user, const auto_blob_t& password) {
  wipe();
  user_ = user;
  if (!password.is_valid()) return;
  std::uint32_t size = password.size();
  // A C-style terminator is not part of the password.
  if (size && password.data()[size - 1] == 0) --size;
  password_ = auto_blob_t(size);
  if (size) std::memcpy(password_.data(), password.data(), size);
}

string_t http_auth_t::method_name() const {
  if (method_ == method_basic) return "Basic";
  if (method_ == method_digest) return "Digest";
  return "[none]";
}

result_t http_auth_t::handle_challenge(const data::hash_map_t<http_challenge_t>& challenges) {
  if (const http_challenge_t* digest = challenges.find("digest")) {
    // A repeated Digest challenge means wrong credentials, unless the proxy
    // only says that our nonce went stale: then the new nonce is taken.
    const string_t* stale = digest->params.find("stale");
    const bool is_stale = stale && lower(std_of(*stale)) == "true";
    if (method_ == method_digest && !is_stale) return generic(result_login_failed);
    const result_t taken = take_digest(*digest);
    // A Digest challenge we cannot answer (another algorithm, an unknown
    // qop, no nonce) leaves Basic when the proxy offers it too.
    if (result_is_success(taken) || !challenges.contains("basic") ||
        taken == generic(result_aborted))
      return taken;
    logger_.info("Digest challenge cannot be answered: Basic instead");
    digest_.reset();
  }
  if (challenges.contains("basic")) {
    if (method_ == method_basic) return generic(result_login_failed);
    method_ = method_basic;
    return generic(result_success);
  }
  logger_.error("the proxy offers no scheme we speak");
  return generic(result_not_supported);
}

result_t http_auth_t::take_digest(const http_challenge_t& challenge) {
  const string_t* nonce = challenge.params.find("nonce");
  if (!nonce) {
    logger_.error("Digest challenge without a nonce");
    return generic(result_protocol_error);
  }
  const string_t* opaque = challenge.params.find("opaque");
  const string_t* realm = challenge.params.find("realm");
  if (!quotable(*nonce) || (opaque && !quotable(*opaque)) || (realm && !quotable(*realm))) {
    logger_.error("Digest challenge with unusable characters");
    return generic(result_protocol_error);
  }
  if (!digest_) digest_ = std::make_unique<http_digest_state_t>();
  const string_t old_nonce = digest_->nonce;
  digest_->nonce = *nonce;
  digest_->opaque = opaque ? *opaque : string_t();
  digest_->realm = realm ? *realm : string_t();
  if (!(digest_->nonce == old_nonce)) digest_->nonce_count = 0;

  std::uint8_t bytes[8];
  try {
    (cnonce_source_ ? cnonce_source_ : random_cnonce)(bytes);
  } catch (const exception_t& error) {
    logger_.error("no random cnonce: %s", error.what());
    return generic(result_aborted);
  }
  digest_->cnonce = auto_blob_t(bytes, 8).to_hex();

  const data::array_t<string_t>& qops = challenge.qop_options;
  digest_->qop = http_digest_state_t::qop_none;
  if (qops.count() != 0) {
    bool auth = false, auth_int = false;
    for (std::uint32_t i = 0; i < qops.count(); ++i) {
      auth = auth || qops[i] == string_t("auth");
      auth_int = auth_int || qops[i] == string_t("auth-int");
    }
    if (auth)
      digest_->qop = http_digest_state_t::qop_auth;
    else if (auth_int)
      digest_->qop = http_digest_state_t::qop_auth_int;
    else {
      logger_.error("Digest challenge without a known qop");
      return generic(result_not_supported);
    }
  }
  const string_t* algorithm = challenge.params.find("algorithm");
  const std::string name = algorithm ? lower(std_of(*algorithm)) : "md5";
  if (name == "md5")
    digest_->algorithm = http_digest_state_t::algorithm_md5;
  else if (name == "md5-sess")
    digest_->algorithm = http_digest_state_t::algorithm_md5_sess;
  else {
    logger_.error("Digest algorithm %s is not supported", name.c_str());
    return generic(result_not_supported);
  }
  method_ = method_digest;
  return generic(result_success);
}

result_t http_auth_t::authorization_header(const string_t& header_name,
                                           const string_t& request_method, const string_t& uri,
                                           const auto_blob_t& body, string_t& line) {
  line.clear();
  if (method_ == method_basic) return basic_line(header_name, line);
  if (method_ == method_digest) return digest_line(header_name, request_method, uri, body, line);
  return generic(result_not_supported);
}

result_t http_auth_t::basic_line(const string_t& header_name, string_t& line) {
  if (user_.empty() || !password_.is_valid()) return generic(result_login_required);
  secret_text_t joined{std_of(user_) + ":"};
  joined.text.append(reinterpret_cast<const char*>(password_.data()), password_.size());
  string_t encoded =
      base64_encode(joined.text.data(), static_cast<std::uint32_t>(joined.text.size()), false);
  line = string_t::format("%s: Basic %s\r\n", header_name.c_str(), encoded.c_str());
  encoded.wipe();
  return generic(result_success);
}

result_t http_auth_t::digest_line(const string_t& header_name, const string_t& request_method,
                                  const string_t& uri, const auto_blob_t& body, string_t& line) {
  if (user_.empty() || !password_.is_valid()) return generic(result_login_required);
  if (!digest_) {
    logger_.error("Digest line without a challenge");
    return generic(result_invalid_state);
  }
  if (!quotable(user_) || !quotable(uri)) return generic(result_invalid_argument);
  http_digest_state_t& d = *digest_;
  ++d.nonce_count;
  const std::string user = std_of(user_), realm = std_of(d.realm), nonce = std_of(d.nonce),
                    cnonce = std_of(d.cnonce), target = std_of(uri);
  secret_text_t secret{user + ":" + realm + ":"};
  secret.text.append(reinterpret_cast<const char*>(password_.data()), password_.size());
  std::string ha1 = hex_md5(secret.text);
  if (d.algorithm == http_digest_state_t::algorithm_md5_sess)
    ha1 = hex_md5(ha1 + ":" + nonce + ":" + cnonce);
  const std::string method = upper(std_of(request_method));
  std::string ha2;
  if (d.qop == http_digest_state_t::qop_auth_int) {
    const std::string entity =
        body.is_valid() ? std::string(reinterpret_cast<const char*>(body.data()), body.size()) : "";
    ha2 = hex_md5(method + ":" + target + ":" + hex_md5(entity));
  } else {
    ha2 = hex_md5(method + ":" + target);
  }
  char nc[9];
  std::snprintf(nc, sizeof nc, "%08x", d.nonce_count);
  const char* qop = d.qop == http_digest_state_t::qop_auth_int ? "auth-int" : "auth";
  const std::string response =
      d.qop == http_digest_state_t::qop_none
          ? hex_md5(ha1 + ":" + nonce + ":" + ha2)
          : hex_md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
  OPENSSL_cleanse(ha1.data(), ha1.size());

  std::string out = std_of(header_name) + ": Digest username=\"" + user + "\",realm=\"" + realm +
                    "\",nonce=\"" + nonce + "\",uri=\"" + target + "\"";
  if (d.qop != http_digest_state_t::qop_none) out += std::string(",qop=") + qop;
  out += ",response=\"" + response + "\"";
  if (d.qop != http_digest_state_t::qop_none)
    out += std::string(",nc=") + nc + ",cnonce=\"" + cnonce + "\"";
  out += d.algorithm == http_digest_state_t::algorithm_md5_sess ? ",algorithm=MD5-sess"
                                                                : ",algorithm=MD5";
  if (!d.opaque.empty()) out += ",opaque=\"" + std_of(d.opaque) + "\"";
  out += "\r\n";
  line = string_t(string_t::utf8, out.data(), static_cast<int64_t>(out.size()));
  return generic(result_success);
}

}  // namespace base
