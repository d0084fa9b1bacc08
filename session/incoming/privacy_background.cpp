#include "session/incoming/privacy_background.h"

#include "app/settings/setting_value.h"
#include "base/crypto/digest.h"
#include "base/error/exception.h"
#include "config/locations/data_locations.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "imaging/png/png_image.h"

namespace app {
namespace {

template <class T>
T setting(config::config_provider_t* provider, const char* key, T fallback) {
  return setting_or<T>(provider, key, fallback);
}

}  // namespace

privacy_background_t::privacy_background_t(config::config_provider_t* provider,
                                           picture_source_t picture, send_t send)
    : logger_("privacy_background"),
      provider_(provider),
      picture_(std::move(picture)),
      send_(std::move(send)) {}

std::uint32_t privacy_background_t::show_mode() {
  return setting<std::uint32_t>(provider_, "tq.privacy.bkgnd.show", 1);
}

void privacy_background_t::on_request(const thumbnail_packet_t& request,
                                      std::uint32_t session_flags) {
  if (request.kind != thumbnail_packet_t::kind_request || (session_flags & 0x1) == 0) return;
  logger_.info("Background picture of %ux%u asked for", request.width, request.height);
  if (request.width >= size_limit || request.height >= size_limit) {
    logger_.warning("Background picture of %ux%u is too large", request.width, request.height);
    send_(thumbnail_packet_t::status(thumbnail_packet_t::kind_refused), 3);
    return;
  }
  switch (show_mode()) {
    case 1:
      answer_picture(request);
      return;
    case 0:
      send_(thumbnail_packet_t::status(thumbnail_packet_t::kind_off), 3);
      send_(thumbnail_packet_t::status(thumbnail_packet_t::kind_refused), 3);
      return;
    default:
      send_(thumbnail_packet_t::status(thumbnail_packet_t::kind_refused), 3);
      return;
  }
}

void privacy_background_t::answer_picture(const thumbnail_packet_t& request) {
  base::auto_blob_t png;
  base::auto_blob_t digest;
  try {
    const imaging::image_t picture = picture_ ? picture_() : imaging::image_t();
    if (!picture.has_pixels() || picture.width() <= 0 || picture.height() <= 0) {
      throw base::construct_exception_t("Could not create image.");
    }
    png = imaging::encode_png(imaging::stretched(picture, static_cast<std::int32_t>(request.width),
                                                 static_cast<std::int32_t>(request.height)));
    digest = base::sha256(png);
  } catch (const base::exception_t& error) {
    logger_.error("Background picture failed: %s", error.what());
    send_(thumbnail_packet_t::status(thumbnail_packet_t::kind_refused), 3);
    return;
  }
  if (request.has_digest() && request.digest == digest) {
    logger_.info("The peer's background picture is current");
    return;
  }
  logger_.info("Sending a background picture of %u bytes", png.size());
  send_(thumbnail_packet_t::answer(png, digest), 6);
}

incoming_recording_packet_t recording_auto_start(config::config_provider_t* provider,
                                                 bool console_user_present,
                                                 const recording_folders_t& folders) {
  const bool offered = setting<bool>(provider, "tq.features.sess_record", false);
  std::uint32_t auto_start = 0;
  base::string_t folder;
  if (!console_user_present) {
    auto_start = setting<std::uint32_t>(provider, "tq.recording.auto_start.incoming.admin", 0);
    folder = folders.system ? folders.system() : data_locations::system_recordings_dir();
  } else {
    auto_start = setting<std::uint32_t>(provider, "tq.recording.auto_start.incoming", 0);
    if (setting<std::uint32_t>(provider, "tq.recording.path_cfg", 1) == 2) {
      folder = setting<base::string_t>(provider, "tq.recording.path", base::string_t());
    } else {
      folder = folders.user ? folders.user() : data_locations::recordings_dir();
    }
  }
  return incoming_recording_packet_t(offered && auto_start != 0, folder);
}

}  // namespace app
