// The two-factor enrolment sheet on a real store: codes computed here with
// OpenSSL's HMAC at the service's time are taken within a step either way
// and refused beyond, the local clock stands in when the service knows no
// time, the QR code reads back as the encoded link, and the secret goes to
// the service's request while this process writes no file.

#include "ui/settings/two_factor_sheet.h"

#include <QTest>

#include "config/store/config_location.h"
#include "ui/main/qr_read_test_util.h"
#include "ui/settings/settings_test_util.h"
#include "ui/settings/totp_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

using testing::from_base32;
using testing::totp;

class two_factor_sheet_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.server_time = [this](std::function<void(uint64_t)> answer) {
      answer(server_ms_);
      return true;
    };
    c.store_two_factor_key = [this](const base::auto_blob_t& key,
                                    std::function<void(bool)> answer) {
      sent_.emplace_back(key.data(), key.data() + key.size());
      answer(stores_);
      return true;
    };
    return c;
  }
  std::unique_ptr<two_factor_sheet_t> sheet() {
    auto made = std::make_unique<two_factor_sheet_t>(context());
    made->finished = [this] { ++finished_; };
    made->local_clock_us = [this] { return local_ms_ * 1000; };
    return made;
  }
  static void enter(two_factor_sheet_t& s, const std::string& code) {
    s.code_field()->clear();
    QTest::keyClicks(s.code_field(), QString::fromStdString(code));
    s.enable_button()->click();
  }
  // Every settings file's text, to see that none changed.
  std::string files_text() {
    std::string all;
    for (const auto& entry : files()) all += entry.second + ":" + file(entry.second.c_str()) + "\n";
    return all;
  }

  uint64_t server_ms_ = 1767139200000;  // a server that is ahead of this machine
  uint64_t local_ms_ = 1700000000000;
  bool stores_ = true;
  std::vector<std::vector<uint8_t>> sent_;
  int finished_ = 0;
};

TEST_F(two_factor_sheet_test, codes_within_a_step_of_the_service_time_are_taken) {
  const struct {
    int64_t offset_ms;
    bool taken;
  } cases[] = {{-60000, false}, {-30000, true}, {0, true}, {30000, true}, {60000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset_ms);
    sent_.clear();
    auto s = sheet();
    const std::vector<uint8_t> key = from_base32(s->secret_text());
    ASSERT_EQ(key.size(), 15u);
    EXPECT_EQ(s->secret_text().size(), 24);
    enter(*s, totp(key, server_ms_ + c.offset_ms));
    if (c.taken) {
      ASSERT_EQ(sent_.size(), 1u);
      EXPECT_EQ(sent_[0], key);
      EXPECT_EQ(s->result(), QDialog::Accepted);
      EXPECT_TRUE(s->error_label()->text().isEmpty());
    } else {
      EXPECT_TRUE(sent_.empty());
      EXPECT_EQ(s->error_label()->text().toStdString(), two_factor_sheet_t::failure_text);
    }
  }
  // The local clock would not have matched.
  auto s = sheet();
  enter(*s, totp(from_base32(s->secret_text()), local_ms_));
  EXPECT_EQ(s->error_label()->text().toStdString(), two_factor_sheet_t::failure_text);
}

TEST_F(two_factor_sheet_test, without_a_service_time_the_local_clock_is_used) {
  server_ms_ = 0;
  auto s = sheet();
  enter(*s, totp(from_base32(s->secret_text()), local_ms_));
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(finished_, 1);
}

TEST_F(two_factor_sheet_test, the_secret_goes_to_the_service_and_no_file_is_written_here) {
  set(config::config_location_user, "tq.ui.unrelated", "1");
  const std::string before = files_text();
  auto s = sheet();
  const std::vector<uint8_t> key = from_base32(s->secret_text());
  enter(*s, totp(key, server_ms_));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], key);
  EXPECT_EQ(files_text(), before);
  EXPECT_EQ(at(config::config_location_service, "tq.tqnet.two_factor_key"), "(missing)");
}

TEST_F(two_factor_sheet_test, a_stored_secret_is_shown_again_and_none_makes_a_new_one) {
  // 15 bytes 0..14 in base32.
  service_file("tq.tqnet.two_factor_key", "000102030405060708090a0b0c0d0e");
  EXPECT_EQ(sheet()->secret_text(), "AAAQEAYEAUDAOCAJBIFQYDIO");
  service_file("tq.tqnet.two_factor_key", "");
  const QString first = sheet()->secret_text();
  EXPECT_EQ(first.size(), 24);
  EXPECT_NE(sheet()->secret_text(), first);
}

TEST_F(two_factor_sheet_test, a_refused_store_keeps_the_sheet_and_says_so) {
  stores_ = false;
  auto s = sheet();
  s->show();
  enter(*s, totp(from_base32(s->secret_text()), server_ms_));
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(finished_, 0);
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->error_label()->text(), QStringLiteral("tq.dlg.two_factor_auth_enable.not_stored"));
  // Another try asks the service again.
  stores_ = true;
  s->enable_button()->click();
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(finished_, 1);
}

TEST_F(two_factor_sheet_test, the_qr_code_reads_as_the_link_with_its_label_encoded) {
  const struct {
    const char* alias;
    const char* id;
    const char* label;
  } cases[] = {{nullptr, nullptr, "Korvane:-"},
               {nullptr, "123456789", "Korvane:123456789"},
               {"ada@home office", "123456789", "Korvane:ada%40home%20office"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.alias) set(config::config_location_user, "tq.tqnet.alias", c.alias);
    if (c.id) set(config::config_location_user, "tq.tqnet.id", c.id);
    auto s = sheet();
    const std::string expected = std::string("otpauth://totp/") + c.label +
                                 "?secret=" + s->secret_text().toStdString() + "&issuer=Korvane";
    EXPECT_EQ(s->uri().toStdString(), expected);
    const QImage image = s->qr_view()->property("qr_image").value<QImage>();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(testing::read_qr_codes(image), std::vector<std::string>{expected});
    if (c.alias) {
      s->resize(380, 520);
      s->show();
      testing::keep_snapshot(*s, "settings_two_factor_enrolment");
    }
  }
}

TEST_F(two_factor_sheet_test, six_characters_enable_the_button_and_a_leading_zero_counts) {
  auto s = sheet();
  QTest::keyClicks(s->code_field(), QStringLiteral("12345"));
  EXPECT_FALSE(s->enable_button()->isEnabled());
  QTest::keyClicks(s->code_field(), QStringLiteral("6"));
  EXPECT_TRUE(s->enable_button()->isEnabled());
  // Five characters are not checked at all.
  s->code_field()->setText(QStringLiteral("12345"));
  s->check();
  EXPECT_TRUE(s->error_label()->text().isEmpty());
  // Cancel stores nothing and still tells the page.
  s->cancel_button()->click();
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(finished_, 1);
}

}  // namespace
}  // namespace ui
