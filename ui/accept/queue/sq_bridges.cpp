#include "ui/accept/queue/sq_bridges.h"

#include <QMetaObject>

namespace ui {

void sq_reply_bridge_t::on_reply(const app::session_queue_reply_packet_t& reply) {
  QObject* owner = owner_.data();
  if (owner == nullptr) return;
  QMetaObject::invokeMethod(
      owner,
      [owner = owner_, on_main = on_main_, reply] {
        if (owner) on_main(reply);
      },
      Qt::QueuedConnection);
}

void sq_change_bridge_t::post() {
  QObject* owner = owner_.data();
  if (owner == nullptr) return;
  QMetaObject::invokeMethod(
      owner,
      [owner = owner_, on_main = on_main_] {
        if (owner) on_main();
      },
      Qt::QueuedConnection);
}

}  // namespace ui
