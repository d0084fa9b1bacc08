#pragma once
// Handler binders of the incoming session's packets: straight to a member,
// or through the control thread.

#include "session/incoming/incoming_session.h"

namespace app::incoming_binders {

template <class packet_class_t>
base::prot::member_packet_handler_t<packet_class_t, incoming_session_t> bind(
    incoming_session_t* session,
    void (incoming_session_t::*member)(const base::auto_acquire_t<packet_class_t>&)) {
  return base::prot::member_packet_handler_t<packet_class_t, incoming_session_t>(session, member);
}

template <class packet_class_t,
          void (incoming_session_t::*member)(const base::auto_acquire_t<packet_class_t>&)>
base::prot::member_packet_handler_t<packet_class_t, incoming_session_t> run_on_control(
    incoming_session_t* session) {
  return bind(session, &incoming_session_t::on_control<packet_class_t, member>);
}

}  // namespace app::incoming_binders
