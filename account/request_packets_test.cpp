// The account request and reply packets against the test relay's own
// decoder and encoder, written apart from these classes from the same
// tables: every request kind, every reply body by kind and result, the
// optional trailing fields and truncated replies.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "account/request_client.h"
#include "account/request_packets.h"
#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/system/system_info.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "testing/account_server.h"
#include "testing/packet_bytes_test_util.h"

namespace tqnet {
namespace {

using ::testing::bytes_t;

bytes_t wire_of(const account_request_packet_t& packet) {
  return ::testing::bytes_of_packet(packet);
}

::testing::account_request_t decoded(const account_request_packet_t& packet) {
  return ::testing::decode_account_request(wire_of(packet));
}

// The reply read as the connection's registry reads it (after the type
// byte); `failed` tells whether the reader ran out.
account_reply_ref_t read_reply(const bytes_t& bytes, bool& failed) {
  base::prot::data_reader_be_t reader(bytes.data() + 1,
                                      static_cast<std::uint32_t>(bytes.size() - 1));
  account_reply_ref_t reply(new account_reply_packet_t(reader));
  failed = reader.failed();
  return reply;
}

account_reply_ref_t read_reply(const bytes_t& bytes) {
  bool failed = true;
  account_reply_ref_t reply = read_reply(bytes, failed);
  EXPECT_FALSE(failed);
  return reply;
}

std::string text(const base::string_t& value) { return value.c_str(); }
std::string text(const base::auto_blob_t& value) {
  return std::string(value.data(), value.data() + value.size());
}
bytes_t bytes(const char* value) { return bytes_t(value, value + std::string(value).size()); }
base::auto_blob_t blob(const char* value) {
  return base::auto_blob_t(value, static_cast<std::uint32_t>(std::string(value).size()));
}

TEST(account_request_packet, every_kind_reads_back_field_by_field_through_the_relay_decoder) {
  struct case_t {
    const char* name;
    std::function<void(account_request_packet_t&)> fill;
    std::function<void(const ::testing::account_request_t&)> check;
  };
  const case_t cases[] = {
      {"login information",
       [](auto& p) {
         p.kind = 1;
         p.organisation = "acme";
         p.flags = 1;
         p.token = blob("not written");
       },
       [](const auto& r) {
         EXPECT_EQ(r.organisation, "acme");
         EXPECT_EQ(r.flags, 1u);
       }},
      {"begin by account name",
       [](auto& p) {
         p.kind = 2;
         p.methods = {1};
         p.account_name = "ann@example.test";
         p.provider = "ignored";
       },
       [](const auto& r) {
         EXPECT_EQ(r.method, 1);
         EXPECT_EQ(r.account_name, "ann@example.test");
         EXPECT_EQ(r.provider, "");
       }},
      {"begin at a provider",
       [](auto& p) {
         p.kind = 2;
         p.methods = {11};
         p.provider = "example-id";
       },
       [](const auto& r) { EXPECT_EQ(r.provider, "example-id"); }},
      {"begin an organisation without a name ends after it",
       [](auto& p) {
         p.kind = 2;
         p.methods = {21};
         p.organisation = "acme";
       },
       [](const auto& r) {
         EXPECT_EQ(r.organisation, "acme");
         EXPECT_EQ(r.account_name, "");
       }},
      {"begin an organisation with a name",
       [](auto& p) {
         p.kind = 2;
         p.methods = {21};
         p.organisation = "acme";
         p.account_name = "ann";
       },
       [](const auto& r) { EXPECT_EQ(r.account_name, "ann"); }},
      {"finish in clear",
       [](auto& p) {
         p.kind = 3;
         p.methods = {2};
         p.account_name = "ann";
         p.password = "pw";
       },
       [](const auto& r) {
         EXPECT_EQ(r.account_name, "ann");
         EXPECT_EQ(r.password, "pw");
       }},
      {"finish with a proof and a second factor",
       [](auto& p) {
         p.kind = 3;
         p.methods = {3};
         p.flags = 2;
         p.account_name = "ann";
         p.client_nonce = blob("nonce");
         p.proof = blob("proof");
         p.second_factor_code = "123456";
       },
       [](const auto& r) {
         EXPECT_EQ(r.client_nonce, bytes("nonce"));
         EXPECT_EQ(r.proof, bytes("proof"));
         EXPECT_EQ(r.second_factor_code, "123456");
       }},
      {"a stored code without flag bit 1 stays home",
       [](auto& p) {
         p.kind = 3;
         p.methods = {11};
         p.provider = "example-id";
         p.provider_token = "t1";
         p.second_factor_code = "123456";
       },
       [](const auto& r) {
         EXPECT_EQ(r.provider_token, "t1");
         EXPECT_EQ(r.second_factor_code, "");
       }},
      {"finish an organisation with a password",
       [](auto& p) {
         p.kind = 3;
         p.methods = {22};
         p.flags = 1;
         p.organisation = "acme";
         p.account_name = "ann";
         p.password = "pw";
       },
       [](const auto& r) {
         EXPECT_EQ(r.organisation, "acme");
         EXPECT_EQ(r.password, "pw");
       }},
      {"finish an organisation at its provider",
       [](auto& p) {
         p.kind = 3;
         p.methods = {23};
         p.organisation = "acme";
         p.provider = "acme-id";
         p.provider_token = "t2";
       },
       [](const auto& r) {
         EXPECT_EQ(r.provider, "acme-id");
         EXPECT_EQ(r.provider_token, "t2");
       }},
      {"logout",
       [](auto& p) {
         p.kind = 4;
         p.token = blob("tok");
       },
       [](const auto& r) { EXPECT_EQ(r.token, bytes("tok")); }},
      {"complete a registration",
       [](auto& p) {
         p.kind = 7;
         p.account_name = "new@x.test";
       },
       [](const auto& r) { EXPECT_EQ(r.account_name, "new@x.test"); }},
      {"offer schemes",
       [](auto& p) {
         p.kind = 8;
         p.methods = {3, 2};
         p.digests = {1, 2, 3};
       },
       [](const auto& r) {
         EXPECT_EQ(r.schemes, (bytes_t{3, 2}));
         EXPECT_EQ(r.digests, (bytes_t{1, 2, 3}));
       }},
      {"reset",
       [](auto& p) {
         p.kind = 10;
         p.account_name = "ann@x.test";
       },
       [](const auto& r) {
         EXPECT_EQ(r.account_name, "ann@x.test");
         EXPECT_EQ(r.organisation, "");
         EXPECT_EQ(r.flags, 0u);
       }},
      {"begin two-factor", [](auto& p) { p.kind = 11; }, [](const auto&) {}},
      {"enable two-factor",
       [](auto& p) {
         p.kind = 12;
         p.two_factor_secret = blob("secret");
         p.two_factor_first = "one";
         p.two_factor_second = "two";
       },
       [](const auto& r) {
         EXPECT_EQ(r.two_factor_secret, bytes("secret"));
         EXPECT_EQ(r.two_factor_first, "one");
         EXPECT_EQ(r.two_factor_second, "two");
       }},
      {"disable two-factor", [](auto& p) { p.kind = 13; }, [](const auto&) {}},
      {"refresh", [](auto& p) { p.kind = 14; }, [](const auto&) {}},
  };
  for (const case_t& c : cases) {
    account_request_packet_t packet;
    packet.request_id = 0x01020304;
    c.fill(packet);
    const ::testing::account_request_t r = decoded(packet);
    EXPECT_TRUE(r.exact) << c.name;
    EXPECT_EQ(r.revision, 0) << c.name;
    EXPECT_EQ(r.request_id, 0x01020304u) << c.name;
    EXPECT_EQ(r.kind, packet.kind) << c.name;
    c.check(r);
  }
}

account_registration_t registration(std::uint64_t purpose) {
  account_registration_t input;
  input.email = "new@example.test";
  input.password = "a long, Varied passw0rd";
  input.first_name = "Ann";
  input.surname = "Example";
  input.nonce = base::auto_blob_t(bytes_t(32, 7).data(), 32);
  input.newsletter = true;
  input.purpose = purpose;
  input.language = "de";
  input.number_value = 5;
  input.extra_fields = {{"source", "test"}, {"plan", ""}};
  input.form = {"Acme", "DE", "+49 1", "Engineer"};
  return input;
}

TEST(account_request_packet, a_registration_carries_the_derived_key_and_business_texts_by_purpose) {
  request_client_t client;
  account_kdf_params_t params;
  params.digest = digest_sha256;
  params.key_length = 32;
  params.iterations = 1000;
  params.salt = blob("reg");
  params.challenge = blob("unused");
  for (const std::uint64_t purpose : {std::uint64_t{2}, std::uint64_t{4}}) {
    const account_registration_t input = registration(purpose);
    account_request_ref_t request = client.make_register_request(input, params);
    ASSERT_TRUE(request);
    request->language = input.language;
    const ::testing::account_request_t r = decoded(*request);
    ASSERT_TRUE(r.exact) << purpose;
    EXPECT_EQ(r.method, 3);
    EXPECT_EQ(r.nonce, bytes_t(32, 7));
    EXPECT_EQ(r.account_name, "new@example.test");
    EXPECT_EQ(r.first_name, "Ann");
    EXPECT_EQ(r.surname, "Example");
    EXPECT_TRUE(r.newsletter);
    EXPECT_EQ(r.purpose, purpose);
    EXPECT_EQ(r.language, "de");
    EXPECT_TRUE(r.client_nonce.empty());
    // The key itself, as the server derives it from the password.
    EXPECT_EQ(r.proof,
              ::testing::account_derive(2, "a long, Varied passw0rd", bytes("reg"), 1000, 32));
    EXPECT_EQ(r.number_value, 5u);
    EXPECT_EQ(r.os_code, static_cast<std::uint8_t>(base::os_type()));
    EXPECT_EQ(r.extra_fields.size(), 2u);
    if (purpose == 2) {
      EXPECT_EQ(r.flags & 8, 0u);
      EXPECT_EQ(r.company, "");
    } else {
      EXPECT_EQ(r.flags & 8, 8u);
      EXPECT_EQ(r.company, "Acme");
      EXPECT_EQ(r.job_title, "Engineer");
    }
  }
  // A digest the client does not know, or too few rounds: no request.
  params.digest = 4;
  EXPECT_FALSE(client.make_register_request(registration(2), params));
  params.digest = digest_sha1;
  params.iterations = 999;
  EXPECT_FALSE(client.make_register_request(registration(2), params));
}

TEST(account_request_packet, a_derived_proof_hashes_key_challenge_and_the_nonce_it_sends) {
  request_client_t client;
  for (const std::uint8_t digest : {digest_sha1, digest_sha256, digest_sha512}) {
    account_kdf_params_t params;
    params.digest = digest;
    params.key_length = digest == digest_sha512 ? 64 : 32;
    params.iterations = 1500;
    params.salt = blob("salt");
    params.challenge = blob("challenge");
    account_request_ref_t request = client.make_login_request(params, "ann", "pw");
    ASSERT_TRUE(request) << int(digest);
    const ::testing::account_request_t r = decoded(*request);
    ASSERT_TRUE(r.exact);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.method, 3);
    EXPECT_EQ(r.client_nonce.size(), 16u);
    const bytes_t key =
        ::testing::account_derive(digest, "pw", bytes("salt"), 1500, params.key_length);
    EXPECT_EQ(r.proof, ::testing::account_proof(digest, key, bytes("challenge"), r.client_nonce));
  }
}

TEST(account_request_packet, parameters_out_of_bounds_build_no_request) {
  request_client_t client;
  struct case_t {
    std::uint8_t digest;
    std::uint32_t iterations;
    std::uint8_t key_length;
    bool built;
  };
  const case_t cases[] = {
      {2, 1000, 16, true},      {2, 10000000, 64, true}, {2, 999, 32, false},
      {2, 10000001, 32, false}, {2, 1000, 15, false},    {2, 1000, 65, false},
      {0, 1000, 32, false},     {4, 1000, 32, false},    {2, 0, 32, false},
  };
  for (const case_t& c : cases) {
    account_kdf_params_t params;
    params.digest = c.digest;
    params.iterations = c.iterations;
    params.key_length = c.key_length;
    EXPECT_EQ(account_kdf_acceptable(params), c.built) << c.iterations << " " << int(c.key_length);
    // Ten million rounds are acceptable but slow to compute here.
    if (c.iterations > 1000000) continue;
    EXPECT_EQ(static_cast<bool>(client.make_login_request(params, "ann", "pw")), c.built)
        << int(c.digest) << " " << c.iterations << " " << int(c.key_length);
  }
}

TEST(account_request_packet, its_secrets_are_wiped_when_it_goes) {
  base::auto_blob_t proof = blob("proof bytes");
  base::auto_blob_t secret = blob("two-factor secret");
  {
    account_request_ref_t request(new account_request_packet_t);
    request->proof = proof;
    request->two_factor_secret = secret;
    request->password = "a password";
  }
  for (const base::auto_blob_t& gone : {proof, secret})
    EXPECT_EQ(bytes_t(gone.data(), gone.data() + gone.size()), bytes_t(gone.size(), 0));
}

TEST(account_key_derivation, runs_beside_the_scheduler_and_gives_the_library_key) {
  account_kdf_params_t params;
  params.digest = digest_sha512;
  params.key_length = 64;
  params.iterations = 200000;
  params.salt = blob("salt");
  const bytes_t expected = ::testing::account_derive(3, "pw", bytes("salt"), 200000, 64);
  int ticks = 0;
  bool done = false;
  fiber::test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    // Another fiber of the same scheduler runs while the key is derived.
    fiber::spawn(&scheduler, [&] {
      while (!done) {
        ++ticks;
        fiber::sleep(1);
      }
    });
    const base::auto_blob_t key = derive_account_key("pw", params);
    done = true;
    EXPECT_EQ(bytes_t(key.data(), key.data() + key.size()), expected);
    EXPECT_GT(ticks, 0);
  });
  // Outside a fiber it is computed in place, the same.
  const base::auto_blob_t direct = derive_account_key("pw", params);
  EXPECT_EQ(bytes_t(direct.data(), direct.data() + direct.size()), expected);
}

