#pragma once
// The model's calls for the windows (a connect to a request that is not
// ready yet, a request for support): made on the model's thread, run on
// the thread of the hook while it lasts; a call queued for a hook that
// went is dropped with it. The windows' host installs it where no console
// has one.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "supportqueue/queue_frontend.h"

namespace ui {

class sq_ui_hook_t final : public QObject, public app::i_session_queue_ui_hook_t {
 public:
  using open_wait_t = std::function<void(const std::string& request_id)>;
  // The request sheet, with the command line's e-mail and text.
  using request_t = std::function<void(const QString& email, const QString& text)>;
  sq_ui_hook_t(open_wait_t open_wait, request_t request)
      : open_wait_(std::move(open_wait)), request_(std::move(request)) {}

  void request_support(const base::string_t& text, const base::string_t& email) override;
  // Only the not-ready answer of a connect opens the wait view.
  void show_request_state(const base::string_t& text, std::uint32_t code, std::uint32_t first,
                          std::uint32_t second) override;

 private:
  open_wait_t open_wait_;
  request_t request_;
};

}  // namespace ui
