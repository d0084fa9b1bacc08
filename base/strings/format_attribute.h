#pragma once
// Lets the compiler check printf-style calls: `format_index` is the
// position of the format parameter and `first_arg` that of the first
// argument (1-based; a member function's `this` counts as 1). Our own call
// sites write "%s" for narrow text; the "%S" spelling is for translated
// texts, whose formats the compiler never sees.

#define KORVANE_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
