#include "ui/widgets/client_config.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <cstdint>
#include <memory>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "config/builtin/builtin_defaults.h"
#include "config/builtin/custom_build.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace {

using ui::client_config_t;
using ui::client_feature_t;

// The program's built-in defaults under a user.conf of the test's own, as
// the frontend reads them.
struct real_store_t {
  real_store_t() {
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(defaults.resource()));
    provider.add_layer(config::config_location_user,
                       std::make_unique<config::config_file_layer_t>(user_conf().c_str(), false));
  }
  std::string user_conf() const { return dir.path() + "/user.conf"; }

  base::test::temp_dir_t dir;
  config::builtin_text_t defaults = config::config_builtin_defaults();
  config::config_provider_t provider;
};

std::string png_bytes() {
  QImage image(6, 4, QImage::Format_ARGB32);
  image.fill(QColor(19, 68, 156));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data.toStdString();
}

TEST(client_config, the_built_in_defaults_allow_every_feature_and_give_no_logo) {
  real_store_t store;
  client_config_t config(&store.provider, {});
  for (std::size_t i = 0; i < ui::client_feature_count; ++i)
    EXPECT_TRUE(config.allows(static_cast<client_feature_t>(i)))
        << ui::client_feature_key(static_cast<client_feature_t>(i));
  EXPECT_FALSE(config.has_custom_logo());
  EXPECT_FALSE(config.shows_powered_by());
  EXPECT_TRUE(config.custom_logo().isNull());
}

TEST(client_config, a_higher_layer_switches_off_and_an_unreadable_value_is_off) {
  real_store_t store;
  struct case_t {
    client_feature_t feature;
    const char* value;
  } const cases[] = {
      {client_feature_t::vpn, "0"},
      {client_feature_t::wol, "f"},
      {client_feature_t::outgoing_connections, "false"},
      {client_feature_t::motd, "yes"},  // no bool: off
      {client_feature_t::settings_audio, ""},
  };
  for (const case_t& c : cases)
    ASSERT_TRUE(store.provider.set(config::config_location_user, ui::client_feature_key(c.feature),
                                   c.value));
  client_config_t config(&store.provider, {});
  for (const case_t& c : cases)
    EXPECT_FALSE(config.allows(c.feature)) << ui::client_feature_key(c.feature) << "=" << c.value;
  EXPECT_TRUE(config.allows(client_feature_t::incoming_connections));
  EXPECT_TRUE(config.allows(client_feature_t::update_status_tile));
}

TEST(client_config, a_missing_key_or_no_store_is_off) {
  config::config_provider_t empty;
  empty.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  ASSERT_TRUE(empty.set(config::config_location_user, "tq.features.accept", "1"));
  client_config_t config(&empty, {});
  EXPECT_TRUE(config.allows(client_feature_t::incoming_connections));
  EXPECT_FALSE(config.allows(client_feature_t::file_manager));
  client_config_t none(nullptr, {});
  EXPECT_FALSE(none.allows(client_feature_t::incoming_connections));
}

TEST(client_config, a_reload_reads_the_switches_again_but_keeps_the_logo) {
  real_store_t store;
  client_config_t config(&store.provider, png_bytes());
  ASSERT_TRUE(config.allows(client_feature_t::file_manager));
  ASSERT_TRUE(store.provider.set(config::config_location_user, "tq.features.file_manager", "0"));
  EXPECT_TRUE(config.allows(client_feature_t::file_manager));  // asked before the change
  config.reload();
  EXPECT_FALSE(config.allows(client_feature_t::file_manager));
  EXPECT_TRUE(config.has_custom_logo());
}

TEST(client_config, a_png_logo_shows_and_garbage_or_nothing_does_not) {
  real_store_t store;
  client_config_t with_logo(&store.provider, png_bytes());
  EXPECT_TRUE(with_logo.has_custom_logo());
  EXPECT_TRUE(with_logo.shows_powered_by());
  EXPECT_EQ(with_logo.custom_logo().size(), QSize(6, 4));
  EXPECT_EQ(with_logo.custom_logo().pixelColor(2, 2), QColor(19, 68, 156));

  std::string truncated = png_bytes();
  truncated.resize(truncated.size() / 2);
  for (const std::string& bad : {std::string("not an image at all"), truncated, std::string()}) {
    client_config_t config(&store.provider, bad);
    EXPECT_FALSE(config.has_custom_logo());
    EXPECT_FALSE(config.shows_powered_by());
    EXPECT_TRUE(config.custom_logo().isNull());
  }
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

TEST(client_config, the_logo_comes_from_the_custom_build_block) {
  const std::string logo = png_bytes();
  std::string block;
  put_u32(block, 0);  // format
  put_u32(block, 1);  // sections
  put_u32(block, 11);
  block += "custom_logo";
  put_u32(block, static_cast<std::uint32_t>(logo.size()));
  block += logo;
  app::load_custom_build(block.data(), block.size());
  real_store_t store;
  client_config_t config(&store.provider);
  app::load_custom_build(nullptr, 0);
  EXPECT_TRUE(config.has_custom_logo());
  client_config_t standard(&store.provider);
  EXPECT_FALSE(standard.has_custom_logo());
}

}  // namespace
