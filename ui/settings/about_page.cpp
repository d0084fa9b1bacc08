#include "ui/settings/about_page.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "config/builtin/custom_build.h"
#include "ui/settings/page_controls.h"
#include "ui/widgets/ui_text.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("about");
  return log;
}

link_label_t* make_link(app::i_ui_texts_t& texts, const char* key, QWidget* parent) {
  auto* label = new link_label_t(ui_text(texts, key), parent);
  label->set_appearance(link_label_t::underlined);
  label->setObjectName(QString::fromLatin1(key));
  return label;
}

}  // namespace

about_page_t::about_page_t(const settings_context_t& context)
    : settings_page_t(context),
      model_(std::make_unique<about_model_t>(context.provider, *context.texts)),
      modifiers_([] { return QGuiApplication::queryKeyboardModifiers(); }) {
  setObjectName(QStringLiteral("tq.settings.about"));
}

QString about_page_t::page_title() const { return ui_text(*context().texts, "tq.about.title"); }

QIcon about_page_t::page_icon() const { return QIcon::fromTheme(QStringLiteral("menu_info")); }

void about_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto* program = new QLabel(ui_text(texts, "tq.about.ver.prog"), this);
  version_ = new QLabel(model_->version_text(), this);
  version_->setObjectName(QStringLiteral("version"));
  auto* commit_caption = new QLabel(ui_text(texts, "tq.about.ver.commit"), this);
  commit_ = new QLabel(model_->commit(), this);
  commit_->setObjectName(QStringLiteral("commit"));
  fingerprint_caption_ = new link_label_t(model_->fingerprint_caption(), this);
  fingerprint_caption_->set_appearance(link_label_t::underlined);
  fingerprint_caption_->set_click_handler([this] { show_hide_fingerprint(); });
  fingerprint_ = new QLabel(model_->fingerprint(), this);
  fingerprint_->setObjectName(QStringLiteral("fingerprint"));
  fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fingerprint_->hide();
  year_ = new QLabel(format_ui_text(texts, "tq.about.ver.year", {model_->build_year()}), this);
  year_->setObjectName(QStringLiteral("year"));
  auto* message = new QLabel(ui_text(texts, "tq.about.ver.message"), this);
  message->setWordWrap(true);
  auto* components = make_link(texts, "tq.about.ver.components", this);
  components->set_click_handler([this] { show_third_party_info(); });
  auto* privacy = make_link(texts, "tq.about.ver.privacy", this);
  // The policy carries the program's tracking parameters, as every page's
  // links to the web site do.
  const QUrl policy = tracked_link(texts, "tq.about.ver.privacy.href");
  privacy->set_link(policy);
  if (context().open_url) {
    privacy->set_click_handler([open = context().open_url, policy] {
      if (policy.isValid()) open(policy.toString(QUrl::FullyEncoded).toStdString());
    });
  }

  support_toggle_ = make_link(texts, "tq.about.support.title", this);
  support_toggle_->set_click_handler([this] { toggle_support_info(); });
  support_expanded_ = new QWidget(this);
  auto* support = new QVBoxLayout(support_expanded_);
  auto* send = make_link(texts, "tq.about.support.send", support_expanded_);
  send->set_click_handler([this] { send_support_info(); });
  auto* trace = make_link(texts, "tq.about.support.connection_trace", support_expanded_);
  trace->set_click_handler([this] { open_connection_trace(); });
  auto* web = make_link(texts, "tq.about.support.web", support_expanded_);
  web->set_link(ui_link(texts, "tq.about.support.web.href"));
  for (QWidget* widget :
       {static_cast<QWidget*>(send), static_cast<QWidget*>(trace), static_cast<QWidget*>(web)}) {
    support->addWidget(widget);
  }
  support_expanded_->hide();
  uninstall_ = new QPushButton(ui_text(texts, "tq.uninst.uninstall"), this);
  uninstall_->hide();
  connect(uninstall_, &QPushButton::clicked, this, [this] {
    if (context().uninstall) context().uninstall();
  });

  for (QWidget* widget : {static_cast<QWidget*>(program), static_cast<QWidget*>(version_),
                          static_cast<QWidget*>(commit_caption), static_cast<QWidget*>(commit_),
                          static_cast<QWidget*>(fingerprint_caption_),
                          static_cast<QWidget*>(fingerprint_), static_cast<QWidget*>(year_),
                          static_cast<QWidget*>(message), static_cast<QWidget*>(components),
                          static_cast<QWidget*>(privacy), static_cast<QWidget*>(support_toggle_),
                          support_expanded_, static_cast<QWidget*>(uninstall_)}) {
    layout->addWidget(widget);
  }
  layout->addStretch(1);
  // In the settings window the support block starts open without its toggle.
  if (presenter() != nullptr) {
    toggle_support_info();
    support_toggle_->hide();
  }
  can_be_uninstalled_ = context().can_be_uninstalled && context().can_be_uninstalled();
}

