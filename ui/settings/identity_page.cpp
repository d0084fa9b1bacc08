#include "ui/settings/identity_page.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include "app/identity/os_user_picture.h"
#include "base/logging/logger.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "config/store/derived_settings.h"
#include "imaging/image/desktop_picture.h"
#include "imaging/png/png_image.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_alias[] = "tq.tqnet.alias";
constexpr char k_name_show[] = "tq.privacy.name.show";
constexpr char k_name[] = "tq.privacy.name";
constexpr char k_image_show[] = "tq.privacy.image.show";
constexpr char k_trigger[] = "tq.privacy.trigger";
constexpr char k_preview[] = "tq.privacy.bkgnd.show";
constexpr int32_t k_where = config::config_location_user;

QImage qimage(const imaging::image_t& image) {
  if (!image.has_pixels() || image.format() != imaging::format_bgrx) return QImage();
  // Blue, green, red, x bytes are RGB32 on a little-endian machine.
  return QImage(image.bits(), image.width(), image.height(), image.stride(), QImage::Format_RGB32)
      .copy();
}

setting_read_t<uint32_t> read_number(config::config_provider_t* provider, const char* key) {
  return setting_t<uint32_t>(provider, config::config_location_none, key).read();
}
}  // namespace

identity_page_t::identity_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
  choose_picture = [this](QWidget* parent) {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
      patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    return QFileDialog::getOpenFileName(
        parent, ui_text(*this->context().texts, "tq.cfg.priv.image.select"), QString(),
        QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
  };
  desktop_picture = [] { return imaging::desktop_picture(); };
  choose_alias = [this] {
    if (this->context().choose_alias)
      this->context().choose_alias(this, [page = QPointer<identity_page_t>(this)] {
        if (page) page->set_up_alias();
      });
  };
}

QString identity_page_t::picture_path() {
  return qtext(app::data_locations::user_data_path("user.png"));
}

bool identity_page_t::save_picture(const QString& source, const QString& target) {
  base::logger_t logger("identity_page");
  QImage loaded(source);
  if (loaded.isNull()) {
    logger.debug("Could not read the picture %s", source.toUtf8().constData());
    return false;
  }
  loaded = loaded.convertToFormat(QImage::Format_RGB32);
  const QString part = target + QStringLiteral(".part");
  try {
    const imaging::image_header_t header{loaded.width(), loaded.height(), imaging::format_bgrx,
                                         static_cast<std::int32_t>(loaded.bytesPerLine())};
    const imaging::image_t view(header, loaded.bits());
    imaging::write_png(imaging::stretched(view, picture_side, picture_side), part.toStdString());
  } catch (const base::exception_t& error) {
    logger.debug("Could not save the picture %s: %s", source.toUtf8().constData(), error.what());
    QFile::remove(part);
    return false;
  }
  // The previous picture stays until the new one is whole.
  if (std::rename(part.toUtf8().constData(), target.toUtf8().constData()) != 0) {
    QFile::remove(part);
    return false;
  }
  return true;
}

void identity_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto box = [&](const char* key) {
    auto* made = new QGroupBox(ui_text(texts, key), this);
    layout->addWidget(made);
    return std::make_pair(made, new QVBoxLayout(made));
  };
  QVBoxLayout* alias = box("tq.sys_info.alias").second;
  alias_label_ = new QLabel;
  alias_button_ = new QPushButton(ui_text(texts, "tq.connect.share.choose_alias"));
  alias->addWidget(alias_label_);
  alias->addWidget(alias_button_);
  connect(alias_button_, &QPushButton::clicked, this, [this] {
    if (choose_alias) choose_alias();
  });

  QVBoxLayout* name = box("tq.cfg.priv.name").second;
  auto* name_group = new QButtonGroup(this);
  os_name_ = new QRadioButton(ui_text(texts, "tq.cfg.priv.name.acc"));
  custom_name_ = new QRadioButton(ui_text(texts, "tq.cfg.priv.name.user"));
  name_field_ = new QLineEdit;
  for (QRadioButton* radio : {os_name_, custom_name_}) {
    name_group->addButton(radio);
    name->addWidget(radio);
  }
  name->addWidget(name_field_);
  connect(name_group, &QButtonGroup::buttonClicked, this, [this] {
    name_field_->setEnabled(custom_name_->isChecked());
    context().provider->set_uint32(k_where, k_name_show, os_name_->isChecked() ? 1 : 2);
  });
  connect(name_field_, &QLineEdit::editingFinished, this, [this] {
    setting_t<base::string_t>(context().provider, k_where, k_name)
        .write(store_text(name_field_->text()));
  });

  QVBoxLayout* picture = box("tq.cfg.priv.image").second;
  picture_mode_ = std::make_unique<choice_group_t>(this);
  picture_mode_->add(ui_text(texts, "tq.cfg.priv.image.none"), 0, picture);
  picture_mode_->add(ui_text(texts, "tq.cfg.priv.image.acc"), 1, picture);
  picture_mode_->add(ui_text(texts, "tq.cfg.priv.image.user"), 2, picture);
  picture_view_ = new QLabel;
  picture_view_->setFixedSize(picture_side, picture_side);
  picture_view_->setScaledContents(true);
  picture_view_->setStyleSheet(QStringLiteral("border: 1px solid lightgray; border-radius: 6px;"));
  choose_button_ = new QPushButton(ui_text(texts, "tq.cfg.priv.button.choose"));
  picture->addWidget(picture_view_);
  picture->addWidget(choose_button_);
  connect(picture_mode_->group(), &QButtonGroup::buttonClicked, this,
          [this] { picture_mode_changed(); });
  connect(choose_button_, &QPushButton::clicked, this, [this] { choose_custom_picture(false); });

  auto preview = box("tq.cfg.priv.bkgnd");
  preview_box_ = preview.first;
  preview_mode_ = std::make_unique<choice_group_t>(this);
  preview_mode_->add(ui_text(texts, "tq.cfg.priv.bkgnd.none"), 2, preview.second);
  preview_mode_->add(ui_text(texts, "tq.cfg.priv.bkgnd.acc"), 1, preview.second);
  preview_mode_->add(ui_text(texts, "tq.cfg.priv.bkgnd.scrshot"), 0, preview.second);
  preview_view_ = new QLabel;
  preview_view_->setFixedSize(160, 100);
  preview_view_->setScaledContents(true);
  preview_view_->setStyleSheet(
      QStringLiteral("border: 1px solid lightgray; border-radius: 6px; background: #2f6fde;"));
  preview.second->addWidget(preview_view_);
  connect(preview_mode_->group(), &QButtonGroup::buttonClicked, this, [this] {
    uint32_t mode = 0;
    if (preview_mode_->checked_value(mode)) {
      context().provider->set_uint32(k_where, k_preview, mode);
    }
    set_up_preview();
  });
  layout->addStretch(1);

  set_up_alias();
  set_up_name();
  set_up_picture();
  set_up_preview();
}

