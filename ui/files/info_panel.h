#pragma once
// The properties of a panel's selection in place of its list: one file's
// own data at once, or a waiting state and then the totals the side counts
// for a folder or several entries.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstdint>

#include "config/i18n/translation_source.h"
#include "filetransfer/entries.h"
#include "ui/files/file_item.h"

namespace ui {

class fm_file_info_panel_t : public QWidget {
 public:
  explicit fm_file_info_panel_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void set_group_mode(bool group);
  void show_single_file_info(const fm_file_item_t& item);
  void show_intermediate_info(const fm_file_items_t& items);
  void show_final_info(const app::entry_list_t& list, std::int32_t result);

  QPushButton* ok_button() const { return ok_; }
  bool waiting() const { return spinner_->isVisible(); }
  QString name_text() const { return name_->text(); }
  QString summary_text() const { return summary_->text(); }
  QString size_text() const { return size_->text(); }
  QString created_text() const { return created_->text(); }
  QString modified_text() const { return modified_->text(); }
  bool dates_shown() const { return !created_caption_->isHidden(); }

 private:
  app::i_ui_texts_t& texts_;
  int root_count_ = 0;
  QProgressBar* spinner_;
  QLabel *icon_, *name_, *summary_;
  QLabel *size_caption_, *created_caption_, *modified_caption_;
  QLabel *size_, *created_, *modified_;
  QPushButton* ok_;
};

}  // namespace ui
