#pragma once
// What the machine is called and who sits at its console: the client
// information sent to the relay network, the alias proposal, LAN discovery,
// the data locations and the session host ask these.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

// The host name up to its first "."; empty when the system does not answer.
string_t host_name();

// prefix + host name + suffix, then "@" and the key prefix, lower-cased; empty
// when the text holds anything but ASCII letters, digits, "-" and "_".
string_t make_host_alias(const string_t& prefix, const string_t& suffix);

// The console user's name, or "<unknown>" when nobody is at the console. At
// the login screen this is the login screen's own user.
string_t console_user(uint32_t ignored = 0);
// On this platform the console user; the uid is not used.
string_t user_name_of_uid(uint32_t uid);

// The console user's name; empty when nobody or only the login screen is at
// the console.
string_t console_user_name();
// The uid of console_user_name's password entry; 0 when that name is empty or
// has no entry.
uint32_t console_user_uid();
// console_user_name is empty.
bool no_console_user();

}  // namespace base
