#pragma once
// The relay button's colour and the relay popover: how the program's link
// to the relay network stands (a header by state, the connector's activity
// with a spinner while connecting, the relay, method, proxy, proxy
// authentication and cipher in use) and a button that asks the service
// for a new link. Main thread only; the frontend's notices are posted here.

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/i18n/translation_source.h"
#include "session/outgoing/frontend/window_side.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace ui {

// 0 not connected, 1 connecting, 2 connected; any other value as 0.
// Connecting is orange, connected has no tint, the rest is red.
std::optional<QColor> relay_button_tint(std::uint32_t state);

struct relay_row_t {
  QString label;
  std::optional<QString> value;
};

// The header row, then the five rows; without `info` the values are none.
std::vector<relay_row_t> relay_rows(app::i_ui_texts_t& texts, std::uint32_t state,
                                    const app::relay_info_t* info);

// Where the popover reads the link's state and asks for a new one: the
// frontend's relay_state() and reconnect_relay().
struct relay_source_t {
  std::function<std::uint32_t()> state;
  std::function<app::relay_info_t()> info;
  std::function<void()> reconnect;
};

class relay_popover_t final : public QWidget {
 public:
  relay_popover_t(app::i_ui_texts_t& texts, relay_source_t source, QWidget* parent = nullptr);

  // The frontend's network-status notice; none empties the values.
  void refresh(const app::relay_info_t* info);
  // The reconnect button: values emptied, then the request.
  void reconnect();

  QTreeWidget& table() { return *table_; }
  QLabel& activity() { return *activity_; }
  QProgressBar& spinner() { return *spinner_; }
  QPushButton& reconnect_button() { return *reconnect_; }
  std::vector<relay_row_t> rows() const { return rows_; }

 private:
  app::i_ui_texts_t& texts_;
  relay_source_t source_;
  std::vector<relay_row_t> rows_;
  QTreeWidget* table_;
  QLabel* activity_;
  QProgressBar* spinner_;
  QPushButton* reconnect_;
};

}  // namespace ui
