#pragma once
// The sheet in which the user claims an alias ("name@tq"): it proposes one
// from the host name, checks each entry locally, asks the service whether
// it is free and claims it. The service client's answers come on its
// workers; they are copied and handled on the main queue, where a lookup
// answer for another text than the current entry (the user typed on) is
// dropped. Once claimed, nothing but the close button changes the sheet.
// Main thread only, except the listener's calls.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/strings/string.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class i_ui_texts_t;
class service_client_t;
}  // namespace app

namespace config {
class config_provider_t;
}  // namespace config

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

class alias_panel_t : public QDialog {
 public:
  struct env_t {
    app::i_ui_texts_t* texts = nullptr;
    // The stored alias and the relay state are watched here (not owned).
    config::config_provider_t* provider = nullptr;
    // Null: nothing is looked up or claimed.
    app::service_client_t* service = nullptr;
    platform::main_queue_t* queue = nullptr;
    // The relay link's state (2 online).
    std::function<std::uint32_t()> relay_state;
    // A usage event ("claim_alias_panel" when the sheet shows).
    std::function<void(const char* event)> report_usage;
    // The alias page's link; null: the desktop's browser.
    std::function<void(const QUrl& url)> open_url;
    // The proposal's source; null: the host name.
    std::function<base::string_t()> host_alias;
  };

  explicit alias_panel_t(env_t env, QWidget* parent = nullptr);
  ~alias_panel_t() override;

  // After a successful claim, with the alias.
  std::function<void(const QString& alias)> on_registered;

  QLineEdit* entry() const { return entry_; }
  QPushButton* register_button() const { return register_; }
  QPushButton* cancel_button() const { return cancel_; }
  QLabel* result_label() const { return result_; }
  bool registered() const;

  // The alias the service gets: the entry with "@tq" unless it ends so.
  static base::string_t full_alias(const QString& entry);

  void validate_entry();
  void update_state();
  void claim(const QString& entry);

  static constexpr std::uint32_t relay_online = 2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class listener_t;
  struct shared_t;
  void show_result(const QString& text, bool error);
  void peer_answer(bool success, std::uint32_t client_id, const base::string_t& address);
  void claimed(bool success, const QString& alias);

  env_t env_;
  QLabel* title_ = nullptr;
  QLabel* info_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* link_ = nullptr;
  QLabel* claimed_hint_ = nullptr;
  QPushButton* register_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::shared_ptr<shared_t> shared_;
  std::unique_ptr<listener_t> listener_;
};

}  // namespace ui
