#pragma once
// The pictures of the toolbar's channel segments: a screen with its number
// for a monitor (1 to 3, "n" from the fourth on), a folder for the file
// manager and a shield for the VPN, each plain and in its selected form.
// Drawn rather than loaded, as the strip's are.

#include <QIcon>
#include <QString>
#include <cstdint>

namespace ui {

// The picture's name, "screen_1" or "screen_selected_n", "ft_folder_empty"
// or "ft_folder", "i_vpn_unselected" or "i_vpn_small".
QString channel_image_name(std::int32_t id, bool selected);

// The plain picture as the icon's off state, the selected one as its on
// state: a checked segment shows the selected form.
QIcon channel_icon(std::int32_t id);

// The side of a segment's picture in pixels.
inline constexpr int channel_image_side = 20;

}  // namespace ui
