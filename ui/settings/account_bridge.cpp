#include "ui/settings/account_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

namespace ui {

namespace {
QString qt(const base::string_t& text) {
  return QString::fromUtf8(text.c_str(), static_cast<int>(text.length()));
}
}  // namespace

account_bridge_t::account_bridge_t(account_source_t source, account_events_t events)
    : source_(std::move(source)), events_(std::make_shared<account_events_t>(std::move(events))) {
  client_ = source_ ? source_() : nullptr;
  if (client_ != nullptr) id_ = client_->add_listener(this);
}

account_bridge_t::~account_bridge_t() {
  // Once removed no delivery runs here any more; what was posted is dropped.
  // A client that went with its frontend is not touched.
  if (id_ != 0 && source_ && source_() == client_ && client_ != nullptr) {
    client_->remove_listener(id_);
  }
  events_.reset();
}

void account_bridge_t::post(std::function<void(const account_events_t&)> call) {
  std::weak_ptr<account_events_t> events = events_;
  QMetaObject::invokeMethod(
      qApp,
      [events, call = std::move(call)] {
        if (auto alive = events.lock()) call(*alive);
      },
      Qt::QueuedConnection);
}

void account_bridge_t::on_login(const result_t& result, const base::string_t&) {
  post([result](const account_events_t& e) {
    if (e.login) e.login(result);
  });
}

void account_bridge_t::on_login_info(const result_t& result, uint8_t method,
                                     const base::string_t& provider,
                                     const base::string_t& organisation) {
  post([result, method, p = qt(provider), o = qt(organisation)](const account_events_t& e) {
    if (e.login_info) e.login_info(result, method, p, o);
  });
}

void account_bridge_t::on_logout(const result_t& result, const base::string_t&) {
  post([result](const account_events_t& e) {
    if (e.logout) e.logout(result);
  });
}

void account_bridge_t::on_register(const result_t& result, const base::string_t&) {
  post([result](const account_events_t& e) {
    if (e.registered) e.registered(result);
  });
}

void account_bridge_t::on_user_action(const app::user_action_ref_t& action) {
  if (!action || action->steps.empty()) return;
  const account::login_entry_t& first = action->steps.front();
  if (first.type == 1) {
    post([url = qt(first.second_text), token = qt(first.third_text)](const account_events_t& e) {
      if (e.web_login) e.web_login(url, token);
    });
  } else if (first.type == 2) {
    post([](const account_events_t& e) {
      if (e.code_asked) e.code_asked();
    });
  }
}

}  // namespace ui
