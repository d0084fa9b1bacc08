#include "ui/settings/register_sheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/client/account_client.h"
#include "config/store/config_location.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr uint64_t k_business_bits = 0x3c;
const uint64_t k_purpose_bits[] = {0, 1, 2, 4, 8, 16, 32};
const char* const k_purpose_keys[] = {"tq.account.register.select",
                                      "tq.account.register.purpose.family",
                                      "tq.account.register.purpose.personal",
                                      "tq.account.register.purpose.home_office",
                                      "tq.account.register.purpose.colleagues",
                                      "tq.account.register.purpose.customers",
                                      "tq.account.register.purpose.organization"};

bool has_digit(const QString& text) {
  for (QChar c : text) {
    if (c >= u'0' && c <= u'9') return true;
  }
  return false;
}

QString trimmed(const QString& text) { return text.trimmed(); }
}  // namespace

uint64_t purpose_bits(int entry) {
  if (entry < 0 || entry >= static_cast<int>(std::size(k_purpose_bits))) return 0;
  return k_purpose_bits[entry];
}

bool is_business_purpose(int entry) { return (purpose_bits(entry) & k_business_bits) != 0; }

bool valid_email(const QString& text) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(".+@.+\\.[A-Za-z]{2}[A-Za-z]*")));
  return pattern.match(text).hasMatch();
}

bool valid_phone(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.size() < 8 || bytes.size() > 20) return false;
  for (int i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '+') {
      if (i != 0) return false;
    } else if (!((c >= '0' && c <= '9') || c == '(' || c == ')' || c == ' ')) {
      return false;
    }
  }
  return true;
}

registration_problem_t check_registration(const registration_form_t& f) {
  if (f.purpose == 0) return {"tq.account.er.purpose.required", "purpose"};
  if (is_business_purpose(f.purpose)) {
    if (f.company.isEmpty()) return {"tq.account.er.company_name.required", "company"};
    if (f.country == 0) return {"tq.account.er.country.required", "country"};
    if (!valid_phone(f.phone)) return {"tq.account.register.phone_invalid", "phone"};
    if (f.users == 0) return {"tq.account.er.required", "users"};
    if (f.first_name.isEmpty()) return {"tq.account.er.first_name.required", "first_name"};
    if (f.surname.isEmpty()) return {"tq.account.er.surname.required", "surname"};
  }
  if (has_digit(f.first_name)) return {"tq.account.register.first_name_invalid", "first_name"};
  if (has_digit(f.surname)) return {"tq.account.register.last_name_invalid", "surname"};
  if (!valid_email(f.email)) return {"tq.account.er.email.required", "email"};
  if (f.password.isEmpty()) return {"tq.account.er.pw.required", "password"};
  if (f.password == f.email) return {"tq.account.er.pw.same_as_user", "password"};
  if (f.password != f.repeated) return {"tq.account.er.pw.mismatch", "password"};
  if (!f.terms) return {"tq.account.er.tos_not_accepted", "terms"};
  return {};
}

