#include "ui/settings/two_factor_sheet.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "base/time/time_values.h"
#include "config/store/config_location.h"
#include "service/security/two_factor.h"
#include "ui/main/image_helpers.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_issuer[] = "tq.security.two_factor_auth.issuer";
}  // namespace

QString two_factor_sheet_t::enrolment_uri(const QString& label, const QString& secret_base32,
                                          const QString& issuer) {
  const QByteArray label_text = QUrl::toPercentEncoding(QStringLiteral("Korvane:") + label, ":");
  QString uri = QStringLiteral("otpauth://totp/") + QString::fromLatin1(label_text) +
                QStringLiteral("?secret=") + secret_base32;
  if (!issuer.isEmpty()) {
    uri += QStringLiteral("&issuer=") + QString::fromLatin1(QUrl::toPercentEncoding(issuer));
  }
  return uri;
}

QString two_factor_sheet_t::machine_label(config::config_provider_t* provider) {
  const base::string_t alias =
      setting_t<base::string_t>(provider, config::config_location_none, "tq.tqnet.alias")
          .read()
          .value;
  if (!alias.empty()) return qtext(alias);
  const uint32_t id =
      setting_t<uint32_t>(provider, config::config_location_none, "tq.tqnet.id").read().value;
  if (id != 0) return QString::number(id);
  return QStringLiteral("-");
}

two_factor_sheet_t::two_factor_sheet_t(const settings_context_t& context, QWidget* parent)
    : QDialog(parent), context_(context), logger_("two_factor_sheet") {
  setObjectName(QStringLiteral("two_factor_sheet"));
  local_clock_us = [] { return base::wall_clock_us(); };
  app::i_ui_texts_t& texts = *context_.texts;
  config::config_provider_t* provider = context_.provider;

  // A first enrolment finds no key, which is no fault to log.
  if (app::is_two_factor_enabled(provider)) key_ = app::read_two_factor_key(provider);
  if (key_.size() == 0) key_ = app::new_two_factor_key();
  const base::auto_blob_t base32 = key_.to_base32();
  secret_text_ = QString::fromLatin1(reinterpret_cast<const char*>(base32.data()),
                                     static_cast<int>(base32.size()));
  const QString issuer = qtext(
      setting_t<base::string_t>(provider, config::config_location_none, k_issuer).read().value);
  uri_ = enrolment_uri(machine_label(provider), secret_text_, issuer);

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(ui_text(texts, "tq.cfg.sec.two_factor_auth.enable"));
  title->setObjectName(QStringLiteral("title"));
  layout->addWidget(title);
  auto* info = new QLabel(ui_text(texts, "tq.dlg.two_factor_auth_enable.enable_text"));
  info->setWordWrap(true);
  layout->addWidget(info);
  qr_ = new QLabel;
  qr_->setAlignment(Qt::AlignCenter);
  const QByteArray uri_bytes = uri_.toUtf8();
  const QImage image = qr_code_image(std::string_view(uri_bytes.constData(), uri_bytes.size()));
  qr_->setPixmap(QPixmap::fromImage(image.scaled(200, 200, Qt::KeepAspectRatio)));
  qr_->setProperty("qr_image", image);
  layout->addWidget(qr_);
  secret_ = new QLabel(secret_text_);
  secret_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  secret_->setAlignment(Qt::AlignCenter);
  layout->addWidget(secret_);
  code_ = new QLineEdit;
  code_->setPlaceholderText(ui_text(texts, "tq.dlg.two_factor_auth_enable.code"));
  layout->addWidget(code_);
  // The user types the app's code next: the field has the keyboard.
  code_->setFocus();
  error_ = new QLabel;
  error_->setWordWrap(true);
  layout->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(ui_text(texts, "tq.dlg.cancel"));
  enable_ = new QPushButton(ui_text(texts, "tq.dlg.two_factor_auth_enable.enable"));
  enable_->setDefault(true);
  enable_->setEnabled(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(enable_);
  layout->addLayout(buttons);

  connect(code_, &QLineEdit::textChanged, this,
          [this](const QString& text) { enable_->setEnabled(!storing_ && text.size() == 6); });
  connect(enable_, &QPushButton::clicked, this, [this] { check(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (finished) finished();
    reject();
  });
}

void two_factor_sheet_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  logger_.info("Two-factor enrolment sheet shown");
}

two_factor_sheet_t::~two_factor_sheet_t() { key_.wipe(); }

void two_factor_sheet_t::check() {
  if (code_->text().toUtf8().size() != 6 || storing_) return;
  QPointer<two_factor_sheet_t> self(this);
  const bool asked = context_.server_time && context_.server_time([self](uint64_t time_ms) {
    if (self) self->server_time(time_ms);
  });
  if (!asked) server_time(0);
}

void two_factor_sheet_t::server_time(uint64_t time_ms) {
  if (time_ms == 0) {
    logger_.warning(
        "The service knows no server time; the code is checked against the local clock");
    time_ms = local_clock_us() / 1000;
  }
  const app::two_factor_codes_t codes = app::two_factor_codes(key_, time_ms * 1000);
  if (codes.empty()) return;
  const QByteArray typed = code_->text().toUtf8();
  if (typed.isEmpty()) return;
  for (const base::string_t& code : codes) {
    if (typed == QByteArray(code.c_str(), static_cast<int>(code.length()))) {
      storing_ = true;
      enable_->setEnabled(false);
      error_->clear();
      QPointer<two_factor_sheet_t> self(this);
      const bool sent =
          context_.store_two_factor_key && context_.store_two_factor_key(key_, [self](bool done) {
            if (self) self->stored(done);
          });
      if (!sent) stored(false);
      return;
    }
  }
  logger_.info("A typed two-factor code did not verify");
  error_->setText(QString::fromLatin1(failure_text));
}

void two_factor_sheet_t::stored(bool done) {
  storing_ = false;
  if (!done) {
    logger_.warning("The service did not store the two-factor key");
    // The service refused or could not be asked: the sheet stays for
    // another try, and nothing counts as enrolled.
    error_->setText(ui_text(*context_.texts, "tq.dlg.two_factor_auth_enable.not_stored"));
    enable_->setEnabled(code_->text().size() == 6);
    return;
  }
  logger_.info("The service stored the two-factor key");
  if (finished) finished();
  accept();
}

}  // namespace ui
