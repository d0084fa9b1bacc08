#include "ui/settings/general_page.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

#include "base/system/env_helpers.h"
#include "config/i18n/ui_language.h"
#include "config/locations/data_locations.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "platform/bundle_strings.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_lang[] = "tq.ui.lang";
constexpr char k_lang_auto[] = "tq.ui.lang.auto";
constexpr char k_suppress_keys[] = "tq.image.suppress_keys";
constexpr char k_host_key[] = "tq.image.enable_hostkey";
// Read by the backend's injector at each shortcut a remote user types.
constexpr char k_system_shortcuts[] = "tq.ui.enable_system_shortcuts";
constexpr char k_address_book[] = "tq.ui.abook_on_startup";
constexpr char k_comment[] = "tq.ui.comment_session";
constexpr char k_retina[] = "tq.image.mac_retina";
constexpr char k_display_sleep[] = "tq.ui.cfg_no_display_sleep";
constexpr char k_online[] = "tq.general.online_status.remote_client";
constexpr int32_t k_where = config::config_location_user;
// Fixed texts of the shortcut boxes, not in the string tables.
constexpr char k_host_key_tip[] =
    "Whis this option enabled shortcuts entered with Right Command key will be executed locally";
constexpr char k_transmit_untrusted_tip[] =
    "Shourtcuts transfer might not work properly without \"Accessibility\" permission";

setting_read_t<bool> read_bool(config::config_provider_t* provider, const char* key) {
  return setting_t<bool>(provider, config::config_location_none, key).read();
}

}  // namespace

folder_choice_t::folder_choice_t(QWidget* page, const settings_context_t& context, spec_t spec)
    : page_(page), context_(context), spec_(std::move(spec)) {
  app::i_ui_texts_t& texts = *context_.texts;
  chooser = folder_prompt_chooser(ui_text(texts, "tq.dlg.ok"));
  box_ = new QGroupBox(ui_text(texts, spec_.title), page);
  auto* layout = new QVBoxLayout(box_);
  auto* group = new QButtonGroup(box_);
  if (spec_.none != nullptr) none_ = new QRadioButton(ui_text(texts, spec_.none));
  automatic_ = new QRadioButton(ui_text(texts, spec_.automatic));
  custom_ = new QRadioButton(ui_text(texts, spec_.custom));
  for (QRadioButton* radio : {none_, automatic_, custom_}) {
    if (radio == nullptr) continue;
    group->addButton(radio);
    layout->addWidget(radio);
  }
  choose_ = new QPushButton(ui_text(texts, "tq.cfg.recording.path.button"));
  path_link_ = make_link_button(QString());
  layout->addWidget(path_link_);
  layout->addWidget(choose_);
  auto write_mode = [this](uint32_t mode) {
    context_.provider->set_uint32(k_where, spec_.mode_key, mode);
  };
  if (none_ != nullptr) {
    QObject::connect(none_, &QRadioButton::clicked, box_, [this, write_mode] {
      write_mode(0);
      update();
    });
  }
  QObject::connect(automatic_, &QRadioButton::clicked, box_, [this, write_mode] {
    write_mode(1);
    update();
  });
  QObject::connect(custom_, &QRadioButton::clicked, box_, [this, write_mode] {
    write_mode(2);
    open(custom_);
  });
  QObject::connect(choose_, &QPushButton::clicked, box_, [this] { open(choose_); });
  QObject::connect(path_link_, &QPushButton::clicked, box_, [this] { open(path_link_); });
}

void folder_choice_t::update() {
  config::config_provider_t* provider = context_.provider;
  const setting_read_t<uint32_t> mode =
      setting_t<uint32_t>(provider, config::config_location_none, spec_.mode_key).read();
  const setting_read_t<base::string_t> path =
      setting_t<base::string_t>(provider, config::config_location_none, spec_.path_key).read();
  const bool neither_forced = !mode.forced && !path.forced;
  if (none_ != nullptr) {
    none_->setChecked(mode.value == 0);
    none_->setEnabled(!mode.forced);
  }
  automatic_->setChecked(mode.value == 1);
  custom_->setChecked(mode.value == 2);
  path_link_->setText(mode.value == 2 ? qtext(path.value) : spec_.default_folder());
  path_link_->setEnabled(neither_forced && !(none_ != nullptr && mode.value == 0));
  choose_->setEnabled(mode.value == 2 && neither_forced);
  automatic_->setEnabled(!mode.forced);
  custom_->setEnabled(neither_forced);
}

