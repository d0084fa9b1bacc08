#include "base/error/exception.h"

namespace base {
namespace {

string_t invalid_argument_message(const string_t& parameter, const string_t& value) {
  if (parameter.empty()) return "An invalid argument was passed to a function.";
  if (value.empty())
    return string_t::format("An invalid argument was passed as parameter \"%s\".",
                            parameter.c_str());
  return string_t::format("The invalid value \"%s\" was passed as parameter \"%s\".", value.c_str(),
                          parameter.c_str());
}

}  // namespace

exception_t::exception_t() : message_("An unknown error occurred.") {}
exception_t::exception_t(const string_t& message) : message_(message) {}
exception_t::~exception_t() = default;

invalid_argument_exception_t::invalid_argument_exception_t()
    : exception_t(invalid_argument_message(string_t(), string_t())) {}
invalid_argument_exception_t::invalid_argument_exception_t(const string_t& parameter)
    : exception_t(invalid_argument_message(parameter, string_t())) {}
invalid_argument_exception_t::invalid_argument_exception_t(const string_t& parameter,
                                                           uint32_t value)
    : exception_t(invalid_argument_message(parameter, string_t::format("%u", value))) {}
invalid_argument_exception_t::invalid_argument_exception_t(const string_t& parameter,
                                                           const string_t& value)
    : exception_t(invalid_argument_message(parameter, value)) {}

invalid_state_exception_t::invalid_state_exception_t()
    : exception_t("The object state is invalid or doesn't permit the requested operation.") {}
invalid_state_exception_t::invalid_state_exception_t(const string_t& message)
    : exception_t(message) {}

out_of_memory_exception_t::out_of_memory_exception_t()
    : exception_t("The program ran out of memory.") {}

construct_exception_t::construct_exception_t(const string_t& message) : exception_t(message) {}
construct_exception_t::construct_exception_t(const string_t& logger_name, const string_t& message)
    : exception_t(string_t::format("%s: %s", logger_name.c_str(), message.c_str())) {}

file_io_exception_t::file_io_exception_t(const string_t& path, io_result_t io_result)
    : exception_t(
          string_t::format("File I/O error: %s (%s)", path.c_str(), io_result_name(io_result))),
      io_result_(io_result) {}
file_io_exception_t::file_io_exception_t(io_result_t io_result)
    : exception_t(string_t::format("File error: %s", io_result_name(io_result))),
      io_result_(io_result) {}

unix_exception_t::unix_exception_t(int error_number, const string_t& context)
    : exception_t(context.empty() ? string_t::format("syscall failed (%i)", error_number)
                                  : string_t::format("%s (%i)", context.c_str(), error_number)) {}

strconv_exception_t::strconv_exception_t(const string_t& text, const string_t& type_name)
    : exception_t(string_t::format("String conversion error: \"%s\" -> %s", text.c_str(),
                                   type_name.c_str())) {}

http_parse_exception_t::http_parse_exception_t(const string_t& message) : exception_t(message) {}

key_not_found_exception_t::key_not_found_exception_t(int32_t key)
    : exception_t(string_t::format("Key '%d' is not found", key)) {}

duplicate_key_exception_t::duplicate_key_exception_t(const string_t& key)
    : exception_t(string_t::format("Duplicate key '%s' error", key.c_str())) {}

bad_optional_access_t::bad_optional_access_t()
    : exception_t("optional_t does not contain a value") {}

namespace prot {

invalid_revision_t::invalid_revision_t() : exception_t("Invalid packet revision") {}

}  // namespace prot
}  // namespace base
