#pragma once
// The Identity page: how this machine shows itself to peers: its alias,
// the user name (the account's or one of the user's own), the user picture
// (none, the account's, or a chosen one saved as "user.png") and the desk
// preview (none, the desktop picture, or a screenshot). The own-identity
// object watches the same keys.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>

#include "imaging/image/image.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/table_page.h"

namespace ui {

class identity_page_t : public table_page_t {
 public:
  static constexpr int picture_side = 100;

  identity_page_t(const settings_context_t& context, const page_row_t& row);

  // The picture file the page writes, in the user data directory.
  static QString picture_path();
  // Scales the picture at `source` to the square and writes it as an
  // opaque PNG, replacing the previous file only once the new one is
  // whole; false when it cannot be read or written.
  static bool save_picture(const QString& source, const QString& target);

  // Replaced by tests: the picture file chooser (empty: cancelled), the
  // alias panel, and the desktop picture.
  std::function<QString(QWidget* parent)> choose_picture;
  std::function<void()> choose_alias;
  std::function<imaging::image_t()> desktop_picture;

  QLabel* alias_label() const { return alias_label_; }
  QPushButton* alias_button() const { return alias_button_; }
  QRadioButton* os_name() const { return os_name_; }
  QRadioButton* custom_name() const { return custom_name_; }
  QLineEdit* name_field() const { return name_field_; }
  choice_group_t& picture_mode() { return *picture_mode_; }
  QPushButton* choose_button() const { return choose_button_; }
  QLabel* picture_view() const { return picture_view_; }
  QGroupBox* preview_box() const { return preview_box_; }
  choice_group_t& preview_mode() { return *preview_mode_; }
  QLabel* preview_view() const { return preview_view_; }

 protected:
  void build() override;

 private:
  void set_up_alias();
  void set_up_name();
  void set_up_picture();
  void set_up_preview();
  void picture_mode_changed();
  void choose_custom_picture(bool from_radio);
  QImage picture_of(uint32_t mode) const;

  uint32_t previous_picture_mode_ = 1;
  QLabel* alias_label_ = nullptr;
  QPushButton* alias_button_ = nullptr;
  QRadioButton* os_name_ = nullptr;
  QRadioButton* custom_name_ = nullptr;
  QLineEdit* name_field_ = nullptr;
  std::unique_ptr<choice_group_t> picture_mode_;
  QPushButton* choose_button_ = nullptr;
  QLabel* picture_view_ = nullptr;
  QGroupBox* preview_box_ = nullptr;
  std::unique_ptr<choice_group_t> preview_mode_;
  QLabel* preview_view_ = nullptr;
};

}  // namespace ui