void about_page_t::showEvent(QShowEvent* event) {
  settings_page_t::showEvent(event);
  if (QWidget* top = window()) top->installEventFilter(this);
  if (context().report) context().report("about_panel", "detail=sp_about");
}

bool about_page_t::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_Control) {
      modifiers_changed(modifiers_());
    }
  }
  return settings_page_t::eventFilter(watched, event);
}

void about_page_t::modifiers_changed(Qt::KeyboardModifiers modifiers) {
  control_held_ = modifiers.testFlag(Qt::ControlModifier);
  const bool alt = modifiers.testFlag(Qt::AltModifier);
  logger().debug("The program %s be uninstalled here", can_be_uninstalled_ ? "can" : "cannot");
  if (uninstall_ != nullptr) uninstall_->setVisible(alt && can_be_uninstalled_);
}

void about_page_t::show_hide_fingerprint() {
  if (fingerprint_ == nullptr) return;
  fingerprint_->setVisible(fingerprint_->isHidden());
  control_held_ = modifiers_().testFlag(Qt::ControlModifier);
  if (control_held_) {
    dump_custom_overrides(context().provider, app::custom_settings_block::present(), logger());
  }
}

void about_page_t::toggle_support_info() {
  if (support_expanded_ == nullptr) return;
  support_expanded_->setVisible(support_expanded_->isHidden());
}

void about_page_t::send_support_info() {
  const support_mail_t mail = model_->support_mail();
  if (mail.address.empty()) {
    logger().info("No support address is set; no mail composed");
    return;
  }
  // The user sees which file goes with the mail before it is composed.
  alert_t alert;
  alert.title_key = "tq.about.support.send";
  alert.message_key = "tq.about.support.send_email.attachment";
  alert.button_keys = {"tq.dlg.ok", "tq.dlg.cancel"};
  QMessageBox* box = show_alert(this, *context().texts, alert, [this, mail](int button) {
    if (button != 0 || !context().send_mail) return;
    if (!context().send_mail(mail.address, mail.subject, mail.body, mail.attachment)) {
      logger().warning("The mail program did not start");
    }
  });
  box->setInformativeText(QString::fromStdString(mail.attachment));
}

void about_page_t::open_connection_trace() {
  if (!context().open_file) return;
  const bool system = context().is_global_service();
  const std::string path = about_model_t::connection_trace_path(system);
  if (path.empty()) {
    logger().warning("No data directory for the connection trace");
    return;
  }
  context().open_file(path);
}

QDialog* about_page_t::show_third_party_info() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* sheet = new QDialog(this);
  sheet->setObjectName(QStringLiteral("third_party"));
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(sheet);
  layout->addWidget(new QLabel(ui_text(texts, "tq.foss.title"), sheet));
  auto* text = new QPlainTextEdit(QString::fromLatin1(about_model_t::third_party_text()), sheet);
  text->setReadOnly(true);
  layout->addWidget(text, 1);
  auto* back = new QPushButton(ui_text(texts, "tq.foss.close"), sheet);
  back->setDefault(true);
  connect(back, &QPushButton::clicked, sheet, &QDialog::close);
  layout->addWidget(back);
  sheet->resize(600, 480);
  sheet->show();
  if (context().report) context().report("foss_panel", "");
  return sheet;
}

about_window_t::about_window_t(const settings_context_t& context, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("about_window"));
  setWindowTitle(ui_text(*context.texts, "tq.about.title"));
  page_ = new about_page_t(context);
  page_->load();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(page_);
  resize(420, 480);
}

}  // namespace ui
