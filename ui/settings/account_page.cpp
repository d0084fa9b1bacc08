#include "ui/settings/account_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/register_sheet.h"
#include "ui/settings/reset_sheet.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr uint8_t k_method_basic = 22;
constexpr uint8_t k_method_provider = 23;

QPushButton* link_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

base::logger_t& account_log() {
  static base::logger_t log("settings");
  return log;
}

void wipe(QString& text) {
  text.fill(QChar(u'\0'));
  text.clear();
}
}  // namespace

account_page_t::account_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
  web_timer_.setSingleShot(true);
  connect(&web_timer_, &QTimer::timeout, this, [this] {
    if (web_state_.isEmpty()) return;
    web_state_.clear();
    if (app::account_client_t* c = client()) c->cancel();
    end(result_t::from_tqnet_code(16));
  });
}

account_page_t::~account_page_t() {
  // A web login nobody waits for any more ends at the service too.
  give_up_web_login();
  forget_credentials();
  bridge_.reset();
}

app::account_client_t* account_page_t::client() const {
  return context().account ? context().account() : nullptr;
}

bool account_page_t::signed_in() const {
  app::account_client_t* c = client();
  return c != nullptr && c->get_account_info().state == 1;
}

void account_page_t::give_up_web_login() {
  if (web_state_.isEmpty()) return;
  web_state_.clear();
  web_timer_.stop();
  account_log().info("The running web login is cancelled");
  if (app::account_client_t* c = client()) c->cancel();
}

void account_page_t::set_stand_alone(bool open_address_book_on_login,
                                     std::function<void()> dismiss) {
  open_address_book_on_login_ = open_address_book_on_login;
  dismiss_ = std::move(dismiss);
  if (close_ != nullptr) close_->setVisible(stand_alone());
}

void account_page_t::cancel() {
  if (forced_ && client() != nullptr && !signed_in()) {
    account_log().info("The required login is given up: the program ends");
    if (context().quit) context().quit();
    return;
  }
  if (!web_state_.isEmpty()) {
    give_up_web_login();
    end(result_t::from_tqnet_code(35));
  }
  if (!stand_alone()) return;
  dismiss_();
}

void account_page_t::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    event->accept();
    return;
  }
  table_page_t::keyPressEvent(event);
}

void account_page_t::hideEvent(QHideEvent* event) {
  table_page_t::hideEvent(event);
  // The page's window closed (not minimised, not another page chosen): a
  // running web login ends, and the page shows no busy state when it opens
  // again.
  if (event->spontaneous() || web_state_.isEmpty() || window() == nullptr ||
      window()->isVisible()) {
    return;
  }
  give_up_web_login();
  end(result_t::from_tqnet_code(35));
}

QLabel* account_page_t::error() const {
  QWidget* view = views_->currentWidget();
  for (QLabel* label : errors_) {
    if (view->isAncestorOf(label)) return label;
  }
  return errors_.front();
}

register_sheet_t* account_page_t::register_sheet() const {
  return static_cast<register_sheet_t*>(register_sheet_.data());
}

reset_sheet_t* account_page_t::reset_sheet() const {
  return static_cast<reset_sheet_t*>(reset_sheet_.data());
}

QString account_page_t::result_text(app::i_ui_texts_t& texts, const result_t& result) {
  switch (result.code) {
    case 1:
    case 35:
      return QStringLiteral("");
    case 2:
    case 4:
    case 16:
      return ui_text(texts, "tq.account.er.timeout");
    case 7:
      return ui_text(texts, "tq.account.er.internal_error");
    case 31:
      return QString();
    case 32:
      return ui_text(texts, "tq.account.er.invalid_login");
    case 38:
      return ui_text(texts, "tq.account.er.email.unverified");
    case 41:
      return ui_text(texts, "tq.account.er.orga.invalid");
    default:
      return format_ui_text(texts, "tq.account.er.generic", {qtext(result_to_string(result))});
  }
}

