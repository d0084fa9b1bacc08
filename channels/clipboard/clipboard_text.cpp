#include "channels/clipboard/clipboard_text.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "base/error/exception.h"
#include "base/memory/memory.h"
#include "platform/text/text_codes.h"

namespace app {

namespace {

constexpr int window_bits = 15;
constexpr int memory_level = 9;

void append_unit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// UTF-16 units to UTF-8, pairing surrogates.
std::string units_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      platform::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      platform::append_utf8(out, 0xFFFD);
    } else {
      platform::append_utf8(out, u);
    }
  }
  return out;
}

// Inflates into exactly `size` bytes; false on a broken stream or less.
bool inflate_exactly(const base::byte_buffer_t& data, std::uint8_t* out, std::uint32_t size) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<std::uint8_t*>(data.peek(data.size()));
  stream.avail_in = data.size();
  stream.next_out = out;
  stream.avail_out = size;
  const int rc = size == 0 ? Z_OK : inflate(&stream, Z_SYNC_FLUSH);
  const bool ok = (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) && stream.avail_out == 0;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

std::string utf8_to_utf16le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t length = 1;
    std::size_t need = 0;
    std::uint32_t minimum = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      need = 1, cp = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, cp = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, cp = b & 0x07, minimum = 0x10000;
    }
    if (need > 0) {
      bool valid = i + need < utf8.size();
      for (std::size_t k = 1; valid && k <= need; ++k) {
        const auto c = static_cast<unsigned char>(utf8[i + k]);
        if ((c & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (c & 0x3F);
      }
      if (valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000)) {
        length = need + 1;
      } else {
        cp = 0xFFFD;
      }
    }
    i += length;
    if (cp >= 0x10000) {
      append_unit(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      append_unit(out, cp);
    }
  }
  return out;
}

std::string utf16le_to_utf8(std::string_view utf16) {
  std::vector<std::uint16_t> units(utf16.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                          (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
  }
  return units_to_utf8(units);
}

std::optional<std::string> nonlossy_ascii_to_utf8(std::string_view text) {
  std::vector<std::uint16_t> units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return std::nullopt;
    if (c != '\\' || i + 1 == text.size()) {
      units.push_back(c);
      continue;
    }
    const std::string_view rest = text.substr(i + 1);
    if (rest[0] == '\\') {
      units.push_back('\\');
      i += 1;
    } else if (rest[0] == 'u' && rest.size() >= 5 && platform::hex_digit_value(rest[1]) >= 0 &&
               platform::hex_digit_value(rest[2]) >= 0 && platform::hex_digit_value(rest[3]) >= 0 &&
               platform::hex_digit_value(rest[4]) >= 0) {
      units.push_back(static_cast<std::uint16_t>(
          (platform::hex_digit_value(rest[1]) << 12) | (platform::hex_digit_value(rest[2]) << 8) |
          (platform::hex_digit_value(rest[3]) << 4) | platform::hex_digit_value(rest[4])));
      i += 5;
    } else if (rest.size() >= 3 && rest[0] >= '0' && rest[0] <= '3' && rest[1] >= '0' &&
               rest[1] <= '7' && rest[2] >= '0' && rest[2] <= '7') {
      units.push_back(static_cast<std::uint16_t>(((rest[0] - '0') << 6) | ((rest[1] - '0') << 3) |
                                                 (rest[2] - '0')));
      i += 3;
    } else {
      units.push_back(c);
    }
  }
  return units_to_utf8(units);
}

clipboard_text_t encode_clipboard_text(std::string_view utf8) {
  std::string bytes = utf8_to_utf16le(utf8);
  bytes.append(2, '\0');
  clipboard_text_t text;
  text.format = clipboard_text_t::format_utf16;
  text.size = static_cast<std::uint32_t>(bytes.size());
  text.compressed = true;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, memory_level,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw base::out_of_memory_exception_t();
  }
  const auto bound = static_cast<std::uint32_t>(deflateBound(&stream, bytes.size()) + 16);
  std::uint8_t* out = text.data.prepare(bound);
  stream.next_in = reinterpret_cast<std::uint8_t*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out;
  stream.avail_out = bound;
  // Written without a flush, then one sync flush; the stream is never ended.
  deflate(&stream, Z_NO_FLUSH);
  deflate(&stream, Z_SYNC_FLUSH);
  text.data.commit(bound - stream.avail_out);
  deflateEnd(&stream);
  base::secure_zero(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return text;
}

std::optional<std::string> decode_clipboard_text(const clipboard_text_t& text) {
  const bool utf16 = (text.format & clipboard_text_t::format_utf16) != 0 && text.size > 2;
  const bool eight_bit =
      !utf16 && (text.format & clipboard_text_t::format_8bit) != 0 && text.size > 1;
  if (!utf16 && !eight_bit) return std::nullopt;
  if (text.size > clipboard_max_text_size) return std::nullopt;
  const std::uint64_t room =
      text.compressed ? std::uint64_t{text.data.size()} * deflate_max_ratio : text.data.size();
  if (text.size > room) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size);
  bool ok = true;
  if (text.compressed) {
    ok = inflate_exactly(text.data, bytes.data(), text.size);
  } else {
    std::memcpy(bytes.data(), text.data.peek(text.size), text.size);
  }
  std::optional<std::string> result;
  if (ok) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()),
                                text.size - (utf16 ? 2 : 1));
    result =
        utf16 ? std::optional<std::string>(utf16le_to_utf8(view)) : nonlossy_ascii_to_utf8(view);
  }
  base::secure_zero(bytes.data(), text.size);
  return result;
}

}  // namespace app
