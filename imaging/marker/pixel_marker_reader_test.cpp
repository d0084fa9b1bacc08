/*
 * Paints markers into small canvases and checks which texts the reader brings back, and in what
 * order. Most tests go through read_all(), which drives a reader from first() through next() until
 * nothing is left. The canvas writes kind 0 texts itself, while encode() builds the payloads of
 * kinds 1 and 2 as the inverse of the reader's decoding. Marker rows are chosen against the scan,
 * which looks at rows 0, 8, 16 and so on.
 */
#include "imaging/marker/pixel_marker_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/marker/marker_test_util.h"

namespace imaging {
namespace {

std::vector<std::string> read_all(const marker_image_t& image) {
  pixel_marker_reader_t reader;
  reader.reset();
  reader.set_image(&image);
  std::vector<std::string> texts;
  marker_scan_t& scan = reader.first();
  // The bound of 100 ends the loop should a scan keep reporting texts; the text is copied out
  // before next() clears it.
  for (int i = 0; i < 100 && scan.has_text(); ++i) {
    texts.push_back(scan.text()->text);
    EXPECT_EQ(scan.text()->index, i);
    scan.next();
  }
  EXPECT_FALSE(scan.has_text());
  EXPECT_EQ(scan.text(), nullptr);
  return texts;
}

TEST(PixelMarker, CrcIsAugCcitt) {
  // The digits 1 to 9 are the customary check input for CRC variants, so this ties the function to
  // a known value instead of to the canvas, which uses the same function.
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16_aug_ccitt(check, 9), 0xE5CC);
}

TEST(PixelMarker, TheWorkedPayloadDecodes) {
  test::marker_canvas_t canvas(64, 40, 1);
  const std::uint8_t plain[] = {72, 69};
  const std::uint16_t crc = crc16_aug_ccitt(plain, 2);
  // 72 and 69 less 32 are 40 and 37; the CRC is taken over the plain bytes and stored without the
  // 32 removed.
  canvas.paint(10, 13, 0,
               {40, 37, static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)},
               4);
  // The anchor is met in row 16, three rows below the marker's top.
  EXPECT_EQ(read_all(canvas.image()), std::vector<std::string>{"HE"});
}

TEST(PixelMarker, FormatsAndOrder) {
  struct case_t {
    std::int32_t format;
    bool readable;
  };
  for (const case_t c : {case_t{1, true}, case_t{2, true}, case_t{3, true}}) {
    test::marker_canvas_t canvas(200, 80, c.format);
    // The marker covers rows 9 to 16 and is met in its last row, 16; the second one is met in its
    // top row, 40. Texts come back in scan order, top to bottom.
    canvas.paint_text(20, 9, "first marker", 3);
    canvas.paint_text(120, 40, "second", 5);
    EXPECT_EQ(read_all(canvas.image()), (std::vector<std::string>{"first marker", "second"}))
        << c.format;
  }
  test::marker_canvas_t canvas(200, 80, 1);
  canvas.paint_text(20, 9, "hidden");
  for (const std::int32_t format : {4, 5, 0, 9}) {
    marker_image_t image = canvas.image();
    // The pixels still hold a good marker, so the format code alone has to stop the reader.
    image.format = format;
    EXPECT_TRUE(read_all(image).empty()) << format;
  }
}

// Payload bytes of kinds 1 and 2 for a text, against the base colour the
// reader takes from the marker's first pixel as stored in memory.
std::vector<std::uint8_t> encode(int kind, const std::string& text, const std::uint8_t* first) {
  std::vector<std::uint8_t> d(text.begin(), text.end());
  const std::uint16_t crc = crc16_aug_ccitt(d.data(), d.size());
  d.push_back(static_cast<std::uint8_t>(crc >> 8));
  d.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  int c[3];
  for (int k = 0; k < 3; ++k) {
    const int v = first[k];
    c[k] = kind == 1 ? (v > 208  ? 161
                        : v < 48 ? 0
                                 : v - 47)
                     : (v >= 248 ? 239
                        : v <= 8 ? 0
                                 : v - 8);
  }
  std::vector<std::uint8_t> p;
  // The index is taken before the byte is appended, so it is the byte's own position, mirroring
  // the reader's c[2 - j % 3]. In format 1 the first red base for kind 1 is 100 - 47 = 53, and 'K'
  // (75 - 32 = 43) is stored as 96.
  auto put = [&](int value) {
    p.push_back(static_cast<std::uint8_t>(value + c[2 - p.size() % 3]));
  };
  const std::size_t n = d.size();
  for (std::size_t j = 0; j < n; ++j) {
    const int v = j < n - 2 ? d[j] - 32 : d[j];
    if (kind == 1 && j >= n - 2) {
      put(v / 94), put(v % 94);
    } else if (kind == 1) {
      put(v);
    } else {
      put(v >> 4), put(v & 15);
    }
  }
  return p;
}

