#pragma once
// The head of a panel: the side's user (picture, name, which side) and the
// navigation and action buttons; and the Go menu, whose Back and Enclosing
// Folder follow the focused panel's navigation bits.

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidget>
#include <cstdint>

#include "config/i18n/translation_source.h"
#include "protocol/records/user_identity.h"

namespace ui {

inline constexpr std::uint32_t fm_nav_back = 0x02;
inline constexpr std::uint32_t fm_nav_up = 0x04;

class fm_panel_controls_t : public QWidget {
 public:
  fm_panel_controls_t(bool remote, app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  // "name (alias)" and the picture, or the default picture when the PNG is
  // missing or does not decode.
  void show_identity(const app::user_identity_t& identity);

  QLabel* user_pic;
  QLabel* user_name;
  QLabel* this_or_remote_label;
  QToolButton* delete_button;
  QToolButton* make_dir_button;
  QToolButton* transfer_file_button;
  QToolButton* dir_back_button;
  QToolButton* dir_up_button;
  QToolButton* dir_home_button;
  QComboBox* dir_history_combo;
  QToolButton* refresh_button;
};

class session_go_menu_t : public QMenu {
 public:
  explicit session_go_menu_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void set_available_file_navigations(std::uint32_t bits);
  std::uint32_t available_file_navigations() const { return bits_; }
  int loads() const { return loads_; }
  // Told when an item is chosen: the bit it stands for.
  std::function<void(std::uint32_t)> chosen;

 private:
  void load_menu();

  app::i_ui_texts_t& texts_;
  std::uint32_t bits_ = 0;
  int loads_ = 0;
};

}  // namespace ui
