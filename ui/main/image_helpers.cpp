#include "ui/main/image_helpers.h"

#include <qrencode.h>

#include <QLinearGradient>
#include <QPainter>
#include <memory>
#include <regex>
#include <string>

#include "app/colours/client_id_colour.h"

namespace ui {

namespace {

bool fits(QSize size) {
  return size.width() > 0 && size.height() > 0 && size.width() <= max_picture_side &&
         size.height() <= max_picture_side;
}

QImage blank(QSize size) {
  if (!fits(size)) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

QImage resized_image(const QImage& source, QSize size) {
  if (source.isNull() || !fits(size)) return {};
  return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage image_with_inset(const QImage& source, int inset) {
  if (source.isNull() || inset < 0) return {};
  QImage out = blank(source.size() + QSize(2 * inset, 2 * inset));
  if (out.isNull()) return {};
  QPainter p(&out);
  p.drawImage(QPoint(inset, inset), source);
  return out;
}

QImage tinted_image(const QImage& source, const QColor& colour) {
  if (source.isNull()) return {};
  QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(out.rect(), colour);
  return out;
}

QImage swatch_image(const QColor& colour, QSize size) {
  QImage out = blank(size);
  if (out.isNull()) return {};
  out.fill(colour);
  return out;
}

QColor client_colour(std::uint32_t client_id, bool bright) {
  const base::color_t c = app::client_id_colour(client_id, bright, false);
  return QColor(c.r, c.g, c.b, c.a);
}

QImage link_file_icon(std::uint32_t client_id, const QImage& thumbnail) {
  QImage out = blank({256, 256});
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  // 135 degrees counted with y up: from the bottom right to the top left.
  QLinearGradient gradient(256, 256, 0, 0);
  gradient.setColorAt(0, client_colour(client_id, false));
  gradient.setColorAt(1, client_colour(client_id, true));
  p.fillRect(out.rect(), gradient);
  if (!thumbnail.isNull()) {
    const QImage fitted = thumbnail.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPoint((256 - fitted.width()) / 2, 0), fitted);
  } else {
    // The placeholder: a screen.
    p.setPen(QPen(Qt::white, 8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(32 + 16, 32 + 32, 192 - 32, 192 - 80), 10, 10);
    p.drawLine(96, 208, 160, 208);
  }
  // The logo: a white ring.
  p.setPen(QPen(Qt::white, 6));
  p.drawEllipse(QRect(184 + 8, 256 - 4 - 64 + 8, 48, 48));
  return out;
}

QImage overlay_image(const QImage& overlay, const QImage& base, const QRect& rect, bool dark) {
  if (base.isNull() || !fits(base.size())) return {};
  QImage under = base.convertToFormat(QImage::Format_ARGB32);
  if (under.isNull()) return {};
  if (dark) under.invertPixels(QImage::InvertRgb);
  QImage out = blank(base.size());
  if (out.isNull()) return {};
  QPainter p(&out);
  p.drawImage(QPoint(0, 0), under);
  if (!overlay.isNull()) p.drawImage(rect, overlay);
  return out;
}

QImage qr_code_image(std::string_view text) {
  const std::string data(text);
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return {};
  const int modules = code->width;
  // A quiet zone of four modules around the code, as readers expect.
  const int side = modules + 8;
  QImage small(side, side, QImage::Format_RGB32);
  small.fill(Qt::white);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (code->data[y * modules + x] & 1) small.setPixel(x + 4, y + 4, qRgb(0, 0, 0));
    }
  }
  return small.scaled(512, 512, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool valid_email(std::string_view text) {
  // The standard's longest address; the library's matcher recurses per
  // character, so a long paste would exhaust the stack.
  if (text.size() > max_email_length) return false;
  static const std::regex pattern(R"(.+@.+\.[A-Za-z]{2}[A-Za-z]*)");
  return std::regex_match(text.begin(), text.end(), pattern);
}

}  // namespace ui
