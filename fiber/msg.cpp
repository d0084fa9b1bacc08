#include "fiber/msg.h"

#include <atomic>

namespace fiber {

namespace {
std::atomic<std::uint32_t> type_id_counter{1};
}  // namespace

std::uint32_t next_message_type_id() { return type_id_counter.fetch_add(1); }

msg_t::~msg_t() {
  // A long chain released link by link from here would recurse once per
  // message and could run a fiber's stack out. Unlink every message that only
  // this chain holds before letting it go.
  msg_ref_t chain = next;
  next = msg_ref_t();
  while (chain.get() && chain->ref_count() == 1) {
    msg_ref_t following = chain->next;
    chain->next = msg_ref_t();
    chain = following;
  }
}

const void* msg_t::ordering_source() const { return nullptr; }

std::uint32_t msg_t::type_id() {
  static const std::uint32_t id = next_message_type_id();
  return id;
}

base::string_t msg_t::name() const { return base::string_t("[unknown]"); }

bool msg_t::is_a(std::uint32_t id) const { return id == type_id(); }

void* msg_t::field(std::uint32_t) { return nullptr; }

base::string_t msg_t::name_of(const msg_ref_t& msg) {
  return msg.get() ? msg->name() : base::string_t("[null]");
}

}  // namespace fiber
