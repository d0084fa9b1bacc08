/*
 * Turns a message record into the values a news tile draws. from_message takes the texts, the
 * picture or both according to the type, then the flags, colours and width whatever the type. A
 * picture that fails to decode makes the whole result empty, so its texts are not shown either.
 */
#include "ui/main/tiles/news_message.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "base/logging/logger.h"

namespace ui {
namespace {

constexpr std::uint32_t type_text = 0;
constexpr std::uint32_t type_picture = 1;
constexpr std::uint32_t type_both = 2;

QString text_of(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

// The size comes from the PNG header before anything is decoded. Only PNG
// is read: another format's reader may give a small header size and then
// decode a picture far larger (a GIF's screen size).
QImage decode_picture(const base::auto_blob_t& bytes, bool& failed) {
  failed = false;
  // Having no picture data is not a failure: the message is still made, with a null image.
  if (!bytes.is_valid() || bytes.size() == 0) return {};
  // The array only points at the message's bytes without copying them, which is enough because
  // decoding finishes before this function returns.
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  QImage image;
  // An invalid size or a side over 2048 skips the read; the image stays null and counts as failed.
  if (size.isValid() && size.width() <= news_message_t::max_picture_side &&
      size.height() <= news_message_t::max_picture_side) {
    image = reader.read();
  }
  if (image.width() > news_message_t::max_picture_side ||
      image.height() > news_message_t::max_picture_side)
    image = QImage();
  failed = image.isNull();
  return image;
}

}  // namespace

bool news_message_t::is_wide_channel(std::uint32_t channel) {
  return channel == 1 || (channel >= 20 && channel <= 23);
}

// For example, 0xff336699 gives red 51, green 102, blue 153 and alpha 255. Only a full zero means
// no colour: 0x00ffffff is a transparent white.
std::optional<QColor> news_message_t::colour_of(std::uint32_t argb) {
  if (argb == 0) return std::nullopt;
  return QColor(static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
                static_cast<int>(argb & 0xff), static_cast<int>(argb >> 24));
}

std::optional<news_message_t> news_message_t::from_message(const app::app_message_t& message) {
  news_message_t made;
  made.raw_ = message;
  const std::uint32_t type = message.type;
  if (type == type_text || type == type_both) {
    made.title_ = text_of(message.title);
    made.text_ = text_of(message.text);
  }
  if (type == type_picture || type == type_both) {
    bool failed = false;
    made.image_ = decode_picture(message.image, failed);
    if (failed) {
      base::logger_t("news_tiles")
          .error("The picture of the message on channel %u could not be decoded", message.channel);
      return std::nullopt;
    }
    if (!message.image_uri.empty()) made.image_uri_ = text_of(message.image_uri);
    // Set only for messages of a picture type, so a text-only message has no link even if its
    // record names one.
    if (!message.url.empty()) made.url_ = QUrl(text_of(message.url));
  }
  // The two bits are independent: flags of 3 give both a close button and closing on click.
  made.close_button_ = (message.display_flags & 2u) != 0;
  made.close_on_click_ = (message.display_flags & 1u) != 0;
  made.background_ = colour_of(message.background_color);
  made.title_colour_ = colour_of(message.title_color);
  made.text_colour_ = colour_of(message.text_color);
  made.wide_ = is_wide_channel(message.channel);
  return made;
}

}  // namespace ui
