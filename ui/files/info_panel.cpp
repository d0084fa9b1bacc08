#include "ui/files/info_panel.h"

#include <QFileIconProvider>
#include <QGridLayout>
#include <QVBoxLayout>

#include "filetransfer/file_manager_texts.h"
#include "ui/files/byte_texts.h"
#include "ui/widgets/ui_text.h"

namespace ui {

fm_file_info_panel_t::fm_file_info_panel_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout();
  icon_ = new QLabel(this);
  icon_->setFixedSize(48, 48);
  auto* titles = new QVBoxLayout();
  name_ = new QLabel(this);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  summary_ = new QLabel(this);
  titles->addWidget(name_);
  titles->addWidget(summary_);
  head->addWidget(icon_);
  head->addLayout(titles, 1);
  layout->addLayout(head);
  spinner_ = new QProgressBar(this);
  spinner_->setRange(0, 0);
  spinner_->setMaximumHeight(8);
  spinner_->hide();
  layout->addWidget(spinner_);
  auto* grid = new QGridLayout();
  size_caption_ = new QLabel(ui_text(texts, "tq.dlg.file.property.size"), this);
  created_caption_ = new QLabel(ui_text(texts, "tq.dlg.file.property.ctime"), this);
  modified_caption_ = new QLabel(ui_text(texts, "tq.dlg.file.property.wtime"), this);
  size_ = new QLabel(this);
  created_ = new QLabel(this);
  modified_ = new QLabel(this);
  grid->addWidget(size_caption_, 0, 0, Qt::AlignRight);
  grid->addWidget(size_, 0, 1);
  grid->addWidget(created_caption_, 1, 0, Qt::AlignRight);
  grid->addWidget(created_, 1, 1);
  grid->addWidget(modified_caption_, 2, 0, Qt::AlignRight);
  grid->addWidget(modified_, 2, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addStretch(1);
  ok_ = new QPushButton(ui_text(texts, "tq.dlg.ok"), this);
  layout->addWidget(ok_, 0, Qt::AlignRight);
}

void fm_file_info_panel_t::set_group_mode(bool group) {
  created_caption_->setHidden(group);
  modified_caption_->setHidden(group);
}

void fm_file_info_panel_t::show_single_file_info(const fm_file_item_t& item) {
  spinner_->hide();
  set_group_mode(false);
  icon_->setPixmap(
      QFileIconProvider()
          .icon(item.is_directory ? QFileIconProvider::Folder : QFileIconProvider::File)
          .pixmap(48, 48));
  name_->setText(item.name);
  summary_->setText(item.readable_type);
  size_->setText(fm_bytes_text(item.size, true));
  created_->setText(item.has_dates ? fm_date_text(item.created_s) : QString());
  modified_->setText(item.has_dates ? fm_date_text(item.modified_s) : QString());
}

void fm_file_info_panel_t::show_intermediate_info(const fm_file_items_t& items) {
  spinner_->show();
  set_group_mode(true);
  root_count_ = static_cast<int>(items.size());
  icon_->setPixmap(QFileIconProvider().icon(QFileIconProvider::File).pixmap(48, 48));
  name_->setText(ui_text(texts_, "tq.dlg.file.property.title"));
  summary_->setText(ui_text(texts_, "tq.dlg.file.property.please_wait"));
}

void fm_file_info_panel_t::show_final_info(const app::entry_list_t& list, std::int32_t result) {
  spinner_->hide();
  set_group_mode(true);
  if (result != 0) {
    name_->setText(ui_text(texts_, "tq.dlg.file.property.title"));
    summary_->setText(ui_text(texts_, app::file_manager_error_key(result)));
    return;
  }
  if (!list || list->empty()) return;
  std::uint32_t files = 0, folders = 0;
  std::uint64_t total = 0;
  for (const app::file_info_t& entry : *list) {
    if (entry.is_directory()) {
      ++folders;
    } else {
      ++files;
      total += entry.size;
    }
  }
  QString name = QString::fromUtf8(list->begin()->name.c_str());
  if (root_count_ > 1) name += QStringLiteral(", ...");
  name_->setText(name);
  summary_->setText(format_ui_text(texts_, "tq.dlg.file.property.num_files_folders",
                                   {QString::number(files), QString::number(folders)}));
  size_->setText(fm_bytes_text(total, true));
}

}  // namespace ui
