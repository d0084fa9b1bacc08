#pragma once
// The shared records as steps of a fields(io) list (base/wire/wire.h), for
// records whose wire form takes a parameter.

#include "base/wire/wire.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/string_map.h"
#include "protocol/records/user_identity.h"

namespace app {

// The element step of a list of str.
inline constexpr auto str_item = [](auto& io, base::string_t& text) { io.str(text); };

template <class io_t>
void identity_fields(io_t& io, user_identity_t& identity, identity_form_t form) {
  if constexpr (io_t::reading) {
    if (io.ok()) read_identity(io.reader(), identity, form);
  } else {
    write_identity(io.writer(), identity, form);
  }
}

template <class io_t>
void string_map_fields(io_t& io, string_map_t& map, duplicate_key_t rule) {
  if constexpr (io_t::reading) {
    if (io.ok()) read_string_map(io.reader(), map, rule);
  } else {
    write_string_map(io.writer(), map);
  }
}

template <class io_t>
void capability_head_fields(io_t& io, capabilities_t& caps) {
  io.u64(caps.bits).u16(caps.os_code);
}

template <class io_t>
void capability_version_fields(io_t& io, capabilities_t& caps) {
  io.u16(caps.version_major).u16(caps.version_minor).u16(caps.version_patch);
}

}  // namespace app
