#include "base/logging/log_line.h"

#include <cstdio>
#include <cstring>

#include "base/logging/log_settings.h"
#include "base/strings/string.h"
#include "platform/thread_name.h"

namespace base {

namespace {

// Builds the line the way snprintf with the layout's format would, without
// parsing a format per line: "%7s %04i-%02i-%02i %02i:%02i:%02i.%03i %10s
// %6s %6u %6llu %4s %32s - %s\n". Text past the buffer is cut; the length
// is that of the untruncated line, as snprintf gives it.
class line_builder_t {
 public:
  explicit line_builder_t(char* out) : out_(out) {}

  void text(const char* s) {
    for (; *s != '\0'; ++s) put(*s);
  }
  // Right-aligned in `width` blanks.
  void padded(const char* s, std::size_t width) {
    const std::size_t length = std::strlen(s);
    for (std::size_t i = length; i < width; ++i) put(' ');
    for (std::size_t i = 0; i < length; ++i) put(s[i]);
  }
  // Right-aligned in `width`, filled with `fill` ('0' or ' ').
  void number(unsigned long long value, std::size_t width, char fill) {
    char digits[24];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (std::size_t i = count; i < width; ++i) put(fill);
    while (count > 0) put(digits[--count]);
  }
  void put(char c) {
    if (length_ < log_line_size - 1) out_[length_] = c;
    ++length_;
  }
  std::size_t finish() {
    out_[length_ < log_line_size - 1 ? length_ : log_line_size - 1] = '\0';
    return length_;
  }

 private:
  char* out_;
  std::size_t length_ = 0;
};

}  // namespace

std::size_t format_log_line(char* out, const log_line_fields_t& f) {
  // The time stamp: each field zero-filled to its width, then its separator.
  const struct {
    int value;
    std::size_t width;
    char separator;
  } stamp[] = {{f.year, 4, '-'},   {f.month, 2, '-'},  {f.day, 2, ' '},        {f.hour, 2, ':'},
               {f.minute, 2, ':'}, {f.second, 2, '.'}, {f.millisecond, 3, ' '}};
  for (const auto& field : stamp) {
    if (field.value < 0) {
      // Never from a real clock; the general formatter knows the sign rules.
      out[0] = '\0';
      return 0;
    }
  }
  line_builder_t line(out);
  line.padded(log_level_name(f.level), 7);
  line.put(' ');
  for (const auto& field : stamp) {
    line.number(static_cast<unsigned>(field.value), field.width, '0');
    line.put(field.separator);
  }
  line.padded(f.role ? f.role : "", 10);
  line.put(' ');
  line.padded(f.thread_name ? f.thread_name : "", 6);
  line.put(' ');
  line.number(f.process_id, 6, ' ');
  line.put(' ');
  line.number(f.thread_id, 6, ' ');
  line.put(' ');
  if (f.fiber_id != 0) {
    line.number(f.fiber_id, 4, ' ');
  } else {
    line.padded("", 4);
  }
  line.put(' ');
  line.padded(f.logger_name ? f.logger_name : "", 32);
  line.text(" - ");
  line.text(f.message ? f.message : "");
  line.put('\n');
  const std::size_t length = line.finish();
  return length < log_line_size ? length : log_line_size - 1;
}

void format_log_message(char* out, const char* format, va_list args) {
  char cut[log_message_size];
  std::size_t length = format ? std::strlen(format) : 0;
  if (length > log_message_size - 1) length = log_message_size - 1;
  if (length > 0) std::memcpy(cut, format, length);
  cut[length] = '\0';
  string_t::rewrite_percent_S(cut);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (std::vsnprintf(out, log_message_size, cut, args) < 0) out[0] = '\0';
#pragma GCC diagnostic pop
}

void report_explode_on_stderr(const char* logger_name, const char* format, va_list args) {
  char message[log_message_size];
  format_log_message(message, format, args);
  std::fprintf(stderr, "explode %s - %s\n", logger_name ? logger_name : "", message);
}

const char* log_thread_name(const char* system_name) {
  if (system_name == nullptr) return "";
  if (std::strcmp(system_name, platform::default_main_thread_name()) == 0) return "main";
  return system_name;
}

}  // namespace base