::testing::account_reply_spec_t login_spec(std::uint8_t kind) {
  ::testing::account_reply_spec_t s;
  s.request_id = 77;
  s.kind = kind;
  s.flags = 2;
  s.token = bytes("token");
  s.lifetime = 3600;
  s.account_name = "ann@example.test";
  s.first_name = "Ann";
  s.surname = "Example";
  s.detail_text = "standard";
  s.organisation = "acme";
  s.detail_list = {"b", "", "a", "b"};
  return s;
}

TEST(account_reply_packet, login_bodies_with_and_without_their_trailing_fields) {
  ::testing::account_reply_spec_t s = login_spec(3);
  account_reply_ref_t full = read_reply(::testing::encode_account_reply(s));
  EXPECT_TRUE(full->succeeded());
  EXPECT_EQ(full->request_id, 77u);
  EXPECT_EQ(full->flags, 2u);
  EXPECT_EQ(text(full->token), "token");
  EXPECT_EQ(full->type_record.kind, 1);
  EXPECT_EQ(text(full->type_record.text), "personal");
  EXPECT_EQ(full->type_record.values[3], 4u);
  EXPECT_EQ(text(full->account_name), "ann@example.test");
  EXPECT_EQ(text(full->first_name), "Ann");
  EXPECT_EQ(text(full->surname), "Example");
  EXPECT_EQ(full->token_lifetime, 3600u);
  EXPECT_EQ(text(full->detail_text), "standard");
  EXPECT_EQ(text(full->organisation), "acme");
  // Empty texts dropped, the rest sorted, duplicates kept.
  ASSERT_EQ(full->detail_list.size(), 3u);
  EXPECT_EQ(text(full->detail_list[0]), "a");
  EXPECT_EQ(text(full->detail_list[1]), "b");
  EXPECT_EQ(text(full->detail_list[2]), "b");

  s.with_detail_list = false;
  account_reply_ref_t no_list = read_reply(::testing::encode_account_reply(s));
  EXPECT_EQ(text(no_list->organisation), "acme");
  EXPECT_TRUE(no_list->detail_list.empty());
  s.with_organisation = false;
  account_reply_ref_t bare = read_reply(::testing::encode_account_reply(s));
  EXPECT_EQ(text(bare->detail_text), "standard");
  EXPECT_EQ(text(bare->organisation), "");
  EXPECT_TRUE(bare->detail_list.empty());

  // Kind 7 ends after the detail text; kind 14 carries the token and lifetime.
  account_reply_ref_t completion = read_reply(::testing::encode_account_reply(login_spec(7)));
  EXPECT_EQ(text(completion->account_name), "ann@example.test");
  EXPECT_EQ(completion->token_lifetime, 3600u);
  account_reply_ref_t refresh = read_reply(::testing::encode_account_reply(login_spec(14)));
  EXPECT_EQ(text(refresh->token), "token");
  EXPECT_EQ(refresh->token_lifetime, 3600u);
}

