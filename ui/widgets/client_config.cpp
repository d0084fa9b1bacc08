#include "ui/widgets/client_config.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "config/builtin/custom_build.h"
#include "config/store/config_item.h"

namespace ui {

namespace {

// In the order of client_feature_t.
constexpr std::array<const char*, client_feature_count> feature_keys = {
    "tq.features.accept",
    "tq.features.connect",
    "tq.features.sess_record",
    "tq.features.sess_playback",
    "tq.features.vpn",
    "tq.features.wol",
    "tq.features.file_manager",
    "tq.features.tcp_tun",
    "tq.features.address_book",
    "tq.features.user_account",
    "tq.features.motd",
    "tq.features.screen_frame",
    "tq.features.session_queue",
    "tq.features.install",
    "tq.ui.cfg_enabled",
    "tq.ui.cfg_enable_security",
    "tq.ui.cfg_enable_video",
    "tq.ui.cfg_enable_audio",
    "tq.ui.cfg_enable_interface",
    "tq.ui.cfg_enable_access",
    "tq.ui.cfg_enable_privacy",
    "tq.ui.cfg_enable_identity",
    "tq.ui.cfg_enable_connection",
    "tq.ui.cfg_enable_recording",
    "tq.ui.cfg_enable_wol",
    "tq.ui.cfg_enable_vpn",
    "tq.ui.show_tile.korvane_status",
};

std::string_view embedded_logo() {
  const app::custom_section_t* section = app::custom_settings_block::find("custom_logo");
  return section == nullptr ? std::string_view() : section->text();
}

}  // namespace

const char* client_feature_key(client_feature_t feature) {
  const auto index = static_cast<std::size_t>(feature);
  return index < feature_keys.size() ? feature_keys[index] : "";
}

QImage read_logo_image(std::string_view bytes) {
  if (bytes.empty()) return {};
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  return reader.read();
}

client_config_t::client_config_t(config::config_provider_t* provider)
    : client_config_t(provider, embedded_logo()) {}

client_config_t::client_config_t(config::config_provider_t* provider, std::string_view logo_bytes)
    : provider_(provider) {
  reload();
  logo_ = read_logo_image(logo_bytes);
}

void client_config_t::reload() {
  for (std::size_t i = 0; i < client_feature_count; ++i)
    switches_[i] =
        provider_ != nullptr && config::read_bool_setting(provider_, feature_keys[i], false);
}

}  // namespace ui
