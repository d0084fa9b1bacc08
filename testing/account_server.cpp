/*
 * Plays the server side of an account protocol for tests. A packet is decoded into a request,
 * answered from accounts, sessions and challenges kept in memory under one mutex, and encoded into
 * a reply for the caller's send function. Login takes two steps, since the first hands out the
 * challenge or provider token that the second must use. Provider sign-ins and registration waits
 * get no reply at first; they are held until a test completes or denies them. A test can also
 * script a failure per request kind, which takes the place of the normal answer.
 */
#include "testing/account_server.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

namespace testing {
namespace {

// Relay network codes the server answers with.
constexpr std::uint8_t code_success = 1;
constexpr std::uint8_t code_conflict = 8;
constexpr std::uint8_t code_not_found = 23;
constexpr std::uint8_t code_auth_required = 31;
constexpr std::uint8_t code_auth_denied = 32;
constexpr std::uint8_t code_invalid_email = 37;
constexpr std::uint8_t code_not_verified = 38;
constexpr std::uint8_t code_weak_password = 39;

// An unknown kind gives null, which account_derive and account_proof turn into an empty result.
const EVP_MD* digest_of(std::uint8_t kind) {
  if (kind == 1) return EVP_sha1();
  if (kind == 2) return EVP_sha256();
  if (kind == 3) return EVP_sha512();
  return nullptr;
}

bytes_t random_bytes(std::size_t n) {
  bytes_t out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) out.assign(n, 0x5a);
  return out;
}

// Two digits per byte, high half first: 0x3e becomes "3e", so the 12-byte provider tokens are 24
// characters long.
std::string hex(const bytes_t& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The caller has already read `out.method`, which selects the layout. The reads follow the order
// on the wire, so moving one shifts every field after it.
void read_login_fields(wire_reader_t& r, account_request_t& out) {
  switch (out.method) {
    case 2:
      out.account_name = r.str();
      out.password = r.str();
      break;
    case 3:
      out.account_name = r.str();
      out.client_nonce = r.buf();
      out.proof = r.buf();
      break;
    case 11:
      out.provider = r.str();
      out.provider_token = r.str();
      break;
    case 22:
      out.organisation = r.str();
      out.account_name = r.str();
      out.password = r.str();
      break;
    case 23:
      out.organisation = r.str();
      out.provider = r.str();
      out.provider_token = r.str();
      break;
    // No field is read for an unknown method, so bytes that follow stay unread and keep `exact`
    // false.
    default:
      break;
  }
  // Flag bit 2 announces a second-factor code, which comes after the fields of whichever method
  // was used.
  if (out.flags & 2) out.second_factor_code = r.str();
}

void read_registration(wire_reader_t& r, account_request_t& out) {
  out.method = static_cast<std::uint8_t>(r.u8());
  out.nonce = r.buf();
  out.account_name = r.str();
  out.first_name = r.str();
  out.surname = r.str();
  out.newsletter = r.u8() != 0;
  out.purpose = r.u64();
  out.language = r.str();
  // Method 3 sends a nonce and a proof in place of the password; every other method is read as
  // carrying a password.
  if (out.method == 3) {
    out.client_nonce = r.buf();
    out.proof = r.buf();
  } else {
    out.password = r.str();
  }
  // Flag bit 8 announces the four company fields.
  if (out.flags & 8) {
    out.company = r.str();
    out.country = r.str();
    out.phone = r.str();
    out.job_title = r.str();
  }
  out.number_value = r.u32();
  out.os_code = static_cast<std::uint8_t>(r.u8());
  // The count comes from the packet, so it is checked against the bytes left before the loop: with
  // 40 bytes left, at most 5 pairs can follow.
  const std::uint32_t extras = r.u32();
  // Each field takes at least its two lengths.
  if (extras > r.left() / 8) {
    // Asking for one byte more than there is puts the reader into its failed state, so the request
    // ends up with `ok` false.
    r.raw(r.left() + 1);
    return;
  }
  for (std::uint32_t i = 0; i < extras && r.ok(); ++i) {
    std::string key = r.str();
    std::string value = r.str();
    out.extra_fields.emplace_back(std::move(key), std::move(value));
  }
}

}  // namespace

// Reads the common header, then the body that belongs to the kind. A wrong first byte or an
// unknown kind returns early, before `ok` is set. `ok` says that all reads succeeded, while
// `exact` also demands that nothing was left over, so a test can tell a readable packet from one
// with extra bytes.
account_request_t decode_account_request(const bytes_t& packet) {
  account_request_t out;
  wire_reader_t r(packet);
  if (r.u8() != 0x3e) return out;
  out.revision = static_cast<std::uint8_t>(r.u8());
  out.request_id = r.u32();
  out.kind = static_cast<std::uint8_t>(r.u8());
  out.flags = r.u64();
  switch (out.kind) {
    case 1:
      out.organisation = r.str();
      break;
    case 2:
      out.method = static_cast<std::uint8_t>(r.u8());
      if (out.method == 1) {
        out.account_name = r.str();
      } else if (out.method == 11) {
        out.provider = r.str();
      } else if (out.method == 21) {
        out.organisation = r.str();
        // The account name is optional here and is read only when bytes remain.
        if (r.left() > 0) out.account_name = r.str();
      }
      break;
    case 3:
      out.method = static_cast<std::uint8_t>(r.u8());
      read_login_fields(r, out);
      break;
    case 4:
      out.token = r.buf();
      break;
    case 7:
      out.account_name = r.str();
      break;
    case 8:
      // A 32-bit length comes first and then that many bytes, one scheme per byte; the digests
      // have the same layout.
      out.schemes = r.raw(r.u32());
      out.digests = r.raw(r.u32());
      break;
    case 9:
      read_registration(r, out);
      break;
    case 10:
      out.account_name = r.str();
      out.organisation = r.str();
      break;
    case 12:
      out.two_factor_secret = r.buf();
      out.two_factor_first = r.str();
      out.two_factor_second = r.str();
      break;
    // These kinds consist of the header alone.
    case 11:
    case 13:
    case 14:
      break;
    default:
      return out;
  }
  out.ok = r.ok();
  out.exact = out.ok && r.left() == 0;
  return out;
}

bytes_t encode_account_reply(const account_reply_spec_t& s) {
  wire_writer_t w;
  // The header takes 16 bytes: 1 + 1 + 4 for the request id, 1 for the code, 1 for the kind and 8
  // for the flags. The truncated failure in `handle` counts on that size.
  w.u8(0x3f).u8(0).u32(s.request_id).u8(s.code).u8(s.kind).u64(s.flags);
  const bool ok = s.code == code_success;
  auto type_record = [&] { w.u8(1).str("personal").u32(1).u32(2).u32(3).u32(4); };
  // Kinds 3 and 7 share this body, because completing a registration signs the user in just as a
  // login does.
  auto login_body = [&] {
    w.buf(s.token);
    type_record();
    w.str(s.first_name).str(s.surname).str(s.account_name).u32(0).u32(0).u32(s.lifetime);
    w.str(s.detail_text);
  };
  auto kdf = [&] {
    w.u8(s.digest).u8(s.key_length).u32(s.iterations).buf(s.salt).buf(s.challenge);
  };
  switch (s.kind) {
    case 1:
      if (ok) {
        w.str(s.account_name).u8(s.login_state).buf(s.token);
        // The type record is present only for login state 1, which `answer` gives to verified
        // accounts.
        if (s.login_state == 1) type_record();
        w.str(s.first_name).str(s.surname).str(s.detail_text).u32(s.lifetime);
      } else if (s.code == code_auth_required) {
        w.u32(static_cast<std::uint32_t>(s.auth_methods.size())).raw(s.auth_methods);
        w.u32(static_cast<std::uint32_t>(s.providers.size()));
        for (const std::string& provider : s.providers) w.str(provider);
      }
      break;
    case 2:
      // The first login step has its body under the "authentication required" code, not under
      // success; with any other code the reply is the header alone.
      if (s.code != code_auth_required) break;
      w.u8(s.auth_method);
      // Methods 11 and 23 go through a provider and carry its name, token and address. Method 3
      // carries the key derivation parameters. Other methods need no more than the method byte.
      if (s.auth_method == 11 || s.auth_method == 23)
        w.str(s.provider).str(s.provider_token).str(s.provider_address);
      else if (s.auth_method == 3)
        kdf();
      break;
    case 3:
      if (!ok) break;
      login_body();
      // The optional parts are nested: the detail list can follow only when the organisation was
      // written, since it sits behind it on the wire.
      if (!s.with_organisation) break;
      w.str(s.organisation);
      if (!s.with_detail_list) break;
      w.u32(static_cast<std::uint32_t>(s.detail_list.size()));
      for (const std::string& text : s.detail_list) w.str(text);
      break;
    case 7:
      if (ok) login_body();
      break;
    case 8:
      if (!ok) break;
      w.u8(s.auth_method);
      if (s.auth_method == 3) kdf();
      break;
    case 11:
      if (ok) w.buf(s.enrolment_first).buf(s.enrolment_second);
      break;
    case 14:
      if (ok) w.buf(s.token).u32(0).u32(0).u32(s.lifetime);
      break;
    default:
      break;
  }
  return w.take();
}

// PBKDF2 with HMAC over the chosen digest. An unknown digest, a zero length or a failed derivation
// gives an empty key, which finish_login treats as a failed login.
bytes_t account_derive(std::uint8_t digest, const std::string& password, const bytes_t& salt,
                       std::uint32_t iterations, std::uint32_t length) {
  const EVP_MD* md = digest_of(digest);
  bytes_t key(length);
  if (!md || length == 0 ||
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), md,
                        static_cast<int>(length), key.data()) != 1)
    return bytes_t();
  return key;
}

