#pragma once
// The texts "user.conf" keeps for a user's account: the record
// ("tq.account.info"), the authentication methods and the identity
// providers, and their stored form (UTF-8 with one zero byte, kept as hex).
//
// A text holding "," or ";" (or beginning with the escape mark) is written
// escaped so that it reads back into its own field; every other text keeps
// the plain form.

#include <cstdint>

#include "account/interfaces.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace account {

// Twelve fields joined by ",": state, flags (signed), account name, first
// name, surname, token as hex or "(null)", "0", "", organisation, reserved
// text, detail text, the detail list joined by ";".
base::string_t account_info_text(const account_info_t& info);
// Reads into `info`: false when the state or the flags do not read (the
// state may be set by then); a text of the state alone gives the empty
// record; fields missing at the end keep what `info` held.
bool read_account_info_text(const base::string_t& text, account_info_t& info);

// Each code in decimal followed by ",".
base::string_t auth_methods_text(const auth_methods_t& methods);
// Emptied first; false at the first piece that is no code up to 255 (the
// codes before it are kept).
bool read_auth_methods_text(const base::string_t& text, auth_methods_t& methods);

// The providers joined by ",".
base::string_t oauth_providers_text(const oauth_providers_t& providers);
void read_oauth_providers_text(const base::string_t& text, oauth_providers_t& providers);

// The bytes a text is stored as, and the text of stored bytes (a leading
// byte-order mark and the trailing zero byte are no part of it).
base::auto_blob_t stored_text_bytes(const base::string_t& text);
base::string_t text_of_stored_bytes(const base::auto_blob_t& bytes);

}  // namespace account