void folder_choice_t::open(QWidget* sender) {
  QString start;
  if (sender == path_link_) {
    start = path_link_->text();
  } else if (sender == choose_) {
    start = qtext(app::data_locations::desktop_path());
  }
  const QString chosen =
      chooser(page_, start, sender != path_link_, QString::fromLatin1(spec_.file_type));
  if (chosen.isEmpty()) {
    if (sender != path_link_) context_.provider->set_uint32(k_where, spec_.mode_key, 1);
  } else if (QFileInfo(chosen).isDir()) {
    setting_t<base::string_t>(context_.provider, k_where, spec_.path_key).write(store_text(chosen));
  } else if (QFileInfo(chosen).isFile() && context_.open_file) {
    context_.open_file(chosen.toStdString());
  }
  update();
}

general_page_t::general_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
}

std::vector<std::string> general_page_t::languages() {
  std::vector<std::string> codes;
  const QDir dir(QString::fromStdString(platform::bundle_strings_directory()));
  for (const QString& name : dir.entryList({QStringLiteral("*.strings")}, QDir::Files)) {
    codes.push_back(QFileInfo(name).completeBaseName().toLower().toStdString());
  }
  if (std::find(codes.begin(), codes.end(), "en") == codes.end()) codes.insert(codes.begin(), "en");
  return codes;
}

std::string general_page_t::app_language(const std::vector<std::string>& codes,
                                         const std::string& chosen, const std::string& system) {
  for (const std::string& wanted : {chosen, system}) {
    if (wanted.empty()) continue;
    const std::string code = app::normalized_ui_language(base::string_t(wanted.c_str())).c_str();
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) return code;
    // "pt-br" falls back to "pt", "zh-hant-tw" to "zh-hant".
    const QStringList parts = QString::fromStdString(code).split(QLatin1Char('-'));
    if (parts.size() < 2) continue;
    const std::string shorter =
        (parts.size() == 2 ? parts[0] : parts[0] + QLatin1Char('-') + parts[1]).toStdString();
    if (std::find(codes.begin(), codes.end(), shorter) != codes.end()) return shorter;
  }
  return std::string();
}