bytes_t account_proof(std::uint8_t digest, const bytes_t& key, const bytes_t& challenge,
                      const bytes_t& client_nonce) {
  const EVP_MD* md = digest_of(digest);
  if (!md) return bytes_t();
  // The digest covers key, challenge and client nonce in exactly this order. Both sides must join
  // them the same way or the proofs differ.
  bytes_t material = key;
  material.insert(material.end(), challenge.begin(), challenge.end());
  material.insert(material.end(), client_nonce.begin(), client_nonce.end());
  // Sized for the longest digest and cut to the real size afterwards, which is 32 bytes for kind
  // 2.
  bytes_t out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(material.data(), material.size(), out.data(), &size, md, nullptr) != 1)
    return bytes_t();
  out.resize(size);
  return out;
}

// Names are not checked for duplicates. With two accounts of one name, `find` returns the one
// added first.
void account_server_t::add_account(const account_t& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_.push_back(account);
}

void account_server_t::add_organisation(const organisation_t& organisation) {
  std::lock_guard<std::mutex> lock(mutex_);
  organisations_.push_back(organisation);
}

// These values serve twice: the answer to kind 8 announces them, and `registration` checks and
// stores new keys by them. With `insist` set, the scheme is announced even to a client that did
// not list it.
void account_server_t::set_registration_scheme(std::uint8_t scheme, std::uint8_t digest,
                                               std::uint32_t iterations, std::uint8_t key_length,
                                               bool insist) {
  std::lock_guard<std::mutex> lock(mutex_);
  registration_insist_ = insist;
  registration_scheme_ = scheme;
  registration_digest_ = digest;
  registration_iterations_ = iterations;
  registration_key_length_ = key_length;
}

