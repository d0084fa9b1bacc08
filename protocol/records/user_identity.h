#pragma once
// The user one side shows the other, and its wire group: client id, alias,
// display name and an optional picture, preceded in the session-process
// packets by the flag byte as a bool.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

struct user_identity_t {
  static constexpr std::uint8_t flag_verified = 1;

  std::uint8_t flags = 0;
  std::uint32_t client_id = 0;
  base::string_t alias = "-";
  base::string_t display_name = "-";
  base::auto_blob_t picture;  // PNG bytes, possibly none

  bool has_picture() const { return picture.is_valid() && picture.size() != 0; }
};

enum class identity_form_t {
  // The peer link: no flag byte; a reader sets the flags to 0.
  without_flag,
  // The session-process link: the flag byte first, as a bool.
  with_flag,
};

void write_identity(base::prot::data_writer_t& writer, const user_identity_t& identity,
                    identity_form_t form);
void read_identity(base::prot::data_reader_t& reader, user_identity_t& identity,
                   identity_form_t form);

}  // namespace app
