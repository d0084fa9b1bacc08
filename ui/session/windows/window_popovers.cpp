// The session window's popovers: the relay link's and the session's
// information.
#include <QAction>
#include <QPainter>
#include <QToolButton>

#include "ui/session/info/popup.h"
#include "ui/session/windows/window_controller.h"

namespace ui {

namespace {

// A round mark of the state's colour (plain grey when connected).
QIcon relay_icon(std::uint32_t state) {
  QPixmap mark(16, 16);
  mark.fill(Qt::transparent);
  QPainter p(&mark);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(relay_button_tint(state).value_or(QColor(120, 120, 120)));
  p.drawEllipse(QRectF(2, 2, 12, 12));
  return QIcon(mark);
}

// The cipher of the session's link and its peer's certificate fingerprint.
void fill_cipher(app::frontend_controller_t* controller, info_inputs_t& in) {
  if (controller == nullptr) return;
  const app::session_peer_info_t peer = controller->peer_information();
  in.cipher = QString::fromUtf8(peer.peer_text.c_str());
  std::vector<std::uint8_t> bytes;
  if (peer.peer_picture.is_valid()) {
    const std::uint8_t* from = peer.peer_picture.data();
    bytes.assign(from, from + peer.peer_picture.size());
  }
  in.fingerprint = fingerprint_text(bytes);
}

}  // namespace

void window_controller_t::session_info_changed() {
  // The status strip: the kind of the link and the peer's disk and privacy
  // states (its network mark follows the pictures that arrive).
  if (toolbar_ != nullptr && controller_ != nullptr && claimed()) {
    const app::session_peer_info_t peer = controller_->peer_information();
    toolbar_->update_object("hasDirectConnection", controller_->connection_type() == 1);
    toolbar_->update_object("hasDiskActivity", peer.disk_activity != 0);
    toolbar_->update_object("hasPrivacyMode", peer.privacy_mode != 0);
  }
  if (!info_popover_) return;
  fill_cipher(controller_, info_popover_->inputs());
  info_popover_->inputs().direct =
      toolbar_ != nullptr && toolbar_->status_cell().direct_connection();
  info_popover_->refresh();
}

void window_controller_t::set_relay_source(relay_source_t source) {
  relay_source_ = std::move(source);
  refresh_relay_button();
}

void window_controller_t::refresh_relay_button() {
  if (toolbar_ == nullptr) return;
  QAction* item = toolbar_->defined_item("RelayConnectionState");
  if (item == nullptr) return;
  const std::uint32_t state = relay_source_.state ? relay_source_.state() : 0;
  item->setIcon(relay_icon(state));
  item->setProperty("relay_state", state);
}

void window_controller_t::relay_changed() {
  refresh_relay_button();
  if (relay_popover_ && relay_popover_->isVisible() && relay_source_.info) {
    const app::relay_info_t now = relay_source_.info();
    relay_popover_->refresh(&now);
  }
}

void window_controller_t::toggle_relay_popover(QWidget* anchor) {
  if (!relay_popover_) {
    relay_popover_ = new relay_popover_t(texts_, relay_source_, this);
  }
  refresh_relay_button();
  if (anchor == nullptr && toolbar_ != nullptr) {
    if (QAction* item = toolbar_->item("RelayConnectionState")) {
      anchor = toolbar_->widgetForAction(item);
    }
  }
  if (relay_source_.info && !relay_popover_->isVisible()) {
    const app::relay_info_t now = relay_source_.info();
    relay_popover_->refresh(&now);
  }
  toggle_popup(*relay_popover_, anchor);
}

void window_controller_t::toggle_info_popover() {
  if (!info_popover_) {
    info_popover_ = new info_popover_t(texts_, this);
    info_clock_.setInterval(1000);
    QObject::connect(&info_clock_, &QTimer::timeout, this, [this] {
      if (!info_popover_ || !info_popover_->isVisible()) {
        info_clock_.stop();
        return;
      }
      if (controller_ != nullptr) {
        info_popover_->set_session_time(session_time_text(controller_->session_time_us()));
      }
    });
  }
  if (!info_popover_->isVisible()) {
    info_inputs_t in;
    if (controller_ != nullptr) {
      app::frontend_controller_t* c = controller_;
      in.user = c->remote_identity();
      in.session_time = session_time_text(c->session_time_us());
      in.permission = [c](std::uint32_t index) { return c->permission_state(index); };
    }
    in.direct = toolbar_ != nullptr && toolbar_->status_cell().direct_connection();
    fill_cipher(controller_, in);
    // The system record stays with the popover once it arrived.
    if (info_popover_->inputs().system) in.system = info_popover_->inputs().system;
    info_popover_->set_inputs(in);
    info_popover_->refresh();
  }
  QWidget* anchor = toolbar_ != nullptr ? &toolbar_->status_cell().connection_button() : nullptr;
  if (toggle_popup(*info_popover_, anchor)) {
    info_clock_.start();
    // Each opening asks anew (the session asks only a peer that serves
    // it); the answer fills the system section.
    link_->request_sysinfo();
  }
}

void window_controller_t::receive_system_info(const system_info_t& info) {
  if (!info_popover_) return;
  info_popover_->set_system(info);
  info_popover_->refresh();
}

void window_controller_t::sysinfo_permission_changed() {
  if (!info_popover_) return;
  const app::permission_state_t state = controller_ != nullptr
                                            ? controller_->permission_state(app::permission_sysinfo)
                                            : app::permission_state_t();
  if (state.is_allowed() && state.is_supported()) {
    link_->request_sysinfo();
  } else {
    info_popover_->inputs().system.reset();
  }
}

}  // namespace ui
