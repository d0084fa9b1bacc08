#include "rpc/kit/proxy.h"

#include "rpc/core/runtime.h"
#include "rpc/streams/marshal.h"

namespace quiver {

proxy_t::proxy_t(quiver_impl::i_rpc_apartment_t* channel, const object_ref_t& ref)
    : channel_(channel), ref_(ref) {
  if (channel_) own_ = channel_->get_rpc_address();
}

proxy_t::~proxy_t() {
  quiver_impl::rpc_apartment_ref_t channel = std::move(channel_);
  if (!channel) return;
  try {
    channel->release_rpc_stub(ref_);
  } catch (const except_t& e) {
    // Released off the owner: the owner's close drops the entry instead.
    base::logger_t("proxy").error("proxy released outside its apartment: %s",
                                  result_name(e.code()));
  }
}

void proxy_t::drop_channel() {
  quiver_impl::rpc_apartment_ref_t channel = channel_;
  if (!channel) return;
  try {
    channel->release_rpc_stub(ref_);
  } catch (const except_t& e) {
    // Off the owner the entry cannot go: stay connected rather than leave it dangling.
    base::logger_t("proxy").error("disconnect outside the proxy's apartment: %s",
                                  result_name(e.code()));
    return;
  }
  channel_.reset();
}

bool proxy_t::check_connected(bool consult_runtime) const {
  if (connected()) return true;
  if (!consult_runtime) throw except_t(rc::rpc_e_disconnected);
  const runtime_ref_t runtime = get_runtime();
  if (!runtime || runtime->get_disconnect_throws()) throw except_t(rc::rpc_e_disconnected);
  return false;
}

i_unknown_t* proxy_query(proxy_t& control, const guid_t& id, const guid_t& own_iid,
                         i_unknown_t* interface_part, i_proxy_t* control_part) {
  if (id == own_iid || id == base_interface_id) {
    interface_part->add_ref();
    return interface_part;
  }
  if (id == i_proxy_t::interface_id) {
    control_part->add_ref();
    return control_part;
  }
  if (id == i_marshal_t::interface_id) return nullptr;
  const quiver_impl::rpc_apartment_ref_t channel = control.channel();
  if (!channel) return nullptr;
  if (!control.check_connected(true)) return nullptr;
  unknown_ref_t found = channel->send_query_interface(control.ref(), id);
  if (!found) return nullptr;
  // The answer is a proxy or the object itself; hand out the interface asked for.
  return found->query_interface(id);
}

}  // namespace quiver