TEST(account_reply_packet, bodies_by_kind_and_result) {
  // Login information: the type record only when logged in.
  for (const std::uint8_t state : {0, 1, 2}) {
    ::testing::account_reply_spec_t s = login_spec(1);
    s.login_state = state;
    account_reply_ref_t r = read_reply(::testing::encode_account_reply(s));
    EXPECT_EQ(r->login_state, state);
    EXPECT_EQ(text(r->first_name), "Ann") << int(state);
    EXPECT_EQ(text(r->detail_text), "standard");
    EXPECT_EQ(r->token_lifetime, 3600u);
    EXPECT_EQ(r->type_record.kind, state == 1 ? 1 : 0);
  }
  ::testing::account_reply_spec_t methods;
  methods.kind = 1;
  methods.code = 31;
  methods.auth_methods = {1, 11, 21};
  methods.providers = {"example-id", ""};
  account_reply_ref_t listed = read_reply(::testing::encode_account_reply(methods));
  EXPECT_TRUE(listed->auth_required());
  EXPECT_EQ(listed->auth_methods, (std::vector<std::uint8_t>{1, 11, 21}));
  ASSERT_EQ(listed->providers.size(), 2u);  // empty texts kept here
  EXPECT_EQ(text(listed->providers[1]), "");

  // Beginning a login: a method with its provider or its parameters.
  ::testing::account_reply_spec_t provider;
  provider.kind = 2;
  provider.code = 31;
  provider.auth_method = 23;
  provider.provider = "acme-id";
  provider.provider_token = "t";
  provider.provider_address = "https://sign-in.invalid/acme";
  account_reply_ref_t redirect = read_reply(::testing::encode_account_reply(provider));
  EXPECT_EQ(redirect->auth_method, 23);
  EXPECT_EQ(text(redirect->provider_address), "https://sign-in.invalid/acme");
  ::testing::account_reply_spec_t derived;
  derived.kind = 2;
  derived.code = 31;
  derived.auth_method = 3;
  derived.digest = 3;
  derived.key_length = 64;
  derived.iterations = 5000;
  derived.salt = bytes("salt");
  derived.challenge = bytes("challenge");
  account_reply_ref_t kdf = read_reply(::testing::encode_account_reply(derived));
  EXPECT_EQ(kdf->kdf.digest, 3);
  EXPECT_EQ(kdf->kdf.key_length, 64);
  EXPECT_EQ(kdf->kdf.iterations, 5000u);
  EXPECT_EQ(text(kdf->kdf.challenge), "challenge");
  // Kind 8 picks a scheme the same way.
  derived.kind = 8;
  derived.code = 1;
  account_reply_ref_t scheme = read_reply(::testing::encode_account_reply(derived));
  EXPECT_EQ(scheme->auth_method, 3);
  EXPECT_EQ(text(scheme->kdf.salt), "salt");
  // Kind 11: the two enrolment byte strings.
  ::testing::account_reply_spec_t enrolment;
  enrolment.kind = 11;
  enrolment.enrolment_first = bytes("first");
  enrolment.enrolment_second = bytes("second");
  account_reply_ref_t enrolled = read_reply(::testing::encode_account_reply(enrolment));
  EXPECT_EQ(text(enrolled->enrolment_first), "first");
  EXPECT_EQ(text(enrolled->enrolment_second), "second");

  // A kind-2 success and any error have no body: what follows is ignored.
  bytes_t success = ::testing::encode_account_reply(provider);
  success[6] = 1;
  account_reply_ref_t plain = read_reply(success);
  EXPECT_TRUE(plain->succeeded());
  EXPECT_EQ(plain->auth_method, 0);
  ::testing::account_reply_spec_t refused = login_spec(3);
  refused.code = 32;
  bytes_t error = ::testing::encode_account_reply(refused);
  error.push_back(0xee);
  account_reply_ref_t denied = read_reply(error);
  EXPECT_EQ(denied->result, result_t::from_tqnet_code(tqnet_auth_denied));
  EXPECT_EQ(denied->token.size(), 0u);
}