register_sheet_t::register_sheet_t(const settings_context_t& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QStringLiteral("register_sheet"));
  app::i_ui_texts_t& texts = *context_.texts;
  auto text = [&texts](const char* key) { return ui_text(texts, key); };
  auto* outer = new QVBoxLayout(this);
  views_ = new QStackedWidget;
  outer->addWidget(views_);

  auto* form_view = new QWidget;
  auto* layout = new QVBoxLayout(form_view);
  auto* title = new QLabel(text("tq.account.register.register"));
  layout->addWidget(title);
  auto* form = new QFormLayout;
  purpose_ = new QComboBox;
  for (const char* key : k_purpose_keys) purpose_->addItem(text(key));
  auto required_label = [&](const char* key, bool personal, bool business) {
    auto* label = new QLabel;
    required_.push_back({label, key, personal, business});
    return label;
  };
  form->addRow(required_label("tq.account.register.purpose", true, true), purpose_);
  company_ = new QLineEdit;
  country_ = new QComboBox;
  country_->addItem(text("tq.account.register.select"));
  countries_ = app::build_country_list(texts);
  for (const app::country_t& country : countries_) country_->addItem(qtext(country.name));
  phone_ = new QLineEdit;
  users_ = new QComboBox;
  users_->addItems({text("tq.account.register.select"), QStringLiteral("1"), QStringLiteral("2-9"),
                    QStringLiteral("10-20"), QStringLiteral("21-50"), QStringLiteral("51+")});
  job_ = new QLineEdit;
  auto add_business = [&](const char* key, QWidget* field) {
    auto* label = required_label(key, false, std::string(key) != "tq.account.register.job");
    form->addRow(label, field);
    business_only_.push_back(label);
    business_only_.push_back(field);
  };
  add_business("tq.account.register.company", company_);
  add_business("tq.account.register.country", country_);
  add_business("tq.account.register.phone", phone_);
  add_business("tq.account.register.number_users", users_);
  add_business("tq.account.register.job", job_);
  first_ = new QLineEdit;
  surname_ = new QLineEdit;
  email_ = new QLineEdit;
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);
  repeated_ = new QLineEdit;
  repeated_->setEchoMode(QLineEdit::Password);
  form->addRow(required_label("tq.account.first_name", false, true), first_);
  form->addRow(required_label("tq.account.surname", false, true), surname_);
  email_label_ = new QLabel;
  form->addRow(email_label_, email_);
  form->addRow(required_label("tq.account.register.passwd", true, true), password_);
  form->addRow(required_label("tq.account.register.passwd_repeat", true, true), repeated_);
  layout->addLayout(form);
  layout->addWidget(new QLabel(text("tq.account.register.unsubscribe")));
  newsletter_ = new QCheckBox(text("tq.account.register.newsletter"));
  layout->addWidget(newsletter_);
  auto link = [this](const QString& title, const char* link_key) {
    QPushButton* button = make_link_button(title);
    connect(button, &QPushButton::clicked, this, [this, link_key] {
      const QUrl url = tracked_link(*context_.texts, link_key);
      if (url.isValid() && context_.open_url) {
        context_.open_url(url.toString(QUrl::FullyEncoded).toStdString());
      }
    });
    return button;
  };
  privacy_link_ = link(text("tq.account.register.privacy_data"), "tq.register.privacy_policy.href");
  layout->addWidget(privacy_link_, 0, Qt::AlignLeft);
  auto* terms_row = new QHBoxLayout;
  terms_ = new QCheckBox(text("tq.account.register.i_agree_with"));
  tos_link_ = link(text("tq.account.register.tos") + QStringLiteral(" *"), "tq.inst.eula.href");
  terms_row->addWidget(terms_);
  terms_row->addWidget(tos_link_);
  terms_row->addStretch(1);
  layout->addLayout(terms_row);
  layout->addWidget(new QLabel(QStringLiteral("* ") + text("tq.account.register.required_field")));
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("error"));
  error_->setWordWrap(true);
  layout->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  auto* back = make_back_button(text("tq.account.register.login"));
  register_ = new QPushButton(text("tq.account.register.register"));
  register_->setDefault(true);
  buttons->addWidget(back);
  buttons->addStretch(1);
  buttons->addWidget(register_);
  layout->addLayout(buttons);
  views_->addWidget(form_view);

  verify_ = new QWidget;
  auto* verify = new QVBoxLayout(verify_);
  verify->addWidget(new QLabel(text("tq.account.verify.email_sent.title")));
  verify_text_ = new QLabel;
  verify_text_->setWordWrap(true);
  verify->addWidget(verify_text_);
  resend_link_ = link(text("tq.account.verify.resend"), "tq.account.verify.resend.href");
  verify->addWidget(resend_link_, 0, Qt::AlignLeft);
  auto* back2 = make_back_button(text("tq.account.register.login"));
  verify->addWidget(back2);
  verify->addStretch(1);
  views_->addWidget(verify_);

  connect(back, &QPushButton::clicked, this, &QDialog::reject);
  connect(back2, &QPushButton::clicked, this, &QDialog::reject);
  connect(purpose_, &QComboBox::currentIndexChanged, this, [this] {
    clear_errors();
    update_mode();
  });
  for (QComboBox* box : {country_, users_}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] { clear_errors(); });
  }
  for (QLineEdit* field :
       {company_, phone_, job_, first_, surname_, email_, password_, repeated_}) {
    connect(field, &QLineEdit::textChanged, this, [this] { clear_errors(); });
  }
  for (QCheckBox* box : {newsletter_, terms_}) {
    connect(box, &QCheckBox::clicked, this, [this] { clear_errors(); });
  }
  connect(register_, &QPushButton::clicked, this, [this] { submit(); });

  account_events_t events;
  events.registered = [this](const result_t& r) { registered(r); };
  bridge_ = std::make_unique<account_bridge_t>(context_.account, std::move(events));
  update_mode();
}

register_sheet_t::~register_sheet_t() {
  bridge_.reset();
  password_->clear();
  repeated_->clear();
}

QString register_sheet_t::label_text(const char* key) const {
  for (const required_t& entry : required_) {
    if (std::string(entry.key) == key) return entry.label->text();
  }
  return email_label_->text();
}

bool register_sheet_t::business_shown() const { return !company_->isHidden(); }