QWidget* account_page_t::make_personal() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  auto* title = new QLabel(ui_text(texts, "tq.account.login.title"));
  layout->addWidget(title);
  auto* form = new QFormLayout;
  email_ = new QLineEdit;
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(ui_text(texts, "tq.account.email"), email_);
  form->addRow(ui_text(texts, "tq.account.login.passwd"), password_);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  forgot_ = link_button(ui_text(texts, "tq.account.login.forgot_passwd"));
  login_ = new QPushButton(ui_text(texts, "tq.account.login.login"));
  login_->setDefault(true);
  row->addWidget(forgot_);
  row->addStretch(1);
  row->addWidget(login_);
  layout->addLayout(row);
  errors_.push_back(new QLabel);
  layout->addWidget(errors_.back());
  sso_ = new QPushButton(ui_text(texts, "tq.account.login.sso"));
  layout->addWidget(sso_);
  auto* reg_title = new QLabel(ui_text(texts, "tq.account.register.title"));
  layout->addWidget(reg_title);
  auto* reg_row = new QHBoxLayout;
  not_user_ = new QLabel(ui_text(texts, "tq.account.not_a_user_yet"));
  register_ = new QPushButton(ui_text(texts, "tq.account.register.register"));
  reg_row->addWidget(not_user_);
  reg_row->addStretch(1);
  reg_row->addWidget(register_);
  layout->addLayout(reg_row);
  install_ = link_button(ui_text(texts, "tq.connect.install.osx.install.btn"));
  install_->setVisible(static_cast<bool>(context().open_install));
  layout->addWidget(install_, 0, Qt::AlignLeft);
  layout->addStretch(1);
  return view;
}

QWidget* account_page_t::make_organisation() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->addWidget(new QLabel(ui_text(texts, "tq.account.sso.title_generic")));
  auto* form = new QFormLayout;
  org_field_ = new QLineEdit;
  form->addRow(ui_text(texts, "tq.account.sso.organization"), org_field_);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  org_back_ = new QPushButton(ui_text(texts, "tq.account.login.pass"));
  next_ = new QPushButton(ui_text(texts, "tq.account.login.next"));
  row->addWidget(org_back_);
  row->addStretch(1);
  row->addWidget(next_);
  layout->addLayout(row);
  errors_.push_back(new QLabel);
  layout->addWidget(errors_.back());
  layout->addStretch(1);
  return view;
}

QWidget* account_page_t::make_sign_on() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  sso_title_ = new QLabel;
  layout->addWidget(sso_title_);
  auto* form = new QFormLayout;
  sso_email_ = new QLineEdit;
  sso_password_ = new QLineEdit;
  sso_password_->setEchoMode(QLineEdit::Password);
  form->addRow(ui_text(texts, "tq.account.email"), sso_email_);
  form->addRow(ui_text(texts, "tq.account.login.passwd"), sso_password_);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  sso_forgot_ = link_button(ui_text(texts, "tq.account.login.forgot_passwd"));
  sso_back_ = new QPushButton(ui_text(texts, "tq.account.login.pass"));
  sso_login_ = new QPushButton(ui_text(texts, "tq.account.login.login"));
  row->addWidget(sso_forgot_);
  row->addStretch(1);
  row->addWidget(sso_back_);
  row->addWidget(sso_login_);
  layout->addLayout(row);
  errors_.push_back(new QLabel);
  layout->addWidget(errors_.back());
  layout->addStretch(1);
  return view;
}

QWidget* account_page_t::make_code() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->addWidget(new QLabel(ui_text(texts, "tq.account.otp.title")));
  auto* form = new QFormLayout;
  code_ = new QLineEdit;
  form->addRow(ui_text(texts, "tq.account.otp.password"), code_);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  code_back_ = new QPushButton(ui_text(texts, "tq.account.login.back"));
  code_login_ = new QPushButton(ui_text(texts, "tq.account.login.login"));
  row->addWidget(code_back_);
  row->addStretch(1);
  row->addWidget(code_login_);
  layout->addLayout(row);
  errors_.push_back(new QLabel);
  layout->addWidget(errors_.back());
  layout->addStretch(1);
  return view;
}

QWidget* account_page_t::make_info() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  full_name_ = new QLabel;
  full_name_->setObjectName(QStringLiteral("full_name"));
  QFont bigger = full_name_->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
  full_name_->setFont(bigger);
  account_name_ = new QLabel;
  org_name_ = new QLabel;
  layout->addWidget(full_name_);
  layout->addWidget(account_name_);
  layout->addWidget(org_name_);
  my_korvane_ = make_link_button(QString());
  my_korvane_->setObjectName(QStringLiteral("my_korvane"));
  layout->addWidget(my_korvane_, 0, Qt::AlignLeft);
  auto* row = new QHBoxLayout;
  refresh_token_ = new QPushButton(ui_text(texts, "tq.account.refresh_token"));
  logout_ = new QPushButton(ui_text(texts, "tq.account.license.logout"));
  row->addStretch(1);
  row->addWidget(refresh_token_);
  row->addWidget(logout_);
  layout->addLayout(row);
  errors_.push_back(new QLabel);
  layout->addWidget(errors_.back());
  layout->addStretch(1);
  return view;
}

