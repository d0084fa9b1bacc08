#include "app/colours/client_id_colour.h"

namespace app {

base::color_t client_id_colour(uint32_t client_id, bool bright, bool dimmed) {
  if (client_id <= 99998) return base::color_t(144, 144, 144, 255);

  constexpr float saturation = 0.6f;
  const double scale = bright ? 1.0 : static_cast<double>(0.6f);
  const float value = static_cast<float>((1.0 + (dimmed ? 1.0 : 0.0) * -0.3) * scale);

  const uint32_t spread = client_id % 999999999u;
  const float hue = (static_cast<float>(spread) / -1000000000.0f + 1.0f) * 240.0f;
  const float position = hue >= 360.0f ? 0.0f : hue / 60.0f;
  const int sector = static_cast<int>(position);
  const float fraction = position - static_cast<float>(sector);

  const float low = (1.0f - saturation) * value;
  const float falling = (1.0f - saturation * fraction) * value;
  const float rising = (1.0f - saturation * (1.0f - fraction)) * value;

  // Which level each channel takes, by sector (5 and above share the last row).
  enum : uint8_t { v, fall, rise, lo };
  static constexpr uint8_t channels_by_sector[6][3] = {
      {v, rise, lo}, {fall, v, lo}, {lo, v, rise}, {lo, fall, v}, {rise, lo, v}, {v, lo, fall},
  };
  const float levels[4] = {value, falling, rising, low};
  const uint8_t* pick = channels_by_sector[sector < 5 ? sector : 5];
  // Truncated toward zero, then the low byte.
  const auto channel = [](float level, float range) {
    return static_cast<uint8_t>(static_cast<int>(level * range));
  };
  return base::color_t(channel(levels[pick[0]], 235.0f), channel(levels[pick[1]], 155.0f),
                       channel(levels[pick[2]], 235.0f), 255);
}

}  // namespace app
