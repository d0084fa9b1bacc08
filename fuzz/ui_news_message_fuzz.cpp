// In-app messages as news tiles take them: whatever the picture bytes and
// the message's type, flags and link, the tile gets no picture larger than
// it decodes, and a link it would open is https.
//
// Input: one byte of type, one of display flags, one link length byte,
// that many bytes of link, then the picture's bytes.

#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "ui/main/link_button.h"
#include "ui/main/tiles/news_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  app::app_message_t message;
  message.type = data[0] % 4;
  message.display_flags = data[1];
  message.channel = data[1];
  const std::size_t link = data[2];
  if (size < 3 + link) return 0;
  message.url = base::string_t(std::string(reinterpret_cast<const char*>(data + 3), link).c_str());
  const std::size_t rest = size - 3 - link;
  if (rest > 0)
    message.image = base::auto_blob_t(data + 3 + link, static_cast<std::uint32_t>(rest));
  const auto news = ui::news_message_t::from_message(message);
  if (!news) return 0;
  FUZZ_CHECK(news->image().width() <= ui::news_message_t::max_picture_side);
  FUZZ_CHECK(news->image().height() <= ui::news_message_t::max_picture_side);
  if (ui::is_web_link(news->url())) FUZZ_CHECK(news->url().scheme() == QLatin1String("https"));
  FUZZ_CHECK(news->is_wide() == ui::news_message_t::is_wide_channel(message.channel));
  return 0;
}
