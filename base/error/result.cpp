#include "base/error/result.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

#define KORVANE_RESULT_CASE(name, value, text) \
  case value:                                  \
    return text;

const char* generic_name(uint32_t code) {
  switch (code) {
    KORVANE_RESULT_CODES(KORVANE_RESULT_CASE)
    default:
      return nullptr;
  }
}

const char* tqnet_name(uint32_t code) {
  switch (code) {
    KORVANE_TQNET_CODES(KORVANE_RESULT_CASE)
    default:
      return nullptr;
  }
}

const char* desk_rt_name(uint32_t code) {
  switch (code) {
    KORVANE_DESK_RT_CODES(KORVANE_RESULT_CASE)
    default:
      return nullptr;
  }
}

#undef KORVANE_RESULT_CASE

base::string_t name_or(const char* name, const char* format, uint32_t code) {
  if (name != nullptr) return name;
  return base::string_t::format(format, code);
}

uint8_t read_code_byte(base::prot::data_reader_t& reader) {
  uint8_t byte = 0;
  reader.read_u8(byte);
  return reader.failed() ? 0 : byte;
}

}  // namespace

void result_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u8(static_cast<uint8_t>(category));
  writer.write_u32(code);
}

void result_t::read(base::prot::data_reader_t& reader) {
  uint8_t read_category = 0;
  uint32_t read_code = 0;
  reader.read_u8(read_category);
  reader.read_u32(read_code);
  if (reader.failed()) return;
  category = read_category;
  code = read_code;
}

void result_t::write_tqnet_code(base::prot::data_writer_t& writer) const {
  writer.write_u8(category == result_category_tqnet ? static_cast<uint8_t>(code) : 0);
}

void result_t::read_tqnet_code(base::prot::data_reader_t& reader) {
  *this = from_tqnet_code(read_code_byte(reader));
}

void result_t::write_desk_rt_code(base::prot::data_writer_t& writer) const {
  writer.write_u8(category == result_category_session_end ? static_cast<uint8_t>(code) : 0);
}

void result_t::read_desk_rt_code(base::prot::data_reader_t& reader) {
  *this = from_desk_rt_code(read_code_byte(reader));
}

void result_t::write_packed(base::prot::data_writer_t& writer) const {
  writer.write_u64(uint64_t{static_cast<uint32_t>(category)} << 32 | code);
}

void result_t::read_packed(base::prot::data_reader_t& reader) {
  uint64_t packed = 0;
  reader.read_u64(packed);
  if (reader.failed()) return;
  category = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
  code = static_cast<uint32_t>(packed);
}

base::string_t result_t::to_numeric_string() const {
  return base::string_t::format("%u.%u", static_cast<unsigned>(category), code);
}

base::string_t result_to_string(const result_t& result) {
  switch (result.category) {
    case result_category_generic:
      return name_or(generic_name(result.code), "result_%u", result.code);
    case result_category_tqnet:
      return name_or(tqnet_name(result.code), "tqnet_%u", result.code);
    case result_category_win32:
      return base::string_t::format("win32_%u", result.code);
    case result_category_tls:
      return base::string_t::format("ssl_%x", result.code);
    case result_category_http:
      return base::string_t::format("http_%u", result.code);
    case result_category_session_end:
      return name_or(desk_rt_name(result.code), "desk_rt_%u", result.code);
    case result_category_errno:
      return base::string_t::format("errno_%u", result.code);
    case result_category_resolver:
      return base::string_t::format("h_errno_%u", result.code);
    default:
      return "unknown";
  }
}
