#include "ui/widgets/install/install_view.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "ui/widgets/ui_defaults.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

struct state_texts_t {
  const char* title;
  const char* message;
  const char* button;
  bool start_installed;
};

state_texts_t texts_of(install_state_t state) {
  switch (state) {
    case install_state_t::install:
      return {"tq.connect.install.osx.install.headline", "tq.connect.install.osx.install.text",
              "tq.inst.ok", false};
    case install_state_t::update:
      return {"tq.connect.install.osx.update.headline", "tq.inst.update_hint", "tq.inst.update_btn",
              false};
    case install_state_t::downgrade:
      return {"tq.inst.downgrade", "tq.inst.downgrade_hint", "tq.inst.downgrade_btn", true};
    case install_state_t::reinstall:
      return {"tq.connect.install.is_up_to_date.short", "tq.connect.install.is_up_to_date",
              "tq.connect.install.osx.reinstall.btn", true};
  }
  return {"", "", "", false};
}

}  // namespace

install_view_t::install_view_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                               install_view_inputs_t inputs, install_view_hooks_t hooks,
                               QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      settings_(settings),
      inputs_(std::move(inputs)),
      hooks_(std::move(hooks)),
      state_(install_state_of(inputs_.running_version, inputs_.installed_version)) {
  if (!hooks_.open_url) hooks_.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  const state_texts_t shown = texts_of(state_);
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  QFont big = title_->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  title_->setFont(big);
  title_->setText(state_ == install_state_t::reinstall
                      ? format_ui_text(texts_, shown.title, {*inputs_.installed_version})
                      : ui_text(texts_, shown.title));
  message_ = new QLabel(ui_text(texts_, shown.message), this);
  message_->setWordWrap(true);
  auto* versions = new QHBoxLayout;
  auto* this_version = new QLabel(inputs_.running_version, this);
  installed_label_ = new QLabel(this);
  if (inputs_.installed_version)
    installed_label_->setText(
        QStringLiteral("Installed version: %1").arg(*inputs_.installed_version));
  show_installed_ = new QPushButton(ui_text(texts_, "tq.inst.show_installed"), this);
  show_installed_->setVisible(inputs_.installed_version.has_value());
  connect(show_installed_, &QPushButton::clicked, this, [this] {
    if (hooks_.show_installed) hooks_.show_installed();
  });
  versions->addWidget(this_version);
  versions->addStretch(1);
  versions->addWidget(installed_label_);
  versions->addWidget(show_installed_);

  consent_ = new QCheckBox(ui_text(texts_, "tq.inst.allow_data"), this);
  consent_->setChecked(inputs_.consent);
  auto* consent_text = new QLabel(ui_text(texts_, "tq.telemetry.consent_text"), this);
  consent_text->setWordWrap(true);
  auto* revoke = new QLabel(ui_text(texts_, "tq.telemetry.consent_revoke_text"), this);
  revoke->setWordWrap(true);
  auto* links = new QHBoxLayout;
  const auto link_button = [&](const char* title_key, const char* link_key) {
    auto* button = new QPushButton(ui_text(texts_, title_key), this);
    button->setFlat(true);
    QFont underlined = button->font();
    underlined.setUnderline(true);
    button->setFont(underlined);
    const QUrl url = ui_link(texts_, link_key);
    connect(button, &QPushButton::clicked, this, [this, url] {
      if (url.isValid()) hooks_.open_url(url);
    });
    links->addWidget(button);
  };
  link_button("tq.inst.consent_learn_more", "tq.about.ver.privacy.href");
  link_button("tq.inst.eula_link", "tq.inst.eula.href");
  link_button("tq.about.ver.privacy", "tq.about.ver.privacy.href");
  links->addStretch(1);
  auto* licence = new QLabel(ui_text(texts_, "tq.inst.accept_info"), this);
  licence->setWordWrap(true);

  auto* buttons = new QHBoxLayout;
  cancel_ = new QPushButton(ui_text(texts_, "tq.inst.cancel"), this);
  start_installed_ = new QPushButton(ui_text(texts_, "tq.inst.start_installed"), this);
  install_ = new QPushButton(ui_text(texts_, shown.button), this);
  start_installed_->setVisible(shown.start_installed);
  // Return presses the start-installed button where it shows, else install.
  (shown.start_installed ? start_installed_ : install_)->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  buttons->addWidget(start_installed_);
  buttons->addWidget(install_);
  connect(install_, &QPushButton::clicked, this, [this] { press_install(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { press_cancel(); });
  connect(start_installed_, &QPushButton::clicked, this, [this] {
    if (hooks_.start_installed) hooks_.start_installed();
    ended_ = true;
    if (hooks_.quit) hooks_.quit(0);
  });

  layout->addWidget(title_);
  layout->addWidget(message_);
  layout->addLayout(versions);
  layout->addWidget(consent_);
  layout->addWidget(consent_text);
  layout->addWidget(revoke);
  layout->addWidget(licence);
  layout->addLayout(links);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(520, 380);
}

QPushButton* install_view_t::default_button() const {
  return start_installed_->isDefault() ? start_installed_ : install_;
}

void install_view_t::press_install() {
  write_ui_default(settings_, consent_on_update_key, consent_->isChecked());
  // Updates over 8.1.2 and older forget the privacy decisions first.
  if (is_update() && compare_versions(*inputs_.installed_version, QStringLiteral("8.1.2")) <= 0 &&
      hooks_.reset_privacy)
    hooks_.reset_privacy();
  if (hooks_.install && hooks_.install()) {
    ended_ = true;
    if (hooks_.quit) hooks_.quit(0);
    return;
  }
  auto* alert =
      new QMessageBox(QMessageBox::Warning, QString(), ui_text(texts_, "tq.inst.launcher.error"),
                      QMessageBox::NoButton, this);
  const QString problem = hooks_.install_problem ? hooks_.install_problem() : QString();
  alert->setInformativeText(
      format_ui_text(texts_, "tq.inst.launcher.advanced_error",
                     {problem.isEmpty() ? QStringLiteral("Unknown error.") : problem}));
  alert->addButton(ui_text(texts_, "tq.dlg.ok"), QMessageBox::AcceptRole);
  alert->setObjectName(QStringLiteral("install_error"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->show();
}

void install_view_t::press_cancel() {
  remove_ui_default(settings_, consent_on_update_key);
  ended_ = true;
  if (inputs_.as_sheet) {
    if (QWidget* sheet = window(); sheet != nullptr && sheet != this) sheet->close();
    hide();
    return;
  }
  if (hooks_.quit) hooks_.quit(0);
}

void install_view_t::closeEvent(QCloseEvent* event) {
  // Closing the window cancels.
  if (!ended_) press_cancel();
  QWidget::closeEvent(event);
}

}  // namespace ui
