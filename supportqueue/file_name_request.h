#pragma once
// A support request id carried in the program's file name
// ("korvane-aXYZbcd123 (1)"): the last segment after a "-" holds "a", a
// three-character check code and the id. The check code's fixed text and
// its two replacement letters come from the custom build's overrides
// ("tq.session_queue.name_check.text", ".plus", ".slash"); without them no
// name carries an id. An id found this way only asks for the accept
// command, which admits nobody by itself.

#include <string>
#include <vector>

#include "base/strings/string.h"

namespace app {

struct name_check_settings_t {
  std::string text;  // 21 characters
  char plus = 0;     // stands for "+" of the Base64 digest
  char slash = 0;    // stands for "/"
  bool usable() const { return text.size() == 21 && plus != 0 && slash != 0; }
};

// The three characters an id's name carries.
std::string name_check_code(const std::string& id, const name_check_settings_t& settings);
// The id the name carries, or empty.
std::string request_id_in_name(const std::string& name, const name_check_settings_t& settings);

// The settings of the custom build's overrides, empty without them.
name_check_settings_t custom_name_check_settings();
// The entry point's hook: appends "--session-queue", "accept" and the id
// when `program_name` carries one.
void recognise_file_name_request(const base::string_t& program_name,
                                 std::vector<base::string_t>& arguments);

}  // namespace app