TEST(account_reply_packet, a_truncated_reply_fails_its_reader_but_at_the_optional_ends) {
  ::testing::account_reply_spec_t kdf;
  kdf.kind = 2;
  kdf.code = 31;
  kdf.auth_method = 3;
  kdf.digest = 2;
  kdf.key_length = 32;
  kdf.iterations = 1000;
  kdf.salt = bytes("s");
  ::testing::account_reply_spec_t info = login_spec(1);
  ::testing::account_reply_spec_t bare = login_spec(3);
  bare.with_organisation = false;
  ::testing::account_reply_spec_t no_list = login_spec(3);
  no_list.with_detail_list = false;
  const std::size_t optional_ends[] = {::testing::encode_account_reply(bare).size(),
                                       ::testing::encode_account_reply(no_list).size()};
  for (const ::testing::account_reply_spec_t& spec :
       {kdf, info, login_spec(3), login_spec(7), login_spec(14)}) {
    const bytes_t whole = ::testing::encode_account_reply(spec);
    for (std::size_t size = 1; size < whole.size(); ++size) {
      const bool may_end = spec.kind == 3 && (size == optional_ends[0] || size == optional_ends[1]);
      bool failed = false;
      try {
        read_reply(bytes_t(whole.begin(), whole.begin() + static_cast<long>(size)), failed);
      } catch (const base::exception_t&) {
        failed = true;  // no revision byte: the registry drops it the same
      }
      EXPECT_EQ(failed, !may_end) << "kind " << int(spec.kind) << " cut at " << size;
    }
  }
}

