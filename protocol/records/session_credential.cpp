#include "protocol/records/session_credential.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

session_credential_t session_credential_t::accepted_by_user(const base::string_t& profile_name) {
  session_credential_t credential;
  credential.kind_ = kind_accepted_by_user;
  credential.name_ = profile_name;
  return credential;
}

session_credential_t session_credential_t::named_profile(const base::string_t& profile_name) {
  session_credential_t credential;
  credential.kind_ = kind_named_profile;
  credential.name_ = profile_name;
  return credential;
}

session_credential_t session_credential_t::whole_profile(const permission_profile_t& profile) {
  session_credential_t credential;
  credential.kind_ = kind_whole_profile;
  credential.profile_ = profile;
  // The record travels to the session process: no password hash or salt.
  credential.profile_.password_hash_text.clear();
  credential.profile_.password_salt_text.clear();
  credential.profile_text_ = profile.to_text();
  return credential;
}

session_credential_t session_credential_t::invitation(const base::auto_blob_t& token) {
  session_credential_t credential;
  credential.kind_ = kind_invitation;
  credential.token_ = token;
  return credential;
}

void session_credential_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u32(kind_);
  switch (kind_) {
    case kind_accepted_by_user:
    case kind_named_profile:
      writer.write_string(name_);
      break;
    case kind_whole_profile:
      writer.write_string(profile_text_);
      break;
    case kind_invitation:
      writer.write_blob(token_);
      break;
    default:
      break;
  }
}

bool session_credential_t::read(base::prot::data_reader_t& reader) {
  reader.read_u32(kind_);
  switch (kind_) {
    case kind_accepted_by_user:
    case kind_named_profile:
      reader.read_string(name_);
      break;
    case kind_whole_profile: {
      reader.read_string(profile_text_);
      if (!reader.failed()) permission_profile_t::from_text(profile_text_, profile_);
      break;
    }
    case kind_invitation:
      reader.read_blob(token_);
      break;
    default:
      break;
  }
  return !reader.failed();
}

}  // namespace app
