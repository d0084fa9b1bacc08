#pragma once
// Byte counts and dates as the file manager writes them (our own
// formatters, the same in every panel).

#include <QString>
#include <cstdint>

namespace ui {

// "1024 B", "1.50 MiB"; with the count: "1.50 MiB (1572864 B)".
QString fm_bytes_text(std::uint64_t bytes, bool with_count = false);
// The local time of `seconds` since 1970, date and time in the locale's
// short form.
QString fm_date_text(std::int64_t seconds);

}  // namespace ui
