#include "ui/accept/remote_connection.h"

#include <QPainter>

#include "base/error/exception.h"
#include "channels/chat/chat_session.h"
#include "service/security/permission_profiles.h"

namespace ui {

remote_connection_t::remote_connection_t(std::shared_ptr<app::session_acceptor_t> acceptor)
    : acceptor_(std::move(acceptor)) {
  const app::user_identity_t& remote = acceptor_->remote_user();
  user_name = QString::fromUtf8(app::chat_sender_name(remote).c_str());
  if (remote.has_picture()) {
    user_image.loadFromData(remote.picture.data(), static_cast<int>(remote.picture.size()), "PNG");
  }
  if (user_image.isNull()) user_image = default_user_picture();
}

bool remote_connection_t::with_commands(
    const std::function<void(app::i_accept_commands_t&)>& call) const {
  return acceptor_->with_commands(call);
}

std::uint32_t remote_connection_t::session_kind() const {
  std::uint32_t kind = 0;
  with_commands([&kind](app::i_accept_commands_t& session) { kind = session.session_kind(); });
  return kind;
}

app::permission_profile_t load_profile_by_name(config::config_provider_t* settings,
                                               const base::string_t& name) {
  if (settings == nullptr || name.empty()) return {};
  try {
    if (app::is_fixed_builtin_profile(name)) {
      app::permission_profile_t out = app::read_permission_profile(*settings, name);
      if (out.name.empty()) out.name = name;
      return out;
    }
    app::permission_profiles_t store(settings);
    return store.load_profile(name);
  } catch (const base::exception_t&) {
    return {};
  }
}

QImage default_user_picture() {
  // A grey head and shoulders; drawn rather than shipped, it scales.
  QImage picture(200, 200, QImage::Format_ARGB32_Premultiplied);
  picture.fill(QColor(210, 214, 220));
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(150, 156, 166));
  painter.drawEllipse(QRectF(65, 35, 70, 70));
  painter.drawEllipse(QRectF(30, 115, 140, 120));
  return picture;
}

}  // namespace ui
