#pragma once
// Events a dispatcher can watch: one descriptor that is readable while the
// event is signalled. Local to a process: no proxies, never in messages.

#include <cstdint>

#include "base/strings/string.h"
#include "rpc/core/unknown.h"

namespace quiver {

class i_waitable_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x3c3326dce2d3899bull, 0x4a56de9e1b89b8f5ull};
  virtual std::int32_t fd() = 0;
  virtual void reset() = 0;
  virtual bool is_open() = 0;
};
using waitable_ref_t = base::auto_acquire_t<i_waitable_t>;

class i_event_t : public i_waitable_t {
 public:
  static constexpr guid_t interface_id{0xc3daddb4594938abull, 0x9a14dd2eb28e6ed3ull};
  virtual void signal() = 0;
};
using event_ref_t = base::auto_acquire_t<i_event_t>;

class i_named_event_t : public i_event_t {
 public:
  static constexpr guid_t interface_id{0x8f658a1fc4a5e7d5ull, 0x8911fb0265d61ea6ull};
  virtual bool open(const base::string_t& name) = 0;
  // The same among the objects of `home_uid` (another user's: root only).
  virtual bool open_among(const base::string_t& name, std::uint32_t home_uid) = 0;
  virtual void close() = 0;
};
using named_event_ref_t = base::auto_acquire_t<i_named_event_t>;

// query_interface of an event class: its own chain of ids and the base id.
template <class Self, class... Ids>
i_unknown_t* answer_event(Self* self, const guid_t& id) {
  if (id == base_interface_id || ((id == Ids::interface_id) || ...)) {
    self->add_ref();
    return self;
  }
  return nullptr;
}

}  // namespace quiver
