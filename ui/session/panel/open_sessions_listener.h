#pragma once
// The listener of one open-sessions dialog. The frontend calls it on its
// packet thread; it hands the entries to the main thread, which makes the
// rows' texts and keeps the session ids they stand for, through a receiver
// that goes with it. Destroyed on the main thread: it leaves the frontend's list
// first, so no call runs or comes after it.

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/logging/logger.h"
#include "config/i18n/translation_source.h"
#include "ui/session/panel/session_requests.h"

namespace ui {

// The row of one open session: client id, alias in parentheses (none when
// empty), duration as hours, minutes and seconds.
QString open_session_text(app::i_ui_texts_t& texts, const app::service_peer_record_t& entry);

class open_sessions_listener_t final : public app::i_open_session_listener_t {
 public:
  using list_t =
      std::function<void(const QStringList& rows, const std::vector<std::uint64_t>& ids)>;
  // Main thread; registers with `requests` and asks for the list.
  open_sessions_listener_t(app::i_ui_texts_t& texts, i_session_requests_t& requests, list_t on_list,
                           std::function<void()> on_closed);
  ~open_sessions_listener_t() override;
  open_sessions_listener_t(const open_sessions_listener_t&) = delete;
  open_sessions_listener_t& operator=(const open_sessions_listener_t&) = delete;

  void on_sessions_received(const result_t& result,
                            const std::vector<app::service_peer_record_t>& sessions) override;
  void on_result_received(const result_t& result) override;

 private:
  app::i_ui_texts_t& texts_;
  i_session_requests_t& requests_;
  list_t on_list_;
  std::function<void()> on_closed_;
  base::logger_t logger_{"open_sessions"};
  // Lives on the main thread; calls queued to it die with it.
  QObject* receiver_;
};

}  // namespace ui