void general_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  config::config_provider_t* provider = context().provider;
  const client_config_t config(provider);
  const bool outgoing = config.allows(client_feature_t::outgoing_connections);
  const bool incoming = config.allows(client_feature_t::incoming_connections);
  auto* layout = new QVBoxLayout(this);
  auto box = [&](const char* key) {
    auto* made = new QGroupBox(ui_text(texts, key), this);
    layout->addWidget(made);
    return std::make_pair(made, new QVBoxLayout(made));
  };
  auto check = [&](QVBoxLayout* in, const char* title, bool shown) -> QCheckBox* {
    if (!shown) return nullptr;
    auto* made = new QCheckBox(ui_text(texts, title));
    in->addWidget(made);
    return made;
  };

  QVBoxLayout* lang = box("tq.cfg.ui.lang").second;
  language_ = new QComboBox;
  restart_ = new QPushButton(ui_text(texts, "tq.cfg.ui.lang.hint"));
  restart_->hide();
  lang->addWidget(language_);
  lang->addWidget(restart_);
  codes_ = languages();

  QVBoxLayout* keys = box("tq.cfg.ui.osx_shortcuts").second;
  transmit_shortcuts_ = check(keys, "tq.cfg.ui.osx_transmit_shortcuts", outgoing);
  host_key_ = check(keys, "tq.cfg.ui.osx_use_hostkey", outgoing);
  if (host_key_ != nullptr) host_key_->setToolTip(QString::fromLatin1(k_host_key_tip));
  system_shortcuts_ = check(keys, "tq.cfg.ui.osx_inject_shortcuts", incoming);
  if (system_shortcuts_ != nullptr) {
    system_shortcuts_->setToolTip(ui_text(texts, "tq.cfg.ui.tooltip.osx_inject_shortcuts"));
  }
  if (!outgoing && !incoming) keys->parentWidget()->hide();
  QVBoxLayout* misc = box("tq.cfg.ui.misc").second;
  comment_ = check(misc, "tq.cfg.ui.comment_session", outgoing);
  address_book_ = check(misc, "tq.cfg.ui.abook_on_startup", outgoing);
  retina_ = check(misc, "tq.cfg.ui.mac_retina", incoming);
  display_sleep_ = check(misc, "tq.cfg.ui.osx_prevent_frontend_sleep", outgoing);

  auto desktop = [] { return qtext(app::data_locations::desktop_path()); };
  auto chat = [] { return qtext(app::data_locations::user_data_path("chat")); };
  screenshots_ = std::make_unique<folder_choice_t>(
      this, context(),
      folder_choice_t::spec_t{"tq.privacy.scrshot.path_cfg", "tq.privacy.scrshot.path",
                              "tq.cfg.priv.scrshot", nullptr, "tq.cfg.priv.scrshot.auto",
                              "tq.cfg.priv.scrshot.user", "png", desktop});
  chat_logs_ = std::make_unique<folder_choice_t>(
      this, context(),
      folder_choice_t::spec_t{"tq.privacy.chat.path_cfg", "tq.privacy.chat.path",
                              "tq.cfg.priv.chat", "tq.cfg.priv.chat.none", "tq.cfg.priv.chat.auto",
                              "tq.cfg.priv.chat.user", "txt", chat});
  layout->addWidget(screenshots_->box());
  layout->addWidget(chat_logs_->box());
  // Screenshots are taken of remote screens only.
  if (!outgoing) screenshots_->box()->hide();

  QVBoxLayout* telemetry = box("tq.telemetry.consent_title").second;
  auto* consent_text = new QLabel(ui_text(texts, "tq.telemetry.consent_text"));
  consent_text->setWordWrap(true);
  telemetry->addWidget(consent_text);
  consent_ = check(telemetry, "tq.telemetry.allow_data", true);
  consent_link_ = make_link_button(ui_text(texts, "tq.telemetry.consent_learn_more"));
  consent_link_->setObjectName(QStringLiteral("consent_learn_more"));
  telemetry->addWidget(consent_link_, 0, Qt::AlignLeft);
  connect(consent_link_, &QPushButton::clicked, this, [this] {
    const QUrl url = ui_link(*context().texts, "tq.about.ver.privacy.href");
    if (url.isValid() && context().open_url) context().open_url(url.toString().toStdString());
  });
  online_ =
      check(box("tq.cfg.sec.online_status.title").second, "tq.cfg.sec.online_status.receive", true);
  layout->addStretch(1);

  connect(language_, &QComboBox::activated, this, [this](int index) { language_changed(index); });
  connect(restart_, &QPushButton::clicked, this, [this] {
    if (context().restart) context().restart();
  });
  if (transmit_shortcuts_ != nullptr) {
    connect(transmit_shortcuts_, &QCheckBox::clicked, this, [this, provider](bool on) {
      setting_t<bool>(provider, k_where, k_suppress_keys).write(on);
      const setting_read_t<bool> host = read_bool(provider, k_host_key);
      host_key_->setEnabled(read_bool(provider, k_suppress_keys).value && !host.forced);
    });
    connect(host_key_, &QCheckBox::clicked, this,
            [provider](bool on) { setting_t<bool>(provider, k_where, k_host_key).write(on); });
  }
  if (system_shortcuts_ != nullptr) {
    connect(system_shortcuts_, &QCheckBox::clicked, this,
            [provider](bool on) { provider->set_bool(k_where, k_system_shortcuts, on); });
  }
  const struct {
    QCheckBox* box;
    const char* key;
    int32_t location;
  } switches[] = {{comment_, k_comment, k_where},
                  {address_book_, k_address_book, k_where},
                  {retina_, k_retina, config::config_location_system},
                  {display_sleep_, k_display_sleep, k_where}};
  for (const auto& entry : switches) {
    if (entry.box == nullptr) continue;
    const char* key = entry.key;
    const int32_t location = entry.location;
    connect(entry.box, &QCheckBox::clicked, this, [provider, key, location](bool on) {
      setting_t<bool>(provider, location, key).write(on);
    });
  }
  connect(consent_, &QCheckBox::clicked, this, [this](bool on) {
    if (context().set_telemetry_consent) context().set_telemetry_consent(on ? 1 : 0);
  });
  connect(online_, &QCheckBox::clicked, this,
          [provider](bool on) { provider->set_uint32(k_where, k_online, on ? 1 : 0); });
  set_up();
}

