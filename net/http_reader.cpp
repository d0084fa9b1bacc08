#include "net/http_reader.h"

#include <string>

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "platform/trim.h"

namespace tqnet {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("http_reader");
  return instance;
}

result_t generic(std::uint32_t code) { return result_t::from_result_code(code); }

result_t read_byte(stream_t& stream, std::uint8_t& byte) { return stream.read_all(&byte, 1, 0); }

bool ends_head(const std::string& held) {
  const std::size_t n = held.size();
  return (n >= 2 && held[n - 1] == '\n' && held[n - 2] == '\n') ||
         (n >= 3 && held[n - 1] == '\n' && held[n - 2] == '\r' && held[n - 3] == '\n');
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trim(const std::string& text) { return std::string(platform::trim_blanks(text)); }

}  // namespace

result_t http_write_text(stream_t& stream, const base::string_t& text) {
  return stream.write_all(text.c_str(), text.length(), 0);
}

result_t http_read_head(stream_t& stream, base::http_response_t& response, std::uint32_t limit) {
  std::string held;
  while (!ends_head(held)) {
    if (held.size() >= limit) {
      logger().error("response head over %u bytes", limit);
      return generic(result_limit_exceeded);
    }
    std::uint8_t byte = 0;
    const result_t result = read_byte(stream, byte);
    if (!result_is_success(result)) return result;
    held.push_back(static_cast<char>(byte));
  }
  base::byte_buffer_t buffer;
  buffer.append(held.data(), static_cast<std::uint32_t>(held.size()));
  response = base::http_response_t();
  try {
    base::http_reader_t reader;
    reader.attach(buffer);
    base::parse_response_head(reader, response);
  } catch (const base::exception_t& error) {
    logger().error("response head not parsed: %s", error.what());
    return generic(result_protocol_error);
  }
  return generic(result_success);
}

result_t http_read_body(stream_t& stream, const base::http_response_t& response,
                        base::auto_blob_t& body, std::uint32_t limit) {
  body = base::auto_blob_t();
  const base::string_t* coding = response.headers.find("transfer-encoding");
  if (coding &&
      lower(std::string(coding->c_str(), coding->length())).find("chunked") != std::string::npos)
    return http_read_chunked_body(stream, body, limit);
  const base::string_t* length_text = response.headers.find("content-length");
  if (!length_text) return generic(result_not_supported);
  const std::string text = trim(std::string(length_text->c_str(), length_text->length()));
  std::uint64_t length = 0;
  bool number = !text.empty() && text.size() <= 19;
  for (char c : text) number = number && c >= '0' && c <= '9';
  if (!number) {
    // Guessing an empty body would read the body as the next head.
    logger().error("content length is no number");
    return generic(result_protocol_error);
  }
  length = std::stoull(text);
  if (length > limit) {
    logger().error("body of %llu bytes over the limit", static_cast<unsigned long long>(length));
    return generic(result_limit_exceeded);
  }
  body = base::auto_blob_t(static_cast<std::uint32_t>(length));
  if (length == 0) return generic(result_success);
  return stream.read_all(body.data(), static_cast<std::uint32_t>(length), 0);
}

result_t http_read_chunked_body(stream_t& stream, base::auto_blob_t& body, std::uint32_t limit) {
  std::string collected;
  for (;;) {
    std::string line;
    for (;;) {
      std::uint8_t byte = 0;
      const result_t result = read_byte(stream, byte);
      if (!result_is_success(result)) return result;
      line.push_back(static_cast<char>(byte));
      if (byte == '\n') break;
      if (line.size() >= http_chunk_line_limit) return generic(result_limit_exceeded);
    }
    std::size_t end = line.find_first_of(std::string("\0\r\n;", 4));
    if (end == std::string::npos) end = line.size();
    std::uint64_t size = 0;
    std::size_t digits = 0;
    bool in_number = true;
    for (std::size_t i = 0; i < end; ++i) {
      const char c = line[i];
      if (c == ' ' || c == '\t') {
        if (digits) in_number = false;
        continue;
      }
      if (!is_hex(c) || !in_number) return generic(result_protocol_error);
      if (++digits > 8) return generic(result_protocol_error);
      size = size * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (digits == 0) return generic(result_protocol_error);
    if (collected.size() + size > limit) {
      logger().error("chunked body over %u bytes", limit);
      return generic(result_limit_exceeded);
    }
    if (size == 0) break;
    const std::size_t at = collected.size();
    collected.resize(at + size);
    result_t result = stream.read_all(collected.data() + at, static_cast<std::uint32_t>(size), 0);
    if (!result_is_success(result)) return result;
    std::uint8_t byte = 0;
    if (!result_is_success(result = read_byte(stream, byte))) return result;
    if (byte == '\r' && !result_is_success(result = read_byte(stream, byte))) return result;
    if (byte != '\n') return generic(result_protocol_error);
  }
  body = base::auto_blob_t(collected.data(), static_cast<std::uint32_t>(collected.size()));
  // The trailer: an empty line at once, or header lines up to one.
  std::string trailer;
  for (;;) {
    std::uint8_t byte = 0;
    const result_t result = read_byte(stream, byte);
    if (!result_is_success(result)) return result;
    trailer.push_back(static_cast<char>(byte));
    if (byte == '\n' && trailer.size() <= 2) break;
    if (ends_head(trailer)) break;
    if (trailer.size() > http_head_limit) return generic(result_limit_exceeded);
  }
  return generic(result_success);
}

}  // namespace tqnet
