#include "app/invitations/invitation_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/telemetry/telemetry_test_util.h"

namespace app {
namespace {

base::auto_blob_t token_of(const char* hex) { return base::auto_blob_t::from_hex(hex); }

constexpr const char* token_a = "000102030405060708090a0b0c0d0e0f";
constexpr const char* token_b = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

std::string hex_of(const std::string& text) {
  base::auto_blob_t bytes(static_cast<std::uint32_t>(text.size() + 1));
  bytes.copy_from(text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  return bytes.to_hex().c_str();
}

class fake_profiles_t : public i_invitation_profiles_t {
 public:
  std::vector<base::auto_blob_t> invitation_ids() override {
    std::vector<base::auto_blob_t> out;
    for (const std::string& id : ids) out.push_back(base::auto_blob_t::from_hex(id.c_str()));
    return out;
  }
  void remove_invitation(const base::auto_blob_t& id) override {
    std::erase(ids, std::string(id.to_hex().c_str()));
  }
  std::vector<std::string> ids;
};

class invitation_store_test : public test::telemetry_settings_t {
 protected:
  std::unique_ptr<invitation_store_t> open() {
    return std::make_unique<invitation_store_t>(provider_.get(), &profiles_,
                                                [this] { return now_; });
  }
  void store_lists(const std::string& created, const std::string& received) {
    write_layer("user.conf", std::string(invitation_store_t::created_key) + "=" + hex_of(created) +
                                 "\n" + invitation_store_t::received_key + "=" + hex_of(received) +
                                 "\n");
    open_provider();
  }

  std::uint64_t now_ = 1000;
  fake_profiles_t profiles_;
};

TEST(invitation_record, text_forms_round_trip_and_escape_only_what_would_not_read_back) {
  struct case_t {
    const char* alias;
    const char* name;
    const char* text_tail;  // after the token
  };
  const case_t cases[] = {
      {"desk", "Ann", ",42,desk,Ann,5"},
      {"", "", ",42,,,5"},
      {"a,b", "c;d", ",42,a%2Cb,c%3Bd,5"},
      {"50%", "x%2Cy", ",42,50%,x%252Cy,5"},
  };
  for (const case_t& c : cases) {
    invitation_t record(42, token_of(token_a), 5);
    record.alias = c.alias;
    record.name = c.name;
    const std::string text = record.to_text().c_str();
    EXPECT_EQ(text, std::string(token_a) + c.text_tail);
    const invitation_t back = invitation_t::from_text(record.to_text());
    EXPECT_EQ(std::string(back.token.to_hex().c_str()), token_a);
    EXPECT_EQ(back.client_id, 42u);
    EXPECT_EQ(std::string(back.alias.c_str()), c.alias);
    EXPECT_EQ(std::string(back.name.c_str()), c.name);
    EXPECT_EQ(back.time, 5u);
  }
}

TEST(invitation_record, damaged_text_gives_empty_fields_and_a_fresh_token_on_write) {
  struct case_t {
    const char* text;
    std::uint32_t id;
    std::uint64_t expiry;
  };
  const case_t cases[] = {
      {"zz,12,a,b,7", 12, 7},
      {"", 0, 0},
      {",#1f,a,b,12abc", 31, 12},
      {",x,a,b,-3", 0, 0},
      {",1,a,b,99999999999999999999999", 1, UINT64_MAX},
      {",1,a,b,2,extra,fields", 1, 2},
  };
  for (const case_t& c : cases) {
    const invitation_t record = invitation_t::from_text(c.text);
    EXPECT_EQ(record.client_id, c.id) << c.text;
    EXPECT_EQ(record.time, c.expiry) << c.text;
    EXPECT_EQ(record.token.size(), 0u) << c.text;
    // Printed once, the record keeps the token it got.
    const std::string first = record.to_text().c_str();
    EXPECT_EQ(record.token.size(), 16u);
    EXPECT_EQ(first, std::string(record.to_text().c_str()));
  }
}

TEST(invitation_record, lists_join_with_semicolons_and_skip_empty_pieces) {
  invitation_t a(1, token_of(token_a), 5);
  invitation_t b(2, token_of(token_b), 6);
  const std::string text = invitation_list_text({a, b}).c_str();
  EXPECT_EQ(text, std::string(token_a) + ",1,,,5;" + token_b + ",2,,,6");
  EXPECT_EQ(invitation_list_text({}), base::string_t(""));
  const invitation_list_t back = invitation_list_from_text((";" + text + ";;").c_str());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].client_id, 2u);
}

TEST(invitation_record, expiry_boundary_display_and_log_text_without_the_token) {
  invitation_t record(7, token_of(token_a), 100);
  EXPECT_FALSE(record.expired(99));
  EXPECT_TRUE(record.expired(100));
  EXPECT_TRUE(invitation_t().expired(0));
  EXPECT_EQ(std::string(record.display_text().c_str()), "7");
  record.alias = "desk";
  EXPECT_EQ(std::string(record.display_text().c_str()), "desk");
  record.name = "Ann";
  EXPECT_EQ(std::string(record.display_text().c_str()), "Ann");
  const std::string log = record.to_log_text().c_str();
  EXPECT_EQ(log.find(token_a), std::string::npos) << log;
  EXPECT_NE(log.find("client ID: 7, alias: desk, name: Ann"), std::string::npos) << log;
  EXPECT_TRUE(record.has_token(token_of(token_a)));
  EXPECT_FALSE(record.has_token(token_of(token_b)));
  EXPECT_FALSE(record.has_token(token_of("0001")));
  EXPECT_FALSE(record.has_token(base::auto_blob_t()));
}

TEST_F(invitation_store_test, an_empty_or_damaged_value_is_an_empty_list_stored_as_00) {
  for (const char* value : {"", "00", "not hex", "abc"}) {
    write_layer("user.conf", std::string(invitation_store_t::created_key) + "=" + value + "\n");
    open_provider();
    EXPECT_TRUE(open()->created().empty()) << value;
    EXPECT_EQ(setting(invitation_store_t::created_key), "00") << value;
    EXPECT_EQ(setting(invitation_store_t::received_key), "00") << value;
  }
}

TEST_F(invitation_store_test, opening_and_closing_prune_expired_invitations_at_the_boundary) {
  const std::string kept = std::string(token_a) + ",1,desk,Ann,1001";
  const std::string due = std::string(token_b) + ",2,,,1000";
  store_lists(kept + ";" + due, due);
  auto store = open();
  ASSERT_EQ(store->created().size(), 1u);
  EXPECT_EQ(store->created()[0].client_id, 1u);
  EXPECT_TRUE(store->received().empty());
  EXPECT_EQ(setting(invitation_store_t::created_key), hex_of(kept));
  now_ = 1001;
  store.reset();
  EXPECT_EQ(setting(invitation_store_t::created_key), "00");
}

TEST_F(invitation_store_test, a_token_is_consumed_once_by_its_own_client_before_expiry) {
  store_lists(std::string(token_a) + ",5,,,2000;" + token_b + ",6,,,1500", "");
  auto store = open();
  EXPECT_FALSE(store->consume_created(token_of(token_a), 6));  // another sender
  EXPECT_FALSE(store->consume_created(token_of("00112233445566778899aabbccddeeff"), 5));
  now_ = 1500;
  EXPECT_FALSE(store->consume_created(token_of(token_b), 6));  // expired
  EXPECT_EQ(store->created().size(), 2u);
  EXPECT_TRUE(store->consume_created(token_of(token_a), 5));
  EXPECT_FALSE(store->consume_created(token_of(token_a), 5));
  ASSERT_EQ(store->created().size(), 1u);
  // The consumed one is gone from the file, for every later process too.
  store.reset();
  open_provider();
  now_ = 1000;
  EXPECT_FALSE(open()->consume_created(token_of(token_a), 5));
}

TEST_F(invitation_store_test, a_change_by_another_store_reloads_the_lists) {
  auto first = open();
  auto second = open();
  invitation_t record(9, token_of(token_a), 5000);
  record.name = "Ann, Bo";
  first->add_received(record);
  ASSERT_EQ(second->received().size(), 1u);
  EXPECT_EQ(std::string(second->received()[0].name.c_str()), "Ann, Bo");
  first->add_created(invitation_t(3, {}, 5000));
  ASSERT_EQ(second->created().size(), 1u);
  // The token made at the first save is the one the other store sees.
  EXPECT_EQ(second->created()[0].token.size(), 16u);
  EXPECT_TRUE(first->created()[0].has_token(second->created()[0].token));
  second->remove_received(token_of(token_a));
  EXPECT_TRUE(first->received().empty());
}

TEST_F(invitation_store_test, profile_tokens_without_a_created_invitation_are_removed) {
  store_lists(std::string(token_a) + ",5,,,2000", "");
  profiles_.ids = {token_a, token_b};
  auto store = open();
  EXPECT_EQ(profiles_.ids, std::vector<std::string>{token_a});
  EXPECT_TRUE(store->consume_created(token_of(token_a), 5));
  store.reset();
  EXPECT_TRUE(profiles_.ids.empty());
}

}  // namespace
}  // namespace app
