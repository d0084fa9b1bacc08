// The unlock through the privileged helper: pkexec asks an administrator,
// which may take minutes, so the command runs on a thread of its own and
// its answer is posted to the main thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

#include "app/platform/helper_tool_client.h"
#include "ui/settings/protected_writer.h"
#include "ui/settings/settings_context.h"

namespace ui {

namespace {

class helper_authorizer_t final : public i_unlock_authorizer_t {
 public:
  void request(std::function<void(bool granted)> answer) override {
    QCoreApplication* application = QCoreApplication::instance();
    std::thread([application, answer = std::move(answer)]() mutable {
      bool granted = false;
      {
        app::helper_tool_client_t client;
        granted = client.connect() && client.check_global_settings_auth();
      }
      if (application == nullptr) return;
      QMetaObject::invokeMethod(
          application, [answer = std::move(answer), granted] { answer(granted); },
          Qt::QueuedConnection);
    }).detach();
  }
};

}  // namespace

std::shared_ptr<i_unlock_authorizer_t> make_helper_authorizer() {
  app::helper_tool_client_t client;
  if (!client.connect()) return nullptr;
  return std::make_shared<helper_authorizer_t>();
}

}  // namespace ui

namespace ui {

std::shared_ptr<protected_writer_t> make_helper_protected_writer(
    protected_writer_t::reloaded_t reloaded, platform::main_queue_t& queue) {
  app::helper_tool_client_t client;
  if (!client.connect()) return nullptr;
  return std::make_shared<protected_writer_t>(
      [](const std::string& request_path) {
        app::helper_tool_client_t helper;
        return helper.connect() && helper.write_global_settings(request_path);
      },
      std::move(reloaded), queue);
}

}  // namespace ui
