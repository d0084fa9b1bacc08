#pragma once
// The session window's callback for the peer's system information: the
// session calls it on its own thread, where the record is copied at once
// (it does not outlive the call); only the finished copy is posted to the
// main queue, and it is delivered there only while the window that asked
// still holds its receiver.

#include <functional>
#include <memory>

#include "base/system/system_info.h"
#include "platform/main_queue.h"
#include "session/outgoing/session_actions.h"
#include "ui/session/info/system_info.h"

namespace ui {

class system_info_request_t final : public app::i_system_information_listener_t {
 public:
  using receiver_t = std::function<void(const system_info_t&)>;

  // `receiver` runs on `queue`'s thread while the weak pointer holds.
  system_info_request_t(platform::main_queue_t& queue, std::weak_ptr<receiver_t> receiver);

  void on_system_information(const base::system_info_t& record) override;
  // Nothing changes: the view keeps what it shows.
  void on_system_information_aborted() override {}

 private:
  platform::main_queue_t& queue_;
  std::weak_ptr<receiver_t> receiver_;
};

}  // namespace ui