// A digest of 0 in the override means none, and begin_login then uses the account's own
// parameters.
void account_server_t::set_kdf_override(const kdf_override_t& kdf) {
  std::lock_guard<std::mutex> lock(mutex_);
  kdf_override_ = kdf;
}

// Affects tokens issued from now on. Existing sessions keep the lifetime stored with them.
void account_server_t::set_token_lifetime(std::uint32_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  lifetime_ = seconds;
}

// The failure stays in force for every later request of this kind until it is replaced; `none`
// restores normal answers.
void account_server_t::script_failure(std::uint8_t kind, failure_t failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[kind] = failure;
}

std::vector<account_request_t> account_server_t::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Lists the waiting requests without their send functions, so a test can read the key it needs to
// complete one.
std::vector<account_server_t::held_t> account_server_t::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<held_t> out;
  for (const pending_t& pending : pending_) out.push_back(pending.what);
  return out;
}

bool account_server_t::has_account(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return find(name) != nullptr;
}

bytes_t account_server_t::last_token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_token_;
}

// A token stops being valid when it is signed out with kind 4 or replaced by a renewal with kind
// 14.
bool account_server_t::token_valid(const bytes_t& token) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.count(token) != 0;
}

bool account_server_t::two_factor_enabled(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looks the name up without inserting it; a name that was never switched on or off counts as
  // off.
  const auto found = two_factor_.find(name);
  return found != two_factor_.end() && found->second;
}

