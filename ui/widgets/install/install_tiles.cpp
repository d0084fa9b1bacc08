#include "ui/widgets/install/install_tiles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/widgets/colours.h"
#include "ui/widgets/install/install_view.h"
#include "ui/widgets/ui_defaults.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

struct tile_texts_t {
  const char* title;
  const char* description;
  const char* link;
  bool title_has_version;
  bool description_has_version;
};

tile_texts_t tile_texts(install_tile_mode_t mode) {
  constexpr const char* title = "tq.connect.install.status.v5.title";
  switch (mode) {
    case install_tile_mode_t::up_to_date:
      return {title, "tq.connect.install.is_up_to_date", "", false, false};
    case install_tile_mode_t::not_installed:
      return {title, "tq.connect.install", "tq.connect.install.osx.install.btn", false, false};
    case install_tile_mode_t::older_installed:
      return {title, "tq.connect.install.is_outdated", "tq.connect.install.osx.update.btn", false,
              true};
    case install_tile_mode_t::newer_installed:
      return {title, "tq.connect.install.newer_hint", "tq.connect.install.osx.install.btn", false,
              false};
    case install_tile_mode_t::same_installed:
      return {"tq.connect.install.is_up_to_date.short", "tq.connect.install.is_up_to_date",
              "tq.connect.install.osx.reinstall.btn", true, false};
    case install_tile_mode_t::download_available:
      return {"tq.connect.install.update.v5.title", "tq.connect.install.update.available",
              "tq.file_manager.download", false, true};
  }
  return {title, "", "", false, false};
}

void set_fill(QWidget& widget, const QColor& fill, const QColor& text) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, fill);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
  widget.setAutoFillBackground(true);
  widget.setPalette(palette);
}

}  // namespace

install_status_tile_t::install_status_tile_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QFrame(parent), texts_(texts) {
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  description_ = new QLabel(this);
  description_->setWordWrap(true);
  link_ = new QPushButton(this);
  link_->setFlat(true);
  QFont underlined = link_->font();
  underlined.setUnderline(true);
  link_->setFont(underlined);
  layout->addWidget(title_);
  layout->addWidget(description_);
  layout->addWidget(link_, 0, Qt::AlignLeft);
  connect(link_, &QPushButton::clicked, this, [this] {
    if (mode_ == install_tile_mode_t::download_available) {
      if (open_download_page) open_download_page();
    } else if (open_install_view) {
      open_install_view();
    }
  });
  setFixedSize(260, 120);
  set_model(install_tile_mode_t::up_to_date, {});
}

QColor install_status_tile_t::fill() const { return palette().color(QPalette::Window); }

void install_status_tile_t::set_model(install_tile_mode_t mode, const QString& version) {
  mode_ = mode;
  const tile_texts_t shown = tile_texts(mode);
  title_->setText(shown.title_has_version ? format_ui_text(texts_, shown.title, {version})
                                          : ui_text(texts_, shown.title));
  description_->setText(shown.description_has_version
                            ? format_ui_text(texts_, shown.description, {version})
                            : ui_text(texts_, shown.description));
  const QString link = *shown.link == '\0' ? QString() : ui_text(texts_, shown.link);
  link_->setText(link);
  link_->setVisible(!link.isEmpty());
  if (mode == install_tile_mode_t::up_to_date)
    set_fill(*this, QApplication::palette().color(QPalette::Button),
             QApplication::palette().color(QPalette::ButtonText));
  else
    set_fill(*this, select_colour(13), Qt::white);
  update();
}

install_service_tile_t::install_service_tile_t(app::i_ui_texts_t& texts,
                                               config::config_provider_t* settings, QWidget* parent)
    : QFrame(parent), texts_(texts), settings_(settings) {
  set_fill(*this, select_colour(18), Qt::white);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(ui_text(texts_, "tq.connect.svc_osx.title"), this);
  title->setWordWrap(true);
  close_ = new QPushButton(QStringLiteral("×"), this);
  close_->setFlat(true);
  top->addWidget(title, 1);
  top->addWidget(close_);
  auto* description = new QLabel(ui_text(texts_, "tq.connect.svc_osx.msg"), this);
  description->setWordWrap(true);
  install_ = new QPushButton(ui_text(texts_, "tq.connect.install.osx.install.btn"), this);
  install_->setFlat(true);
  layout->addLayout(top);
  layout->addWidget(description);
  layout->addWidget(install_, 0, Qt::AlignLeft);
  // As tall as its texts need at the tile's width.
  setFixedWidth(260);
  setFixedHeight(std::max(120, layout->totalHeightForWidth(260)));
  connect(install_, &QPushButton::clicked, this, [this] {
    hide();
    if (install_service) install_service();
  });
  confirm_dismissal = [this](std::function<void()> done) {
    auto* alert = new QMessageBox(QMessageBox::Information, QString(),
                                  ui_text(texts_, "tq.connect.svc_osx.dismiss_msg"),
                                  QMessageBox::NoButton, this);
    alert->addButton(ui_text(texts_, "tq.dlg.ok"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [done] { done(); });
    alert->open();
  };
  connect(close_, &QPushButton::clicked, this, [this] {
    confirm_dismissal([this] {
      // Whatever the answer, the offer goes for good.
      write_ui_default(settings_, refused_service_key, true);
      hide();
      if (tiles_changed) tiles_changed();
    });
  });
}

bool install_service_tile_t::offered(config::config_provider_t* settings) {
  return !read_ui_default(settings, refused_service_key);
}

}  // namespace ui