void identity_page_t::set_up_alias() {
  config::config_provider_t* provider = context().provider;
  const bool full = app::has_full_alias(provider);
  alias_label_->setVisible(full);
  alias_button_->setVisible(!full);
  if (full) {
    alias_label_->setText(qtext(
        setting_t<base::string_t>(provider, config::config_location_none, k_alias).read().value));
  } else {
    alias_button_->setEnabled(context().alias_claimable ? context().alias_claimable()
                                                        : app::can_set_alias(provider));
    alias_button_->setToolTip(QString());
  }
}

void identity_page_t::set_up_name() {
  config::config_provider_t* provider = context().provider;
  const setting_read_t<base::string_t> name =
      setting_t<base::string_t>(provider, config::config_location_none, k_name).read();
  const setting_read_t<uint32_t> mode = read_number(provider, k_name_show);
  name_field_->setText(qtext(name.value));
  (mode.value == 2 ? custom_name_ : os_name_)->setChecked(true);
  name_field_->setEnabled(mode.value == 2 && !name.forced);
  os_name_->setEnabled(!mode.forced);
  custom_name_->setEnabled(!mode.forced);
}

void identity_page_t::set_up_picture() {
  const setting_read_t<uint32_t> mode = read_number(context().provider, k_image_show);
  picture_mode_->show(mode.value == 1 || mode.value == 2 ? mode.value : 0);
  choose_button_->setEnabled(mode.value == 2);
  picture_mode_->set_enabled(!mode.forced);
  picture_view_->setPixmap(QPixmap::fromImage(picture_of(mode.value)));
}

QImage identity_page_t::picture_of(uint32_t mode) const {
  try {
    if (mode == 1) return qimage(app::get_os_user_picture());
    if (mode == 2) {
      const QImage file(picture_path());
      if (file.isNull()) base::logger_t("identity_page").warning("No user picture to show");
      return file;
    }
    return qimage(app::default_user_picture());
  } catch (const base::exception_t&) {
    base::logger_t("identity_page").warning("The user picture could not be loaded");
    return QImage();
  }
}

void identity_page_t::picture_mode_changed() {
  config::config_provider_t* provider = context().provider;
  previous_picture_mode_ = read_number(provider, k_image_show).value;
  choose_button_->setEnabled(false);
  uint32_t mode = 0;
  if (!picture_mode_->checked_value(mode)) return;
  provider->set_uint32(k_where, k_image_show, mode);
  if (mode == 2) {
    choose_button_->setEnabled(true);
    choose_custom_picture(true);
    return;
  }
  picture_view_->setPixmap(QPixmap::fromImage(picture_of(mode)));
}

void identity_page_t::choose_custom_picture(bool from_radio) {
  config::config_provider_t* provider = context().provider;
  if (!from_radio) previous_picture_mode_ = read_number(provider, k_image_show).value;
  const QString chosen = choose_picture ? choose_picture(this) : QString();
  if (chosen.isEmpty()) {
    provider->set_uint32(k_where, k_image_show, previous_picture_mode_);
    set_up_picture();
    return;
  }
  if (!save_picture(chosen, picture_path())) {
    set_up_picture();
    return;
  }
  picture_view_->setPixmap(QPixmap::fromImage(picture_of(2)));
  setting_t<bool> trigger(provider, k_where, k_trigger);
  trigger.write(!trigger.read().value);
}

void identity_page_t::set_up_preview() {
  if (!client_config_t(context().provider).allows(client_feature_t::incoming_connections)) {
    preview_box_->hide();
    return;
  }
  const setting_read_t<uint32_t> mode = read_number(context().provider, k_preview);
  preview_mode_->show(mode.value);
  preview_mode_->set_enabled(!mode.forced);
  if (mode.value == 1 && desktop_picture) {
    preview_view_->setPixmap(QPixmap::fromImage(qimage(desktop_picture())));
  } else if (mode.value == 0 || mode.value == 2) {
    preview_view_->setPixmap(QPixmap());
  }
}

}  // namespace ui
