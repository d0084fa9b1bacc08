#pragma once
// Which keys may be written to a settings file. A key is the key prefix, a
// dot, then only ASCII letters, digits, ".", "_" and "-", so no key can
// carry a line end, "=" or "#" into a file.

#include "base/strings/string.h"

namespace config {

bool config_key_is_valid(const base::string_t& key, const char* prefix);
// With the process's key prefix.
bool config_key_is_valid(const base::string_t& key);

// Keys whose values are secrets ("tq.tqnet.pkey", the client's private key,
// and "tq.tqnet.two_factor_key", the two-factor secret):
// a settings file layer never holds them in memory and reads and writes them
// only through its secret operations.
bool config_key_is_secret(const base::string_t& key);

}  // namespace config