TEST(PixelMarker, KindsOneAndTwoSubtractTheBaseColourByBytePosition) {
  for (const int kind : {1, 2}) {
    for (const std::int32_t format : {1, 2, 3}) {
      test::marker_canvas_t canvas(160, 40, format);
      canvas.paint(20, 9, kind, {0, 0, 0, 0}, 4);  // lays down the first pixel's colour
      // Encoding needs the base colour, hence the two paints: the first pixel's colour does not
      // depend on the payload, so the second paint leaves it as it was.
      const std::size_t first = (9 * 160 + 20) * (format == 3 ? 3 : 4);
      const auto payload = encode(kind, "Kind text", canvas.bytes().data() + first);
      canvas.paint(20, 9, kind, payload, 4);
      EXPECT_EQ(read_all(canvas.image()), std::vector<std::string>{"Kind text"})
          << kind << " " << format;
    }
  }
}

TEST(PixelMarker, BottomUpBuffersAreReadFromTheirLastRow) {
  test::marker_canvas_t canvas(100, 40, 1);
  canvas.paint_text(30, 17, "upside");
  // The same rows stored in reverse order.
  std::vector<std::uint8_t> reversed(canvas.bytes().size());
  const std::size_t line = 400;
  for (std::size_t y = 0; y < 40; ++y) {
    std::copy_n(canvas.bytes().begin() + y * line, line, reversed.begin() + (39 - y) * line);
  }
  // The data pointer stays at the lowest address even though the stride is negative; the reader
  // finds the top row itself.
  const marker_image_t image{reversed.data(), 100, 40, -400, 1};
  EXPECT_EQ(read_all(image), std::vector<std::string>{"upside"});
}

TEST(PixelMarker, BrokenMarkersAreSkipped) {
  struct case_t {
    const char* what;
    std::int32_t y0;
    int corrupt;  // 0 none, 1 CRC, 2 size 0, 3 cut by the image edge
  };
  // At y0 0 the marker ends in row 7, so it is met in row 0 alone, where anchors are refused.
  for (const case_t c : {case_t{"first rows", 0, 0}, case_t{"crc", 9, 1}, case_t{"size 0", 9, 2},
                         case_t{"edge", 22, 3}}) {
    test::marker_canvas_t canvas(120, 40, 1);
    if (c.corrupt == 2) {
      canvas.paint(10, c.y0, 0, {}, 4);
    } else {
      // One pixel a row makes 32 payload bytes fill 11 rows, 22 to 32. With 30 rows left the
      // header still reads, but the ninth payload pixel, in row 30, does not.
      canvas.paint_text(10, c.y0, "a text of thirty characters...", c.corrupt == 3 ? 1 : 4);
    }
    // Column 13 is the first payload pixel and offset 2 its red byte, so one text bit changes and
    // the CRC no longer fits.
    if (c.corrupt == 1) canvas.bytes()[(c.y0 * 120 + 13) * 4 + 2] ^= 1;
    // In the edge case a marker at row 24 would have its seventh row at 30, off the shortened
    // image, so this one sits higher.
    canvas.paint_text(60, c.corrupt == 3 ? 9 : 24, "ok");  // the scan goes on past broken ones
    marker_image_t image = canvas.image();
    if (c.corrupt == 3) image.height = 30;  // the first payload runs past the buffer
    EXPECT_EQ(read_all(image), std::vector<std::string>{"ok"}) << c.what;
  }
}

TEST(PixelMarker, ImagesThatCannotHoldTheirRowsGiveNothing) {
  test::marker_canvas_t canvas(100, 40, 1);
  canvas.paint_text(30, 17, "text");
  // A row of 100 four-byte pixels needs 400 bytes, so a stride of 100 either way is too short.
  for (const std::int32_t stride : {0, 100, -100}) {
    marker_image_t image = canvas.image();
    image.stride = stride;
    EXPECT_TRUE(read_all(image).empty()) << stride;
  }
  pixel_marker_reader_t reader;
  EXPECT_FALSE(reader.first().has_text());
}

}  // namespace
}  // namespace imaging