// Takes no lock itself, so callers must hold `mutex_`, and must keep holding it while they use the
// pointer into the stored accounts.
account_server_t::account_t* account_server_t::find(const std::string& name) {
  for (account_t& account : accounts_)
    if (account.name == name) return &account;
  return nullptr;
}

const account_server_t::account_t* account_server_t::find(const std::string& name) const {
  for (const account_t& account : accounts_)
    if (account.name == name) return &account;
  return nullptr;
}

bytes_t account_server_t::new_token(const std::string& account) {
  bytes_t token = random_bytes(16);
  // The trailing serial byte makes neighbouring tokens differ whatever the random part is. It
  // keeps the low 8 bits of the counter, so it repeats after 256 tokens. A token is 17 bytes long.
  token.push_back(static_cast<std::uint8_t>(next_serial_++));
  sessions_[token] = session_t{account, lifetime_};
  // Renewal with kind 14 looks here for the session to replace.
  last_token_ = token;
  return token;
}

// Builds the reply for a finished login and opens a session as a side effect, so it must be called
// only once the checks have passed. An unknown name is denied and gets no session. The
// organisation is found by name ending: an account "ann@example" belongs to an organisation
// "@example", and if several fit, the last one added wins.
account_reply_spec_t account_server_t::login_reply(std::uint8_t kind, const std::string& name) {
  account_reply_spec_t reply;
  reply.kind = kind;
  const account_t* account = find(name);
  if (!account) {
    reply.code = code_auth_denied;
    return reply;
  }
  reply.code = code_success;
  reply.token = new_token(name);
  reply.lifetime = lifetime_;
  reply.account_name = account->name;
  reply.first_name = account->first_name;
  reply.surname = account->surname;
  reply.detail_text = "standard";
  // The `||` binds before the `?:`, so either source of a second factor sets flag 2. The index
  // operator adds an "off" entry for a name not seen before.
  reply.flags = two_factor_[name] || account->second_factor ? 2 : 0;
  // The organisation and the detail list as a server with them sends.
  for (const organisation_t& organisation : organisations_)
    if (name.size() > organisation.name.size() &&
        name.compare(name.size() - organisation.name.size(), std::string::npos,
                     organisation.name) == 0)
      reply.organisation = organisation.name;
  reply.detail_list = {"sessions", "", "address_book"};
  return reply;
}

// First login step. Method 11 names a provider, method 21 an organisation, and anything else is
// looked up as an account name. The reply says how to continue with finish_login.
account_reply_spec_t account_server_t::begin_login(const account_request_t& request) {
  account_reply_spec_t reply;
  reply.kind = 2;
  if (request.method == 11) {
    reply.code = code_auth_required;
    reply.auth_method = 11;
    reply.provider = request.provider;
    reply.provider_token = hex(random_bytes(12));
    reply.provider_address = "https://sign-in.invalid/" + request.provider;
    // finish_login accepts only provider tokens recorded here or in the organisation branch below.
    provider_tokens_[reply.provider_token] = request.provider;
    return reply;
  }
  if (request.method == 21) {
    const organisation_t* organisation = nullptr;
    for (const organisation_t& candidate : organisations_)
      if (candidate.name == request.organisation) organisation = &candidate;
    if (!organisation) {
      reply.code = code_not_found;
      return reply;
    }
    reply.code = code_auth_required;
    reply.auth_method = organisation->method;
    if (organisation->method == 23) {
      reply.provider = organisation->provider;
      reply.provider_token = hex(random_bytes(12));
      reply.provider_address = "https://sign-in.invalid/" + organisation->name;
      provider_tokens_[reply.provider_token] = organisation->provider;
    }
    // The account name is optional in this branch; an unknown one leaves the flags alone and is
    // not an error.
    if (const account_t* account = find(request.account_name))
      reply.flags = account->second_factor || two_factor_[account->name] ? 2 : 0;
    return reply;
  }
  const account_t* account = find(request.account_name);
  if (!account) {
    reply.code = code_not_found;
    return reply;
  }
  reply.code = code_auth_required;
  reply.auth_method = account->method;
  reply.flags = account->second_factor || two_factor_[account->name] ? 2 : 0;
  if (account->method == 3) {
    // The override's digest decides for all three values, so a reply never mixes overridden and
    // stored parameters.
    reply.digest = kdf_override_.digest ? kdf_override_.digest : account->digest;
    reply.key_length = kdf_override_.digest ? kdf_override_.key_length : account->key_length;
    reply.iterations = kdf_override_.digest ? kdf_override_.iterations : account->iterations;
    reply.salt = account->salt;
    reply.challenge = random_bytes(24);
    // One challenge is kept per account, so starting a second login replaces the first one's
    // challenge.
    challenges_[account->name] = reply.challenge;
  }
  return reply;
}

