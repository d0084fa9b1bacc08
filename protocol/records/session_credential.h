#pragma once
// How an incoming session was granted: accepted by the user, a named
// permission profile, a whole profile (carried in its text form), or an
// invitation token.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/records/permission_profile.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

class session_credential_t {
 public:
  enum kind_t : std::uint32_t {
    kind_accepted_by_user = 0,
    kind_named_profile = 1,
    kind_whole_profile = 2,
    kind_invitation = 3,
    kind_none = 0xFFFFFFFFu,
  };

  session_credential_t() = default;
  static session_credential_t accepted_by_user(const base::string_t& profile_name);
  static session_credential_t named_profile(const base::string_t& profile_name);
  static session_credential_t whole_profile(const permission_profile_t& profile);
  static session_credential_t invitation(const base::auto_blob_t& token);

  // u32 kind; kinds 0 and 1 a str name, kind 2 the profile text (str), kind
  // 3 the token (buf); nothing for other kinds.
  void write(base::prot::data_writer_t& writer) const;
  // The same, rebuilding the profile from its text (a text that does not
  // parse leaves it as parsing left it); false when the reader failed.
  bool read(base::prot::data_reader_t& reader);

  std::uint32_t kind() const { return kind_; }
  bool is_accepted_by_user() const { return kind_ == kind_accepted_by_user; }
  const base::string_t& profile_name() const { return name_; }
  const permission_profile_t& profile() const { return profile_; }
  // The whole profile's text as it was built or read.
  const base::string_t& profile_text() const { return profile_text_; }
  const base::auto_blob_t& token() const { return token_; }

 private:
  std::uint32_t kind_ = kind_none;
  base::string_t name_;
  permission_profile_t profile_;
  base::string_t profile_text_;
  base::auto_blob_t token_;
};

}  // namespace app
