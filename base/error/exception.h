#pragma once
// The core's exception family. Each class composes its message once, at
// construction; catch handlers log what() and turn the failure into a result.

#include <cstdint>
#include <exception>

#include "base/error/io_result.h"
#include "base/strings/string.h"

namespace base {

class exception_t : public std::exception {
 public:
  // "An unknown error occurred."
  exception_t();
  explicit exception_t(const string_t& message);
  ~exception_t() override;

  const char* what() const noexcept override { return message_.c_str(); }
  const string_t& message() const noexcept { return message_; }

 private:
  string_t message_;
};

class invalid_argument_exception_t : public exception_t {
 public:
  // "An invalid argument was passed to a function."
  invalid_argument_exception_t();
  explicit invalid_argument_exception_t(const string_t& parameter);
  invalid_argument_exception_t(const string_t& parameter, uint32_t value);
  invalid_argument_exception_t(const string_t& parameter, const string_t& value);
};

class invalid_state_exception_t : public exception_t {
 public:
  invalid_state_exception_t();
  explicit invalid_state_exception_t(const string_t& message);
};

class out_of_memory_exception_t : public exception_t {
 public:
  out_of_memory_exception_t();
};

class construct_exception_t : public exception_t {
 public:
  explicit construct_exception_t(const string_t& message);
  // "<logger name>: <message>"
  construct_exception_t(const string_t& logger_name, const string_t& message);
};

class file_io_exception_t : public exception_t {
 public:
  // "File I/O error: <path> (<code name>)"
  file_io_exception_t(const string_t& path, io_result_t io_result);
  // "File error: <code name>"
  explicit file_io_exception_t(io_result_t io_result);

  io_result_t io_result() const { return io_result_; }

 private:
  io_result_t io_result_;
};

class unix_exception_t : public exception_t {
 public:
  // "<context> (<errno>)", or "syscall failed (<errno>)" without a context.
  explicit unix_exception_t(int error_number, const string_t& context = string_t());
};

class strconv_exception_t : public exception_t {
 public:
  strconv_exception_t(const string_t& text, const string_t& type_name);
};

class http_parse_exception_t : public exception_t {
 public:
  explicit http_parse_exception_t(const string_t& message);
};

class key_not_found_exception_t : public exception_t {
 public:
  explicit key_not_found_exception_t(int32_t key);
};

class duplicate_key_exception_t : public exception_t {
 public:
  explicit duplicate_key_exception_t(const string_t& key);
};

class bad_optional_access_t : public exception_t {
 public:
  bad_optional_access_t();
};

namespace prot {

class data_stream_exception_t : public exception_t {
 public:
  data_stream_exception_t() = default;
  explicit data_stream_exception_t(const string_t& message) : exception_t(message) {}
};

class invalid_revision_t : public exception_t {
 public:
  invalid_revision_t();
  // The revision the packet class reads and the one found in the stream.
  invalid_revision_t(std::uint8_t expected, std::uint8_t read) : invalid_revision_t() {
    expected_ = expected;
    read_ = read;
  }
  // The same with a message naming what was read.
  invalid_revision_t(const string_t& message, std::uint8_t expected, std::uint8_t read)
      : exception_t(message), expected_(expected), read_(read) {}
  std::uint8_t expected() const { return expected_; }
  std::uint8_t read() const { return read_; }

 private:
  std::uint8_t expected_ = 0;
  std::uint8_t read_ = 0;
};

}  // namespace prot
}  // namespace base
