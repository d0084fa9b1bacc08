#pragma once
// The VPN view of a session: whether the VPN between the two machines is
// off, connecting, connected or failed (with the error's text), the two
// tunnel addresses, the bytes through the tunnel, a start/stop button, and
// while the VPN is off or failed the per-peer settings (automatic: start
// address and mask; manual: local and remote address and mask). The
// session's reports may come from any thread: each is copied and posted
// to the main thread, where the counters add up.

#include <QWidget>
#include <cstdint>

#include "base/logging/logger.h"
#include "base/net/ip_address.h"
#include "config/i18n/translation_source.h"
#include "platform/main_queue.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace ui {

// The session's VPN settings and controls (the session's settings and
// actions behind it).
class i_vpn_session_t {
 public:
  virtual ~i_vpn_session_t() = default;
  virtual bool vpn_auto_config() = 0;
  virtual base::ip_address_t vpn_start_ip() = 0;
  virtual base::ip_address_t vpn_client_ip() = 0;
  virtual base::ip_address_t vpn_server_ip() = 0;
  virtual base::ip_address_t vpn_default_netmask() = 0;
  virtual void set_vpn_auto_config(bool on) = 0;
  virtual void set_vpn_start_ip(const base::ip_address_t& address) = 0;
  virtual void set_vpn_client_ip(const base::ip_address_t& address) = 0;
  virtual void set_vpn_server_ip(const base::ip_address_t& address) = 0;
  virtual void set_vpn_default_netmask(const base::ip_address_t& address) = 0;
  virtual void start_vpn() = 0;
  virtual void stop_vpn() = 0;
};

// The translation key of a VPN error code; null for codes outside 1 to 8.
const char* vpn_error_key(std::int32_t code);

// The embedded settings. Without a session no page shows and nothing is written.
class vpn_settings_view_t final : public QWidget {
 public:
  explicit vpn_settings_view_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  void set_session(i_vpn_session_t* session) { session_ = session; }
  // The page of the current mode, every field from the session.
  void redraw();

  QCheckBox& auto_config() { return *auto_; }
  QLineEdit& start_ip() { return *start_; }
  QLineEdit& auto_mask() { return *auto_mask_; }
  QLineEdit& client_ip() { return *client_; }
  QLineEdit& server_ip() { return *server_; }
  QLineEdit& manual_mask() { return *manual_mask_; }
  // The page shown: 0 automatic, 1 manual, -1 none.
  int page() const;
  // A field's edit finished: a text that is an address is stored, any
  // other puts the stored values back.
  void address_entered(QLineEdit* field);

 private:
  i_vpn_session_t* session_ = nullptr;
  QCheckBox* auto_;
  QStackedWidget* pages_;
  QLineEdit* start_;
  QLineEdit* auto_mask_;
  QLineEdit* client_;
  QLineEdit* server_;
  QLineEdit* manual_mask_;
};

class vpn_view_t final : public QWidget {
 public:
  enum state_t : std::int32_t { off = 0, connecting = 1, connected = 2, failed = 3 };

  vpn_view_t(app::i_ui_texts_t& texts, platform::main_queue_t& queue, QWidget* parent = nullptr);
  void set_session(i_vpn_session_t* session);

  // Any thread: posted to the main thread, applied in order.
  void set_state(std::int32_t state, std::int32_t error, bool local);
  // Increments, not totals.
  void add_bytes(std::uint64_t sent, std::uint64_t received);
  void set_addresses(const base::ip_address_t& local, const base::ip_address_t& remote);

  // Main thread: the counters start again (the session reset its totals).
  void reset_counters() {
    sent_ = received_ = 0;
    redraw();
  }
  // The start/stop button: stop when connected, else start.
  void toggle();
  void redraw();

  std::int32_t state() const { return state_; }
  std::uint64_t sent() const { return sent_; }
  std::uint64_t received() const { return received_; }
  QLabel& status() { return *status_; }
  QPushButton& button() { return *button_; }
  QLabel& local_value() { return *local_value_; }
  QLabel& remote_value() { return *remote_value_; }
  QLabel& sent_value() { return *sent_value_; }
  QLabel& received_value() { return *received_value_; }
  vpn_settings_view_t& settings() { return *settings_; }
  bool info_shown() const { return !info_->isHidden(); }
  bool settings_shown() const { return !settings_->isHidden(); }

 protected:
  void showEvent(QShowEvent* event) override;
  // The button's paint: the layout has placed it (the window's toolbar
  // may have moved the view meanwhile).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the view shows and where its button is, once per change while
  // shown: for a person reading the log and for the two-machine test.
  void log_shown();

  app::i_ui_texts_t& texts_;
  platform::main_queue_t& queue_;
  // The posted blocks hold it weakly: none runs after the view went.
  std::shared_ptr<vpn_view_t*> self_;
  i_vpn_session_t* session_ = nullptr;
  std::int32_t state_ = off;
  std::int32_t error_ = 0;
  bool local_ = false;
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
  base::ip_address_t local_address_;
  base::ip_address_t remote_address_;
  QLabel* status_;
  QWidget* info_;
  QLabel* local_value_;
  QLabel* remote_value_;
  QLabel* sent_value_;
  QLabel* received_value_;
  QPushButton* button_;
  vpn_settings_view_t* settings_;
  QString logged_;
  base::logger_t logger_{"vpn_view"};
};

}  // namespace ui