void register_sheet_t::update_mode() {
  const bool business = is_business_purpose(purpose_->currentIndex());
  for (QWidget* widget : business_only_) widget->setVisible(business);
  app::i_ui_texts_t& texts = *context_.texts;
  // The marks of the required fields follow the purpose.
  for (const required_t& entry : required_) {
    const bool needed = business ? entry.business : entry.personal;
    entry.label->setText(ui_text(texts, entry.key) + (needed ? QStringLiteral(" *") : QString()));
  }
  email_label_->setText(
      ui_text(texts, business ? "tq.account.register.business_email" : "tq.account.email") +
      QStringLiteral(" *"));
}

void register_sheet_t::clear_errors() {
  error_->clear();
  if (highlighted_ != nullptr) highlighted_->setStyleSheet(QString());
  highlighted_ = nullptr;
}

void register_sheet_t::mark(QWidget* control, const QString& text) {
  error_->setText(text);
  highlighted_ = control;
  if (control != nullptr) control->setStyleSheet(QStringLiteral("border: 1px solid #c02020;"));
}

registration_form_t register_sheet_t::form() const {
  registration_form_t f;
  f.purpose = purpose_->currentIndex();
  f.company = company_->text();
  f.country = country_->currentIndex();
  f.phone = phone_->text();
  f.users = users_->currentIndex();
  f.first_name = first_->text();
  f.surname = surname_->text();
  f.email = email_->text();
  f.password = password_->text();
  f.repeated = repeated_->text();
  f.terms = terms_->isChecked();
  return f;
}

QWidget* register_sheet_t::control(const char* name) const {
  const std::string n = name;
  if (n == "purpose") return purpose_;
  if (n == "company") return company_;
  if (n == "country") return country_;
  if (n == "phone") return phone_;
  if (n == "users") return users_;
  if (n == "first_name") return first_;
  if (n == "surname") return surname_;
  if (n == "email") return email_;
  if (n == "password") return password_;
  return terms_;
}

bool register_sheet_t::submit() {
  clear_errors();
  const registration_problem_t problem = check_registration(form());
  app::i_ui_texts_t& texts = *context_.texts;
  if (problem.key != nullptr) {
    const std::string key = problem.key;
    const QString message =
        key == "tq.account.er.tos_not_accepted"
            ? format_ui_text(texts, problem.key, {ui_text(texts, "tq.account.register.tos")})
            : ui_text(texts, problem.key);
    mark(control(problem.control), message);
    return false;
  }
  app::account_client_t* client = context_.account ? context_.account() : nullptr;
  if (client == nullptr) return true;
  const QString email = trimmed(email_->text());
  client->remember_user(store_text(email));
  app::account_registration_form_t extra;
  extra.newsletter = newsletter_->isChecked();
  extra.purpose = purpose_bits(purpose_->currentIndex());
  if (is_business_purpose(purpose_->currentIndex())) {
    const int country = country_->currentIndex();
    if (country > 0 && static_cast<uint32_t>(country) <= countries_.size()) {
      extra.country = countries_[static_cast<uint32_t>(country - 1)].code;
    }
    extra.company = store_text(trimmed(company_->text()));
    extra.phone = store_text(trimmed(phone_->text()));
    extra.job_title = store_text(trimmed(job_->text()));
    if (users_->currentIndex() > 0) {
      extra.fields.insert(base::string_t("number_users"), store_text(users_->currentText()));
    }
  }
  register_->setEnabled(false);
  base::string_t password = store_text(password_->text());
  client->register_account(bridge_->id(), store_text(email), password,
                           store_text(trimmed(first_->text())),
                           store_text(trimmed(surname_->text())), extra);
  password.wipe();
  return true;
}

void register_sheet_t::registered(const result_t& result) {
  register_->setEnabled(true);
  app::i_ui_texts_t& texts = *context_.texts;
  if (result.category == 1 && result.code == 1) {
    password_->clear();
    repeated_->clear();
    show_verify_mail();
    return;
  }
  switch (result.code) {
    case 1:
    case 35:
      error_->clear();
      break;
    case 2:
    case 4:
    case 16:
      error_->setText(ui_text(texts, "tq.account.er.timeout"));
      break;
    case 7:
      error_->setText(ui_text(texts, "tq.account.er.internal_error"));
      break;
    case 8:
      mark(email_, ui_text(texts, "tq.account.er.email.in_use"));
      break;
    case 39:
      mark(password_, ui_text(texts, "tq.account.er.pw.too_weak"));
      break;
    default:
      error_->setText(
          format_ui_text(texts, "tq.account.er.generic", {qtext(result_to_string(result))}));
  }
}

void register_sheet_t::show_verify_mail() {
  app::i_ui_texts_t& texts = *context_.texts;
  base::string_t data;
  if (context_.provider == nullptr ||
      !context_.provider->get(base::string_t("tq.register.data"), data)) {
    data = base::string_t("(null)");
  }
  verify_text_->setText(format_ui_text(texts, "tq.account.verify.email_sent", {qtext(data)}));
  views_->setCurrentWidget(verify_);
}

}  // namespace ui
