#pragma once
// The address field of the main window's toolbar: the text a session is
// started to, its three connect buttons (desktop, file transfer, VPN) that
// show once there is text, and the drop-down of suggestions under it.
// Return connects to the chosen suggestion (the first one when none is
// chosen, the text as typed when there is none); Tab completes to the
// first suggestion; Down moves into the drop-down, where the chosen row's
// address goes into the field. Main thread only.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

#include "config/i18n/translation_source.h"

namespace ui {

// Session types a connect asks for.
inline constexpr int session_type_desktop = 125;
inline constexpr int session_type_files = 10;
inline constexpr int session_type_vpn = 200;

// Where the suggestions come from: the addresses that match a text.
class i_address_suggestions_t {
 public:
  virtual ~i_address_suggestions_t() = default;
  virtual QStringList matching(const QString& text) = 0;
};

class address_field_t : public QLineEdit {
 public:
  using connect_t = std::function<void(const QString& address, int session_type)>;

  // `suggestions` may be null (no drop-down); `file_manager_allowed` is
  // asked whenever the buttons are updated.
  address_field_t(app::i_ui_texts_t& texts, connect_t connect,
                  std::function<bool()> file_manager_allowed,
                  i_address_suggestions_t* suggestions = nullptr, QWidget* parent = nullptr);

  QAction& desktop_action() { return *desktop_; }
  QAction& files_action() { return *files_; }
  QAction& vpn_action() { return *vpn_; }
  QListWidget& dropdown() { return *dropdown_; }
  bool dropdown_shown() const { return dropdown_->isVisible(); }
  // Shown in the drop-down while nothing matches the text.
  QLabel& no_results() { return *no_results_; }
  void close_dropdown();
  // The text replaced, the buttons updated.
  void set_address(const QString& text);

  static constexpr int min_dropdown_width = 400;
  // The drop-down's height with no suggestion.
  static constexpr int empty_dropdown_height = 54;

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  // While the drop-down shows, the application's clicks and its loss of
  // the focus: a click outside the field and the list, or the program
  // going to the background, closes it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_buttons();
  void text_edited(const QString& text);
  void connect_to_selected();
  bool handle_key(int key);
  // Keys in the drop-down: Tab, and Up on its first row, give the keyboard
  // back to the field; Escape closes it.
  bool handle_list_key(int key);
  void restore_focus();

  app::i_ui_texts_t& texts_;
  connect_t connect_;
  std::function<bool()> file_manager_allowed_;
  i_address_suggestions_t* suggestions_;
  QAction* desktop_;
  QAction* files_;
  QAction* vpn_;
  QListWidget* dropdown_;
  QLabel* no_results_;
};

}  // namespace ui
