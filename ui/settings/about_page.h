#pragma once
// The About page of the settings window, also the content of the
// stand-alone About window: version and commit, the fingerprint shown on
// a click (with Control held the custom-build overrides go to the log),
// the build year, the notices and the support block. The uninstall button
// shows only while Alt is held on an installed copy with a current helper.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <memory>

#include "ui/settings/about_model.h"
#include "ui/settings/settings_page.h"
#include "ui/widgets/small_widgets.h"

namespace ui {

class about_page_t : public settings_page_t {
 public:
  explicit about_page_t(const settings_context_t& context);

  QString page_title() const override;
  QIcon page_icon() const override;
  bool is_hidden() const override { return false; }
  bool is_protected() const override { return false; }

  // The held keys as the window system reports them (test seam).
  void set_modifier_source(std::function<Qt::KeyboardModifiers()> source) {
    modifiers_ = std::move(source);
  }
  // The keys held changed.
  void modifiers_changed(Qt::KeyboardModifiers modifiers);
  void show_hide_fingerprint();
  void toggle_support_info();
  void send_support_info();
  void open_connection_trace();
  // The licences, as a sheet of the page.
  QDialog* show_third_party_info();

  about_model_t& model() { return *model_; }
  QLabel* version_label() const { return version_; }
  QLabel* commit_label() const { return commit_; }
  QLabel* fingerprint_label() const { return fingerprint_; }
  link_label_t* fingerprint_caption() const { return fingerprint_caption_; }
  QLabel* year_label() const { return year_; }
  QWidget* support_expanded() const { return support_expanded_; }
  link_label_t* support_toggle() const { return support_toggle_; }
  QPushButton* uninstall_button() const { return uninstall_; }
  bool can_be_uninstalled() const { return can_be_uninstalled_; }

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<about_model_t> model_;
  std::function<Qt::KeyboardModifiers()> modifiers_;
  QLabel* version_ = nullptr;
  QLabel* commit_ = nullptr;
  link_label_t* fingerprint_caption_ = nullptr;
  QLabel* fingerprint_ = nullptr;
  QLabel* year_ = nullptr;
  link_label_t* support_toggle_ = nullptr;
  QWidget* support_expanded_ = nullptr;
  QPushButton* uninstall_ = nullptr;
  bool can_be_uninstalled_ = false;
  bool control_held_ = false;
};

// The stand-alone About window: the About page outside the settings window.
class about_window_t : public QWidget {
 public:
  explicit about_window_t(const settings_context_t& context, QWidget* parent = nullptr);
  about_page_t* page() const { return page_; }

 private:
  about_page_t* page_;
};

}  // namespace ui
