#pragma once
// The General page: the interface language (taking effect after a
// restart), how desktop shortcuts behave in sessions, a few switches of the
// frontend, the folders of screenshots and chat logs, the usage-reporting
// consent and whether peers' online status is shown.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "ui/settings/page_controls.h"
#include "ui/settings/table_page.h"

namespace ui {

// The folder of one kind of saved file: a default folder, a chosen one
// and, for chat logs, none at all.
class folder_choice_t {
 public:
  struct spec_t {
    const char* mode_key;
    const char* path_key;
    const char *title, *none, *automatic, *custom;  // `none` null: no such mode
    const char* file_type;
    std::function<QString()> default_folder;
  };
  folder_choice_t(QWidget* page, const settings_context_t& context, spec_t spec);

  QGroupBox* box() const { return box_; }
  QRadioButton* none() const { return none_; }
  QRadioButton* automatic() const { return automatic_; }
  QRadioButton* custom() const { return custom_; }
  QPushButton* choose() const { return choose_; }
  QPushButton* path_link() const { return path_link_; }
  void update();

  path_chooser_t chooser;

 private:
  void open(QWidget* sender);

  QWidget* page_;
  const settings_context_t& context_;
  spec_t spec_;
  QGroupBox* box_;
  QRadioButton* none_ = nullptr;
  QRadioButton* automatic_;
  QRadioButton* custom_;
  QPushButton* choose_;
  QPushButton* path_link_;
};

class general_page_t : public table_page_t {
 public:
  general_page_t(const settings_context_t& context, const page_row_t& row);

  // The languages with string tables, lower case; "en" at least.
  static std::vector<std::string> languages();
  // The language in effect as a code of `codes`; empty when none matches.
  static std::string app_language(const std::vector<std::string>& codes, const std::string& chosen,
                                  const std::string& system);

  QComboBox* language() const { return language_; }
  QPushButton* restart_button() const { return restart_; }
  QCheckBox* transmit_shortcuts() const { return transmit_shortcuts_; }
  QCheckBox* host_key() const { return host_key_; }
  QCheckBox* system_shortcuts() const { return system_shortcuts_; }
  QCheckBox* address_book_on_start() const { return address_book_; }
  QCheckBox* comment_session() const { return comment_; }
  QCheckBox* original_resolution() const { return retina_; }
  QCheckBox* no_display_sleep() const { return display_sleep_; }
  QCheckBox* consent() const { return consent_; }
  QPushButton* consent_link() const { return consent_link_; }
  QCheckBox* online_status() const { return online_; }
  folder_choice_t& screenshots() { return *screenshots_; }
  folder_choice_t& chat_logs() { return *chat_logs_; }

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;

 private:
  void set_up();
  void language_changed(int index);

  std::vector<std::string> codes_;
  QComboBox* language_ = nullptr;
  QPushButton* restart_ = nullptr;
  QCheckBox* transmit_shortcuts_ = nullptr;
  QCheckBox* host_key_ = nullptr;
  QCheckBox* system_shortcuts_ = nullptr;
  QCheckBox* address_book_ = nullptr;
  QCheckBox* comment_ = nullptr;
  QCheckBox* retina_ = nullptr;
  QCheckBox* display_sleep_ = nullptr;
  QCheckBox* consent_ = nullptr;
  QPushButton* consent_link_ = nullptr;
  QCheckBox* online_ = nullptr;
  std::unique_ptr<folder_choice_t> screenshots_, chat_logs_;
};

}  // namespace ui
