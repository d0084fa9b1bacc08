#include "protocol/records/user_identity.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

void write_identity(base::prot::data_writer_t& writer, const user_identity_t& identity,
                    identity_form_t form) {
  if (form == identity_form_t::with_flag) writer.write_bool(identity.flags != 0);
  writer.write_u32(identity.client_id);
  writer.write_string(identity.alias);
  writer.write_string(identity.display_name);
  const bool has_picture = identity.has_picture();
  writer.write_bool(has_picture);
  if (has_picture) writer.write_blob(identity.picture);
}

void read_identity(base::prot::data_reader_t& reader, user_identity_t& identity,
                   identity_form_t form) {
  identity.flags = 0;
  if (form == identity_form_t::with_flag) {
    bool verified = false;
    reader.read_bool(verified);
    identity.flags = verified ? user_identity_t::flag_verified : 0;
  }
  reader.read_u32(identity.client_id);
  reader.read_string(identity.alias);
  reader.read_string(identity.display_name);
  bool has_picture = false;
  reader.read_bool(has_picture);
  if (has_picture) reader.read_blob(identity.picture);
}

}  // namespace app
