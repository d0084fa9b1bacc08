#include "ui/accept/queue/sq_ui_hook.h"

#include "app/frontend/open_request.h"

namespace ui {

void sq_ui_hook_t::request_support(const base::string_t& text, const base::string_t& email) {
  const QString given_text = QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.length()));
  const QString given_email =
      QString::fromUtf8(email.c_str(), static_cast<qsizetype>(email.length()));
  QMetaObject::invokeMethod(
      this,
      [this, given_text, given_email] {
        if (request_) request_(given_email, given_text);
      },
      Qt::QueuedConnection);
}

void sq_ui_hook_t::show_request_state(const base::string_t& text, std::uint32_t code, std::uint32_t,
                                      std::uint32_t) {
  if (code != app::sq_not_ready) return;
  const std::string id(text.c_str(), text.length());
  // The id came from the service's answer: checked before a window shows it.
  if (!app::is_support_request_id(id)) return;
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        if (open_wait_) open_wait_(id);
      },
      Qt::QueuedConnection);
}

}  // namespace ui