TEST(account_reply_packet, another_revision_is_refused) {
  bytes_t reply = ::testing::encode_account_reply(login_spec(3));
  reply[1] = 1;
  base::prot::data_reader_be_t reader(reply.data() + 1,
                                      static_cast<std::uint32_t>(reply.size() - 1));
  EXPECT_ANY_THROW(account_reply_packet_t packet(reader));
}

TEST(account_login_step, stream_forms_of_steps_and_business_texts) {
  account_login_step_t steps[3];
  steps[0].step = 1;
  steps[0].provider_address = "https://sign-in.invalid/x";
  steps[0].provider = "example-id";
  steps[0].provider_token = "not streamed";
  steps[1].step = 2;
  steps[1].label = "code";
  steps[2].step = 3;
  steps[2].enrolment_first = blob("first");
  steps[2].enrolment_second = blob("second");
  account_form_t form{"Acme", "DE", "+49", "Engineer"};
  base::byte_buffer_t buffer;
  {
    base::prot::data_writer_be_t writer(buffer);
    for (const account_login_step_t& step : steps) step.write(writer);
    form.write(writer);
  }
  base::prot::data_reader_be_t reader(buffer);
  account_login_step_t back[3];
  for (account_login_step_t& step : back) step.read(reader);
  account_form_t form_back;
  form_back.read(reader);
  ASSERT_FALSE(reader.failed());
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(back[0].step, 1);
  EXPECT_EQ(text(back[0].provider_address), "https://sign-in.invalid/x");
  EXPECT_EQ(text(back[0].provider), "example-id");
  EXPECT_EQ(text(back[0].provider_token), "");
  EXPECT_EQ(text(back[1].label), "code");
  EXPECT_EQ(text(back[2].enrolment_first), "first");
  EXPECT_EQ(text(back[2].enrolment_second), "second");
  EXPECT_EQ(text(form_back.job_title), "Engineer");
  // Nothing to read: the step stays 0.
  base::prot::data_reader_be_t empty(buffer.peek(0), 0);
  account_login_step_t none;
  none.read(empty);
  EXPECT_EQ(none.step, 0);
}

}  // namespace
}  // namespace tqnet
