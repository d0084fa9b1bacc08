#include "ui/session/panel/open_sessions_listener.h"

#include <QMetaObject>
#include <limits>

#include "base/strings/format_helpers.h"
#include "ui/widgets/ui_text.h"

namespace ui {

QString open_session_text(app::i_ui_texts_t& texts, const app::service_peer_record_t& entry) {
  // The service's figure is trusted no further than what fits.
  constexpr std::uint64_t most_ms = std::numeric_limits<std::uint64_t>::max() / 1000;
  const std::uint64_t ms = entry.fifth > most_ms ? most_ms : entry.fifth;
  const QString alias = QString::fromUtf8(entry.second_text.c_str());
  return format_ui_text(texts, "tq.dlg.open_sessions.session_text",
                        {QString::number(entry.third),
                         alias.isEmpty() ? QString() : QStringLiteral(" (") + alias + ")",
                         QString::fromUtf8(base::duration_text(ms * 1000, true).c_str())});
}

open_sessions_listener_t::open_sessions_listener_t(app::i_ui_texts_t& texts,
                                                   i_session_requests_t& requests, list_t on_list,
                                                   std::function<void()> on_closed)
    : texts_(texts),
      requests_(requests),
      on_list_(std::move(on_list)),
      on_closed_(std::move(on_closed)),
      receiver_(new QObject) {
  requests_.add_open_session_listener(this);
  requests_.request_open_sessions();
}

open_sessions_listener_t::~open_sessions_listener_t() {
  requests_.remove_open_session_listener(this);
  delete receiver_;
}

void open_sessions_listener_t::on_sessions_received(
    const result_t& result, const std::vector<app::service_peer_record_t>& sessions) {
  if (!result_is_success(result)) {
    logger_.error("The open sessions could not be listed: %s", result_to_string(result).c_str());
  }
  // A failed answer carries no entries: the table empties. The texts are
  // made on the main thread, where the translations are read.
  QMetaObject::invokeMethod(
      receiver_,
      [this, sessions] {
        QStringList rows;
        std::vector<std::uint64_t> ids;
        for (const app::service_peer_record_t& entry : sessions) {
          rows.push_back(open_session_text(texts_, entry));
          ids.push_back(entry.first);
        }
        on_list_(rows, ids);
      },
      Qt::QueuedConnection);
}

void open_sessions_listener_t::on_result_received(const result_t& result) {
  if (!result_is_success(result)) {
    logger_.error("The open session could not be ended: %s", result_to_string(result).c_str());
  }
  QMetaObject::invokeMethod(
      receiver_, [this] { on_closed_(); }, Qt::QueuedConnection);
}

}  // namespace ui
