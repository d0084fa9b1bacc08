#pragma once
// Reads QR codes back out of a picture with zbar, for the tests of the
// pictures that show them.
//
// Included by tests only.

#include <zbar.h>

#include <QImage>
#include <string>
#include <vector>

namespace ui::testing {

// The texts a reader finds in `image`.
inline std::vector<std::string> read_qr_codes(const QImage& image) {
  using namespace zbar;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  std::vector<unsigned char> pixels;
  for (int y = 0; y < grey.height(); ++y) {
    const auto* line = grey.constScanLine(y);
    pixels.insert(pixels.end(), line, line + grey.width());
  }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* frame = zbar_image_create();
  zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(frame, static_cast<unsigned>(grey.width()),
                      static_cast<unsigned>(grey.height()));
  zbar_image_set_data(frame, pixels.data(), pixels.size(), nullptr);
  std::vector<std::string> found;
  if (zbar_scan_image(scanner, frame) > 0) {
    for (const zbar_symbol_t* s = zbar_image_first_symbol(frame); s != nullptr;
         s = zbar_symbol_next(s)) {
      found.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
    }
  }
  zbar_image_destroy(frame);
  zbar_image_scanner_destroy(scanner);
  return found;
}

}  // namespace ui::testing
