#pragma once
// Picture helpers the tiles, the address book and the dialogs share:
// resizing, a transparent margin, tinting a shape, a colour swatch, the
// icon of a peer's link file, a picture laid over another with the dark
// appearance's inversion, QR codes, and the plausibility check of an
// e-mail address.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ui {

// Larger pictures than this are refused before anything is allocated.
inline constexpr int max_picture_side = 16384;

// Null when `source` is null or `size` empty or too large.
QImage resized_image(const QImage& source, QSize size);
// `source` with a transparent margin of `inset` on every side.
QImage image_with_inset(const QImage& source, int inset);
// `source`'s shape (its alpha) filled with `colour`.
QImage tinted_image(const QImage& source, const QColor& colour);
QImage swatch_image(const QColor& colour, QSize size);
// The 256 x 256 icon of a peer's link file: the peer's gradient, the
// thumbnail (or a placeholder inset by 32) and the logo at 184, 4.
QImage link_file_icon(std::uint32_t client_id, const QImage& thumbnail);
// `base` with `overlay` drawn into `rect`; with `dark` the base is drawn
// inverted (its colours, not its alpha). Null when `base` is null or
// larger than max_picture_side on a side.
QImage overlay_image(const QImage& overlay, const QImage& base, const QRect& rect, bool dark);
// A 512 x 512 picture of the QR code of `text` (UTF-8, correction level
// M), drawn without smoothing; null when the text cannot be encoded.
QImage qr_code_image(std::string_view text);
// Something, "@", something, "." and at least two letters at the end;
// never longer than max_email_length.
inline constexpr std::size_t max_email_length = 254;
bool valid_email(std::string_view text);

// The two ends of a peer's gradient.
QColor client_colour(std::uint32_t client_id, bool bright);

}  // namespace ui
