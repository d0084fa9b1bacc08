#pragma once
// One in-app message as a news tile shows it: texts, picture, colours and
// link taken from the message system's record, which the tile keeps to
// report clicks and closes with. Links open only as https; the picture is
// decoded only when its PNG header names a size the tiles can take.

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

#include "app/messages/app_message.h"

namespace ui {

class news_message_t {
 public:
  // The largest picture side a news tile decodes.
  static constexpr int max_picture_side = 2048;

  // Empty (and the fault logged) when the message carries a picture that
  // cannot be decoded or is too large.
  static std::optional<news_message_t> from_message(const app::app_message_t& message);

  // Channels 1 and 20 to 23 are wide; every other one narrow.
  static bool is_wide_channel(std::uint32_t channel);
  // 0xAARRGGBB; 0 is no colour.
  static std::optional<QColor> colour_of(std::uint32_t argb);

  bool is_wide() const { return wide_; }
  bool close_on_click() const { return close_on_click_; }
  bool shows_close_button() const { return close_button_; }
  std::uint32_t type() const { return raw_.type; }
  std::uint32_t channel() const { return raw_.channel; }
  const QString& title() const { return title_; }
  const QString& text() const { return text_; }
  const QImage& image() const { return image_; }
  const std::optional<QColor>& background_colour() const { return background_; }
  const std::optional<QColor>& title_colour() const { return title_colour_; }
  const std::optional<QColor>& text_colour() const { return text_colour_; }
  const QString& image_uri() const { return image_uri_; }
  // The message's link; what opens is only an https one (is_web_link).
  const QUrl& url() const { return url_; }
  const app::app_message_t& raw() const { return raw_; }

 private:
  news_message_t() = default;

  app::app_message_t raw_;
  bool wide_ = false;
  bool close_on_click_ = false;
  bool close_button_ = false;
  QString title_;
  QString text_;
  QImage image_;
  std::optional<QColor> background_;
  std::optional<QColor> title_colour_;
  std::optional<QColor> text_colour_;
  QString image_uri_;
  QUrl url_;
};

}  // namespace ui