void general_page_t::showEvent(QShowEvent* event) {
  table_page_t::showEvent(event);
  if (is_loaded()) set_up();
}

void general_page_t::set_up() {
  config::config_provider_t* provider = context().provider;
  app::i_ui_texts_t& texts = *context().texts;
  // The restart is offered again only after a new choice.
  restart_->hide();
  language_->clear();
  language_->addItem(ui_text(texts, "tq.cfg.ui.lang.auto"));
  for (const std::string& code : codes_) {
    const QLocale locale(QString::fromStdString(code));
    QString name = locale.nativeLanguageName();
    if (name.isEmpty()) name = QString::fromStdString(code);
    language_->addItem(name, QString::fromStdString(code));
  }
  const setting_read_t<base::string_t> chosen =
      setting_t<base::string_t>(provider, config::config_location_none, k_lang).read();
  const bool automatic = read_bool(provider, k_lang_auto).value;
  const std::string in_effect =
      app_language(codes_, automatic ? std::string() : std::string(chosen.value.c_str()),
                   base::system_language().c_str());
  const auto found = std::find(codes_.begin(), codes_.end(), in_effect);
  language_->setCurrentIndex(found == codes_.end() ? 0
                                                   : static_cast<int>(found - codes_.begin()) + 1);
  language_->setEnabled(!chosen.forced);

  if (transmit_shortcuts_ != nullptr) {
    const setting_read_t<bool> suppress = read_bool(provider, k_suppress_keys);
    const setting_read_t<bool> host = read_bool(provider, k_host_key);
    transmit_shortcuts_->setChecked(suppress.value);
    transmit_shortcuts_->setEnabled(!suppress.forced);
    const QString transmit = ui_text(texts, "tq.cfg.ui.osx_transmit_shortcuts");
    if (context().accessibility_granted) {
      transmit_shortcuts_->setText(transmit);
      transmit_shortcuts_->setToolTip(ui_text(texts, "tq.cfg.ui.tooltip.osx_transmit_shortcuts"));
    } else {
      transmit_shortcuts_->setText(transmit + QStringLiteral(" \u26A0\uFE0F"));
      transmit_shortcuts_->setToolTip(QString::fromLatin1(k_transmit_untrusted_tip));
    }
    host_key_->setChecked(host.value);
    host_key_->setEnabled(suppress.value && !host.forced);
  }
  const bool address_book = client_config_t(provider).allows(client_feature_t::address_book);
  if (system_shortcuts_ != nullptr) {
    // A preference of this program alone, without a built-in default.
    bool forced = false;
    system_shortcuts_->setChecked(
        config::read_bool_setting(provider, k_system_shortcuts, false, &forced));
    system_shortcuts_->setEnabled(!forced);
  }
  const struct {
    QCheckBox* box;
    const char* key;
    bool allowed;
  } switches[] = {{comment_, k_comment, true},
                  {address_book_, k_address_book, address_book},
                  {retina_, k_retina, true},
                  {display_sleep_, k_display_sleep, true}};
  for (const auto& entry : switches) {
    if (entry.box == nullptr) continue;
    const setting_read_t<bool> read = read_bool(provider, entry.key);
    entry.box->setChecked(read.value);
    entry.box->setEnabled(entry.allowed && !read.forced);
  }
  screenshots_->update();
  chat_logs_->update();
  consent_->setChecked(context().telemetry_consent && context().telemetry_consent() != 0);
  consent_->setEnabled(static_cast<bool>(context().set_telemetry_consent));
  const setting_read_t<uint32_t> online =
      setting_t<uint32_t>(provider, config::config_location_none, k_online).read();
  online_->setChecked(online.value != 0);
  online_->setEnabled(!online.forced);
}

void general_page_t::language_changed(int index) {
  config::config_provider_t* provider = context().provider;
  const bool automatic = index <= 0 || index > static_cast<int>(codes_.size());
  setting_t<base::string_t>(provider, k_where, k_lang)
      .write(automatic ? base::string_t() : base::string_t(codes_[index - 1].c_str()));
  setting_t<bool>(provider, k_where, k_lang_auto).write(automatic);
  restart_->show();
}

}  // namespace ui
