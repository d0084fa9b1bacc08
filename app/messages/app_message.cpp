#include "app/messages/app_message.h"

#include <algorithm>
#include <string>

#include "base/containers/list.h"
#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"
#include "protocol/service/message_packets.h"

namespace app {
namespace {

// The UTF-8 bytes and their NUL, as lower-case hex.
base::string_t hex_text(const base::string_t& text) {
  return text.to_blob(base::string_t::utf8).to_hex();
}

// Bad hex gives the empty text, as does an empty blob.
base::string_t text_of_hex(const base::string_t& hex) {
  const base::auto_blob_t bytes = base::auto_blob_t::from_hex(hex);
  if (!bytes.is_valid() || bytes.size() == 0) return base::string_t();
  return base::string_t(bytes, base::string_t::utf8);
}

class pieces_t {
 public:
  explicit pieces_t(const base::string_t& text) {
    base::split_to_list(text, ',', true, pieces_);
    at_ = pieces_.begin();
  }
  const base::string_t& next() {
    if (at_ == pieces_.end()) throw base::exception_t("unexpected end of data");
    const base::string_t& piece = *at_;
    ++at_;
    return piece;
  }
  std::uint32_t u32() { return base::string_to_uint32(next()); }
  std::uint16_t u16() { return base::string_to_uint16(next()); }
  std::uint64_t u64() { return base::string_to_uint64(next()); }
  base::string_t hex() { return text_of_hex(next()); }
  base::string_t plain() { return unescape_record_piece(next()); }

 private:
  base::data::list_t<base::string_t> pieces_;
  base::data::list_t<base::string_t>::iterator at_;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

base::string_t escape_record_piece(const base::string_t& text) {
  std::string out;
  for (std::uint32_t i = 0; i < text.length(); ++i) {
    const auto c = static_cast<unsigned char>(text.at(i));
    if (c == 0) continue;
    if (c == '%' || c == ',' || c == ';' || c < 0x20) {
      static const char digits[] = "0123456789abcdef";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return base::string_t(base::string_t::utf8, out.data(), static_cast<std::int64_t>(out.size()));
}

base::string_t unescape_record_piece(const base::string_t& text) {
  std::string out;
  const std::uint32_t n = text.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    char c = text.at(i);
    if (c == '%' && i + 2 < n) {
      const int high = hex_digit(text.at(i + 1));
      const int low = hex_digit(text.at(i + 2));
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    }
    if (c != '\0') out += c;
  }
  return base::string_t(base::string_t::utf8, out.data(), static_cast<std::int64_t>(out.size()));
}

std::uint64_t app_message_t::refresh_at_for(std::uint32_t seconds, std::uint64_t now_us) {
  const std::uint64_t wait = seconds == 0 ? default_refresh_seconds
                                          : std::min<std::uint64_t>(seconds, max_refresh_seconds);
  return now_us + wait * 1000000u;
}

app_message_t app_message_t::from_reply(const message_packet_t& reply, std::uint64_t now_us) {
  app_message_t m;
  m.id = reply.message_id;
  m.language = reply.language;
  m.channel = reply.channel;
  m.background_color = reply.background_color;
  m.title_color = reply.title_color;
  m.text_color = reply.text_color;
  m.extra_u16 = reply.extra_u16;
  m.type = reply.type;
  m.title = reply.title;
  m.text = reply.text;
  m.image_uri = reply.image_name;
  m.image = reply.image;
  m.url = reply.url;
  m.refresh_at = refresh_at_for(reply.refresh_seconds, now_us);
  m.display_flags = reply.display_flags;
  m.report_flags = reply.report_flags;
  m.extra_u32 = reply.extra_u32;
  m.display_seconds = reply.display_seconds;
  m.extra_u16_b = reply.extra_u16_b;
  m.extra_u16_c = reply.extra_u16_c;
  m.tracking_id = reply.tracking_id;
  m.properties.parse(reply.properties, ',', '=');
  return m;
}

bool app_message_t::needs_refresh(std::uint64_t now_us) const {
  return refresh_at == pending || now_us >= refresh_at;
}

bool app_message_t::is_displayable() const {
  if (channel == settings_channel) return !text.empty();
  const bool has_image = image.is_valid() && image.size() > 0;
  switch (type) {
    case 0:
      return !title.empty() && !text.empty() && title_color != 0 && text_color != 0 &&
             background_color != 0;
    case 1:
      return has_image;
    case 2:
      return has_image && !title.empty() && !text.empty() && title_color != 0 && text_color != 0;
    default:
      return false;
  }
}

base::string_t app_message_t::to_text() const {
  base::string_t t = base::string_t::format("%u", channel);
  auto add = [&t](const base::string_t& piece) {
    t += ",";
    t += piece;
  };
  add(escape_record_piece(id));
  add(escape_record_piece(language));
  add(base::string_t::format("%u,%u", unsigned{extra_u16}, type));
  if (type == 0 || type == 2) {
    add(hex_text(title));
    add(hex_text(text));
    add(base::string_t::format("%u,%u", title_color, text_color));
    if (type == 0) add(base::string_t::format("%u", background_color));
  }
  add(hex_text(url));
  add(base::string_t::format("%llu,%llu,%llu", static_cast<unsigned long long>(refresh_at),
                             static_cast<unsigned long long>(display_flags),
                             static_cast<unsigned long long>(report_flags)));
  add(base::string_t::format("%u,%u,%u,%u", extra_u32, display_seconds, unsigned{extra_u16_b},
                             unsigned{extra_u16_c}));
  add(escape_record_piece(tracking_id));
  add(hex_text(properties.to_text()));
  return t;
}

app_message_t app_message_t::from_text(const base::string_t& text) {
  pieces_t p(text);
  app_message_t m;
  m.channel = p.u32();
  m.id = p.plain();
  m.language = p.plain();
  m.extra_u16 = p.u16();
  m.type = p.u32();
  if (m.type == 0 || m.type == 2) {
    m.title = p.hex();
    m.text = p.hex();
    m.title_color = p.u32();
    m.text_color = p.u32();
    if (m.type == 0) m.background_color = p.u32();
  }
  m.url = p.hex();
  m.refresh_at = p.u64();
  m.display_flags = p.u64();
  m.report_flags = p.u64();
  m.extra_u32 = p.u32();
  m.display_seconds = p.u32();
  m.extra_u16_b = p.u16();
  m.extra_u16_c = p.u16();
  m.tracking_id = p.plain();
  m.properties.parse(p.hex(), ',', '=');
  return m;
}

}  // namespace app