void account_page_t::build() {
  forced_ = context().pre_forced_login && context().pre_forced_login();
  auto* layout = new QVBoxLayout(this);
  views_ = new QStackedWidget;
  personal_ = make_personal();
  organisation_ = make_organisation();
  sign_on_ = make_sign_on();
  code_view_ = make_code();
  info_ = make_info();
  for (QWidget* view : {personal_, organisation_, sign_on_, code_view_, info_}) {
    views_->addWidget(view);
  }
  layout->addWidget(views_, 1);
  progress_ = new QProgressBar;
  progress_->setRange(0, 0);
  progress_->setMaximumHeight(6);
  progress_->setTextVisible(false);
  progress_->hide();
  layout->addWidget(progress_);
  close_ = new QPushButton(ui_text(*context().texts, "tq.cfg.close"));
  close_->setVisible(stand_alone());
  layout->addWidget(close_, 0, Qt::AlignRight);
  for (QLabel* label : errors_) {
    label->setObjectName(QStringLiteral("error"));
    label->setWordWrap(true);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0x20, 0x20));
    label->setPalette(red);
  }

  account_events_t events;
  events.login = [this](const result_t& r) { logged_in(r); };
  events.login_info = [this](const result_t& r, uint8_t method, const QString& provider,
                             const QString& organisation) {
    login_info(r, method, provider, organisation);
  };
  events.logout = [this](const result_t& r) { logged_out(r); };
  events.web_login = [this](const QString& url, const QString&) { web_login(url); };
  events.code_asked = [this] { code_asked(); };
  bridge_ = std::make_unique<account_bridge_t>(context().account, std::move(events));

  for (QLineEdit* field : {email_, password_, org_field_, sso_email_, sso_password_, code_}) {
    connect(field, &QLineEdit::textChanged, this, [this] { validate(); });
  }
  connect(login_, &QPushButton::clicked, this, [this] { sign_in(); });
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    if (login_->isEnabled()) sign_in();
  });
  connect(sso_, &QPushButton::clicked, this, [this] {
    show_error(QStringLiteral(""));
    switch_to(organisation_);
  });
  auto to_personal = [this] {
    show_error(QStringLiteral(""));
    switch_to(personal_);
  };
  connect(org_back_, &QPushButton::clicked, this, to_personal);
  connect(sso_back_, &QPushButton::clicked, this, to_personal);
  connect(next_, &QPushButton::clicked, this, [this] {
    begin(next_);
    if (app::account_client_t* c = client()) {
      c->query_organization(bridge_->id(), store_text(org_field_->text()));
    }
  });
  connect(org_field_, &QLineEdit::returnPressed, next_, &QPushButton::click);
  connect(sso_login_, &QPushButton::clicked, this, [this] { sign_on(); });
  connect(code_login_, &QPushButton::clicked, this, [this] { code_login(); });
  connect(code_, &QLineEdit::returnPressed, this, [this] {
    if (code_login_->isEnabled()) code_login();
  });
  connect(code_back_, &QPushButton::clicked, this, [this] {
    show_error(QStringLiteral(""));
    forget_credentials();
    switch_to(organisation_name_.isEmpty() ? personal_ : sign_on_);
  });
  connect(logout_, &QPushButton::clicked, this, [this] {
    begin(logout_);
    if (app::account_client_t* c = client()) c->logout();
  });
  connect(my_korvane_, &QPushButton::clicked, this, [this] {
    const QUrl url = tracked_link(*context().texts, "tq.my.korvane.href");
    if (url.isValid() && context().open_url) {
      context().open_url(url.toString(QUrl::FullyEncoded).toStdString());
    }
  });
  connect(refresh_token_, &QPushButton::clicked, this, [this] {
    if (app::account_client_t* c = client()) c->refresh_token();
  });
  connect(register_, &QPushButton::clicked, this, [this] {
    if (register_sheet_) return;
    auto* sheet = new register_sheet_t(context(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    register_sheet_ = sheet;
    sheet->show();
  });
  auto open_reset = [this] {
    if (reset_sheet_) return;
    auto* sheet = new reset_sheet_t(context(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    reset_sheet_ = sheet;
    sheet->show();
  };
  connect(close_, &QPushButton::clicked, this, [this] { cancel(); });
  connect(install_, &QPushButton::clicked, this, [this] {
    if (context().report) context().report("install_panel", "");
    if (context().open_install) context().open_install();
  });
  connect(forgot_, &QPushButton::clicked, this, open_reset);
  connect(sso_forgot_, &QPushButton::clicked, this, open_reset);
  switch_to(personal_);
  update_state();
}

void account_page_t::showEvent(QShowEvent* event) {
  table_page_t::showEvent(event);
  if (is_loaded()) update_state();
}

void account_page_t::update_state() {
  app::i_ui_texts_t& texts = *context().texts;
  app::account_client_t* c = client();
  const account::account_info_t info =
      c != nullptr ? c->get_account_info() : account::account_info_t();
  full_name_->setText(qtext(info.first_name) + QStringLiteral(" ") + qtext(info.surname));
  account_name_->setText(qtext(info.account_name));
  if (!info.organization.empty() && info.organization != base::string_t("mykorvane")) {
    org_name_->setText(
        format_ui_text(texts, "tq.account.license.org_info", {qtext(info.organization)}));
  } else {
    org_name_->clear();
  }
  const QUrl my_korvane = tracked_link(texts, "tq.my.korvane.href");
  my_korvane_->setText(my_korvane.host());
  my_korvane_->setVisible(my_korvane.isValid());
  if (c != nullptr) email_->setText(qtext(c->recent_user()));
  sso_email_->setText(email_->text());
  if (info.state == 1) {
    switch_to(info_);
    if (open_address_book_on_login_) {
      if (stand_alone()) dismiss_();
      account_log().info("Signed in: the address book is asked for");
      if (context().show_address_book) context().show_address_book();
    }
  } else if (info.state == 2) {
    if (!register_sheet_) {
      auto* sheet = new register_sheet_t(context(), this);
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      sheet->show_verify_mail();
      register_sheet_ = sheet;
      sheet->show();
    }
  } else {
    password_->clear();
    switch_to(personal_);
  }
  not_user_->setEnabled(!forced_);
  register_->setEnabled(!forced_);
  register_->setToolTip(forced_ ? ui_text(texts, "tq.account.register.not_possible_text")
                                : QString());
}

void account_page_t::switch_to(QWidget* view) {
  views_->setCurrentWidget(view);
  validate();
  // Each view's first control takes the keyboard; signed in, that is
  // sign-out.
  QWidget* focus = view == personal_       ? static_cast<QWidget*>(email_)
                   : view == organisation_ ? org_field_
                   : view == sign_on_      ? sso_email_
                   : view == code_view_    ? code_
                                           : static_cast<QWidget*>(logout_);
  const char* name = view_name(view);
  QTimer::singleShot(100, focus, [focus, name] {
    focus->setFocus();
    account_log().info("Account view %s shown", name);
  });
}

const char* account_page_t::view_name(QWidget* view) const {
  return view == personal_       ? "sign-in"
         : view == organisation_ ? "organisation"
         : view == sign_on_      ? "sign-on"
         : view == code_view_    ? "one-time code"
                                 : "signed-in";
}

void account_page_t::validate() {
  if (busy_) return;
  code_login_->setEnabled(!code_->text().isEmpty());
  login_->setEnabled(!email_->text().isEmpty() && !password_->text().isEmpty());
  next_->setEnabled(!org_field_->text().isEmpty());
}

void account_page_t::show_error(const QString& text) {
  for (QLabel* label : errors_) label->setText(text);
}

void account_page_t::begin(QPushButton* sender) {
  busy_ = true;
  if (sender != nullptr) sender->setEnabled(false);
  show_error(QStringLiteral(""));
  progress_->show();
  // Without an account service nothing answers: the page says so at once.
  if (client() == nullptr) {
    end(result_t::from_tqnet_code(18));
  }
}

void account_page_t::end(const result_t& result) {
  busy_ = false;
  progress_->hide();
  for (QPushButton* button : {login_, sso_login_, code_login_, next_, logout_}) {
    button->setEnabled(true);
  }
  validate();
  const QString text = result_text(*context().texts, result);
  if (!text.isNull()) show_error(text);
}

void account_page_t::forget_credentials() {
  wipe(user_);
  wipe(secret_);
}

void account_page_t::sign_in() {
  begin(login_);
  app::account_client_t* c = client();
  if (c == nullptr) return;
  user_ = email_->text();
  secret_ = password_->text();
  organisation_name_.clear();
  c->remember_user(store_text(user_));
  base::string_t password = store_text(secret_);
  c->login(bridge_->id(), store_text(user_), password, base::string_t(), base::string_t(),
           base::string_t());
  password.wipe();
  password_->clear();
}

void account_page_t::sign_on() {
  begin(sso_login_);
  app::account_client_t* c = client();
  if (c == nullptr) return;
  user_ = sso_email_->text();
  secret_ = sso_password_->text();
  c->remember_user(store_text(user_));
  base::string_t password = store_text(secret_);
  c->login(bridge_->id(), store_text(user_), password, store_text(organisation_name_),
           store_text(auth_provider_), base::string_t());
  password.wipe();
  sso_password_->clear();
}

void account_page_t::code_login() {
  begin(code_login_);
  app::account_client_t* c = client();
  if (c == nullptr) return;
  base::string_t password = store_text(secret_);
  c->login(bridge_->id(), store_text(user_), password, store_text(organisation_name_),
           store_text(auth_provider_), store_text(code_->text()));
  password.wipe();
  // The code step was the last use of what was typed.
  forget_credentials();
}

void account_page_t::logged_in(const result_t& result) {
  end(result);
  if (result.code != 1) {
    forget_credentials();
    return;
  }
  forget_credentials();
  web_state_.clear();
  web_timer_.stop();
  if (register_sheet_) register_sheet_->close();
  if (reset_sheet_) reset_sheet_->close();
  // Taken before update_state, which may close the stand-alone sheet.
  const bool reset_window = forced_ && stand_alone();
  update_state();
  if (reset_window && context().reset_settings_window) context().reset_settings_window();
}

void account_page_t::login_info(const result_t& result, uint8_t method, const QString& provider,
                                const QString& organisation) {
  end(result);
  if (result.code != 1 && result.code != 31) return;
  if (method == k_method_provider) {
    auth_provider_ = provider.toLower();
    organisation_name_ = organisation;
    begin(next_);
    if (app::account_client_t* c = client()) {
      c->login(bridge_->id(), base::string_t(), base::string_t(), store_text(organisation_name_),
               store_text(auth_provider_), base::string_t());
    }
  } else if (method == k_method_basic) {
    account_log().info("org %s require basic SSO", organisation.toUtf8().constData());
    organisation_name_ = organisation;
    auth_provider_ = provider;
    sso_title_->setText(ui_text(*context().texts, "tq.account.sso.title") + QStringLiteral(" ") +
                        organisation);
    switch_to(sign_on_);
  } else {
    show_error(result_text(*context().texts, result_t::from_tqnet_code(18)));
  }
}

void account_page_t::logged_out(const result_t& result) {
  update_state();
  end(result);
  if (forced_) {
    // The program starts again on the required login.
    account_log().info("Signed out where a login is required: the program starts again");
    if (stand_alone()) dismiss_();
    if (context().restart) context().restart();
  } else if (context().close_address_book) {
    context().close_address_book();
  }
}

void account_page_t::web_login(const QString& url_text) {
  const QUrl url(url_text);
  // Only a web address goes to the browser, never another kind of link.
  if (!url.isValid() ||
      (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
    end(result_t::from_tqnet_code(18));
    return;
  }
  base::auto_blob_t nonce;
  try {
    nonce = base::random_blob(16);
  } catch (const base::exception_t&) {
    end(result_t::from_result_code(7));
    return;
  }
  web_state_ = qtext(nonce.to_hex());
  nonce.wipe();
  QUrl opened = url;
  QUrlQuery query(opened);
  query.removeAllQueryItems(QStringLiteral("state"));
  query.addQueryItem(QStringLiteral("state"), web_state_);
  opened.setQuery(query);
  busy_ = true;
  progress_->show();
  web_timer_.start(web_timeout_ms_);
  if (context().open_url) context().open_url(opened.toString(QUrl::FullyEncoded).toStdString());
}

bool account_page_t::complete_web_login(const QString& link) {
  const QUrl url(link);
  if (url.scheme() != QLatin1String("korvane") || url.host() != QLatin1String("account")) {
    return false;
  }
  if (web_state_.isEmpty()) return false;
  const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
  if (state != web_state_) return false;
  web_state_.clear();
  web_timer_.stop();
  account_log().info("The web login's link came back");
  // The browser's part is over; the sign-in itself comes as a login result.
  end(result_t::from_tqnet_code(35));
  return true;
}

void account_page_t::code_asked() {
  end(result_t::from_tqnet_code(1));
  code_->clear();
  switch_to(code_view_);
}

}  // namespace ui