// Second login step. Password and proof logins are decided at once. A provider login sets `hold`
// instead, and the denial returned with it is then not sent.
account_reply_spec_t account_server_t::finish_login(const account_request_t& request,
                                                    const send_t& send, bool& hold) {
  account_reply_spec_t denied;
  denied.kind = 3;
  denied.code = code_auth_denied;
  if (request.method == 11 || request.method == 23) {
    if (provider_tokens_.count(request.provider_token) == 0) return denied;
    // The provider token becomes the key by which complete_sign_in or deny_sign_in finds this
    // request again.
    pending_.push_back({{request.request_id, 3, request.provider_token}, send});
    hold = true;
    return denied;
  }
  account_t* account = find(request.account_name);
  if (!account || !account->verified) {
    // An unverified account gets its own code before any password check; an unknown one gets the
    // plain denial.
    if (account) denied.code = code_not_verified;
    return denied;
  }
  bool passed = false;
  if (request.method == 2) {
    passed = account->method == 2 && request.password == account->password;
  } else if (request.method == 22) {
    // The empty check keeps accounts without a password, such as those registered with method 3,
    // from being opened with an empty one.
    passed = !account->password.empty() && request.password == account->password;
  } else if (request.method == 3) {
    const auto challenge = challenges_.find(account->name);
    if (challenge != challenges_.end()) {
      const std::uint8_t digest = kdf_override_.digest ? kdf_override_.digest : account->digest;
      // An account registered with method 3 has a stored key and no password, so that key is used
      // directly. Other accounts have theirs derived from the password.
      const bytes_t key = !account->derived_key.empty()
                              ? account->derived_key
                              : account_derive(digest, account->password, account->salt,
                                               account->iterations, account->key_length);
      passed = !key.empty() &&
               request.proof == account_proof(digest, key, challenge->second, request.client_nonce);
      // The challenge is used up whether or not the proof was right; another attempt has to go
      // through begin_login again.
      challenges_.erase(challenge);
    }
  }
  // Looked at only after the first factor has passed. Flag bit 2 must be set as well as the code
  // being equal, since the code is read from the packet only with that bit.
  if (passed && (account->second_factor || two_factor_[account->name]))
    passed = (request.flags & 2) && request.second_factor_code == account->second_factor_code;
  if (!passed) return denied;
  return login_reply(3, account->name);
}

// Checks the address first, then for an existing account, then the password or key, and the first
// problem decides the code. A refused request stores nothing.
account_reply_spec_t account_server_t::registration(const account_request_t& request) {
  account_reply_spec_t reply;
  reply.kind = 9;
  if (request.account_name.find('@') == std::string::npos) {
    reply.code = code_invalid_email;
    return reply;
  }
  if (find(request.account_name)) {
    reply.code = code_conflict;
    return reply;
  }
  account_t account;
  account.name = request.account_name;
  account.first_name = request.first_name;
  account.surname = request.surname;
  // finish_login refuses the account until complete_registration sets this.
  account.verified = false;
  account.method = request.method;
  if (request.method == 2) {
    if (request.password.size() < 8) {
      reply.code = code_weak_password;
      return reply;
    }
    account.password = request.password;
  } else {
    // Here the proof field holds the derived key itself, so its length must be the announced one:
    // with a key length of 32, a 20-byte proof is denied.
    if (request.proof.size() != registration_key_length_) {
      reply.code = code_auth_denied;
      return reply;
    }
    account.derived_key = request.proof;
    account.digest = registration_digest_;
    account.iterations = registration_iterations_;
    account.key_length = registration_key_length_;
    // Must be the same bytes that the answer to kind 8 sends. begin_login later returns this salt,
    // and a client deriving with another one would get a different key.
    account.salt = bytes_t{0x72, 0x65, 0x67};
  }
  accounts_.push_back(account);
  reply.code = code_success;
  return reply;
}

