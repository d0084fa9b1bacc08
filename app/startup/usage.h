#pragma once
// What the program tells a person at the command line: its usage, its
// manual page, and what is missing when no service runs. The usage and the
// manual page come from one table of the command line.

#include <span>
#include <string>

namespace app {

// One line of the command line's table; its section says who starts a mode.
struct usage_line_t {
  const char* section;
  const char* option;
  const char* text;
};

// The table, section by section in the order the usage prints them.
std::span<const usage_line_t> usage_lines();

// The modes and options, one line each, ending with a line end.
const char* usage_text();

// The manual page korvane(1) in roff, from the same table.
std::string manual_page_text();

// Why a client role found nothing to link to and how to give it a service,
// ending with a line end.
const char* missing_service_text();

}  // namespace app
