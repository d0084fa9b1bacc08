#pragma once
// Throws invalid_argument_exception_t for code below the exception's own
// header: the string the exception carries cannot include it.

#include <cstdint>

namespace base {

// "The invalid value "<value>" was passed as parameter "<parameter>"."
[[noreturn]] void throw_invalid_argument(const char* parameter, std::uint32_t value);

}  // namespace base