// Runs with `mutex_` held by `handle`. The request's attachment is the session token, and most
// kinds that need a signed-in user look it up there. When `hold` comes back true, the returned
// reply is not sent and the request waits in `pending_`.
account_reply_spec_t account_server_t::answer(const account_request_t& request, const send_t& send,
                                              bool& hold) {
  account_reply_spec_t reply;
  reply.kind = request.kind;
  reply.code = code_success;
  auto session = sessions_.find(request.attachment);
  const bool signed_in = session != sessions_.end();
  switch (request.kind) {
    case 1:
      if (!signed_in) {
        reply.code = code_auth_required;
        reply.auth_methods = {1, 11, 21};
        reply.providers = {"example-id", ""};
      } else if (const account_t* account = find(session->second.account)) {
        reply.account_name = account->name;
        // State 2 marks an account that is signed in but not yet verified.
        reply.login_state = account->verified ? 1 : 2;
        reply.token = request.attachment;
        reply.first_name = account->first_name;
        reply.surname = account->surname;
        reply.detail_text = "standard";
        reply.lifetime = session->second.lifetime;
      }
      return reply;
    case 2:
      return begin_login(request);
    case 3:
      return finish_login(request, send, hold);
    case 4:
      if (!signed_in) reply.code = code_auth_denied;
      // Only this session ends; others of the same account stay valid.
      if (signed_in) sessions_.erase(session);
      return reply;
    case 7: {
      const account_t* account = find(request.account_name);
      if (!account) {
        reply.code = code_not_found;
        return reply;
      }
      // Waits for complete_registration to be called with the same address.
      pending_.push_back({{request.request_id, 7, request.account_name}, send});
      hold = true;
      return reply;
    }
    case 8: {
      const bool offered = std::find(request.schemes.begin(), request.schemes.end(),
                                     registration_scheme_) != request.schemes.end();
      // The configured scheme wins if the client listed it, if it is insisted on, or if the client
      // listed none. With scheme 3 configured and a client listing only 2, the reply says 2
      // without `insist` and 3 with it.
      reply.auth_method = offered || registration_insist_ || request.schemes.empty()
                              ? registration_scheme_
                              : request.schemes.front();
      if (reply.auth_method == 3) {
        reply.digest = registration_digest_;
        reply.key_length = registration_key_length_;
        reply.iterations = registration_iterations_;
        reply.salt = bytes_t{0x72, 0x65, 0x67};
      }
      return reply;
    }
    case 9:
      return registration(request);
    case 10:
      if (!find(request.account_name)) reply.code = code_not_found;
      return reply;
    case 11:
      if (!signed_in) {
        reply.code = code_auth_denied;
        return reply;
      }
      reply.enrolment_first = bytes_t{'o', 't', 'p', 'a', 'u', 't', 'h'};
      reply.enrolment_second = random_bytes(20);
      return reply;
    case 12:
    case 13:
      if (!signed_in) {
        reply.code = code_auth_denied;
        return reply;
      }
      // Kind 12 switches the second factor on and kind 13 off. The setting is kept per account
      // name, so it affects later logins and not just this session.
      two_factor_[session->second.account] = request.kind == 12;
      return reply;
    case 14: {
      // No attachment: the token renewed is the latest of the server.
      auto latest = sessions_.find(last_token_);
      if (latest == sessions_.end()) {
        reply.code = code_auth_denied;
        return reply;
      }
      // The name is copied before the erase, which invalidates the iterator. The old token ends
      // here and new_token makes its successor the latest.
      const std::string account = latest->second.account;
      sessions_.erase(latest);
      reply.token = new_token(account);
      reply.lifetime = lifetime_;
      return reply;
    }
    default:
      reply.code = code_not_found;
      return reply;
  }
}

// Decodes and records the request, then answers it or applies the scripted failure. Apart from
// `truncated`, a scripted failure skips `answer`, so it changes no account, session or challenge.
void account_server_t::handle(const bytes_t& packet, const bytes_t& attachment,
                              const send_t& send) {
  account_request_t request = decode_account_request(packet);
  request.attachment = attachment;
  failure_t failure = none;
  account_reply_spec_t reply;
  bool hold = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the `ok` check, so a test also sees requests that could not be read.
    requests_.push_back(request);
    if (!request.ok) return;  // a request this server cannot read goes unanswered
    const auto scripted = failures_.find(request.kind);
    if (scripted != failures_.end()) failure = scripted->second;
    if (failure == none) reply = answer(request, send, hold);
  }
  if (hold) return;
  // Set in one place for both paths: a scripted failure starts from an empty reply, and `answer`
  // leaves the id unset.
  reply.request_id = request.request_id;
  reply.kind = request.kind;
  switch (failure) {
    case none:
      break;
    case silence:
      return;
    case wrong_type: {
      wire_writer_t w;
      // Starts with 0x16 instead of the reply's 0x3f, while the request id is still the right one.
      send(w.u8(0x16).u8(0).u32(request.request_id).u8(code_success).take());
      return;
    }
    case truncated: {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request really is answered here, so a login whose reply is cut short has still opened
      // a session.
      reply = answer(request, send, hold);
      reply.request_id = request.request_id;
      bytes_t bytes = encode_account_reply(reply);
      // Inside the body, or inside the flags of a reply without one: the
      // reader runs out.
      bytes.resize(bytes.size() > 16 ? 16 + (bytes.size() - 16) / 2 : 10);
      send(bytes);
      return;
    }
    case denied:
      reply.code = code_auth_denied;
      break;
    case conflict:
      reply.code = code_conflict;
      break;
    case weak_password:
      reply.code = code_weak_password;
      break;
    case not_verified:
      reply.code = code_not_verified;
      break;
    case not_found:
      reply.code = code_not_found;
      break;
    case bare_success: {
      wire_writer_t w;
      // A success header with no body, so for kinds whose success carries fields the packet ends
      // too early.
      send(
          w.u8(0x3f).u8(0).u32(request.request_id).u8(code_success).u8(request.kind).u64(0).take());
      return;
    }
  }
  // The lock has been released by now, so this send may lead back into the server without blocking
  // on `mutex_`.
  send(encode_account_reply(reply));
}

// The caller must hold `mutex_`. Taking a request also removes it, so completing the same one
// twice returns false the second time. If several match, the oldest is taken.
bool account_server_t::take_held(std::uint8_t kind, const std::string& key, pending_t& taken) {
  auto found = std::find_if(pending_.begin(), pending_.end(), [&](const pending_t& p) {
    return p.what.kind == kind && p.what.key == key;
  });
  if (found == pending_.end()) return false;
  // Taken out before the erase, because the iterator is invalid afterwards.
  taken = *found;
  pending_.erase(found);
  return true;
}

// Plays the provider's success for a held login. True means that a waiting request was found and
// answered, not that the login succeeded: an unknown account name still sends a denial and returns
// true.
bool account_server_t::complete_sign_in(const std::string& provider_token,
                                        const std::string& account) {
  pending_t taken;
  account_reply_spec_t reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!take_held(3, provider_token, taken)) return false;
    // The token works once; a later login with it is denied.
    provider_tokens_.erase(provider_token);
    reply = login_reply(3, account);
  }
  reply.request_id = taken.what.request_id;
  // Sent outside the locked block, through the function kept with the held request.
  taken.send(encode_account_reply(reply));
  return true;
}

bool account_server_t::deny_sign_in(const std::string& provider_token) {
  pending_t taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!take_held(3, provider_token, taken)) return false;
    // The token is dropped on a denial too, so the client has to start again with begin_login.
    provider_tokens_.erase(provider_token);
  }
  account_reply_spec_t reply;
  reply.kind = 3;
  reply.code = code_auth_denied;
  reply.request_id = taken.what.request_id;
  taken.send(encode_account_reply(reply));
  return true;
}

bool account_server_t::complete_registration(const std::string& email) {
  pending_t taken;
  account_reply_spec_t reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    account_t* account = find(email);
    // The account is checked first, so an unknown address takes nothing out of the waiting list.
    // With no request waiting, the account stays unverified.
    if (!account || !take_held(7, email, taken)) return false;
    account->verified = true;
    // Uses kind 7 for the reply, which answers the waiting request with a full login and a new
    // token.
    reply = login_reply(7, email);
  }
  reply.request_id = taken.what.request_id;
  taken.send(encode_account_reply(reply));
  return true;
}

}  // namespace testing
