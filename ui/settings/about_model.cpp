#include "ui/settings/about_model.h"

#include <QRegularExpression>
#include <QStringList>

#include "base/logging/log_file.h"
#include "base/logging/logger.h"
#include "base/strings/text_number.h"
#include "config/locations/data_locations.h"
#include "config/store/config_layer.h"
#include "config/store/key_check.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

QString setting_text(config::config_provider_t* provider, const char* key) {
  base::string_t value;
  if (provider == nullptr || !provider->get(key, value)) return QString();
  return QString::fromUtf8(value.c_str());
}

}  // namespace

about_model_t::about_model_t(config::config_provider_t* provider, app::i_ui_texts_t& texts,
                             const base::version_t& version)
    : provider_(provider), texts_(texts), version_(version) {}

QString about_model_t::version() const {
  return QStringLiteral("%1.%2.%3").arg(version_.major).arg(version_.minor).arg(version_.patch);
}

QString about_model_t::commit() const {
  const QString revision = QString::fromLatin1(version_.revision ? version_.revision : "");
  return revision.left(8);
}

QString about_model_t::build_number_of(const QString& dotted) {
  const QStringList parts = dotted.split(QLatin1Char('.'));
  return parts.size() == 4 ? parts.at(3) : QStringLiteral("0");
}

QString about_model_t::build_number() const {
  return build_number_of(QStringLiteral("%1.%2.%3.%4")
                             .arg(version_.major)
                             .arg(version_.minor)
                             .arg(version_.patch)
                             .arg(version_.build));
}

QString about_model_t::version_text() const {
  bool ok = false;
  const qlonglong build = build_number().toLongLong(&ok);
  if (!ok || build <= 0) return version();
  return version() + QStringLiteral(" (%1)").arg(build_number());
}

QString about_model_t::build_year() const { return QString::number(version_.build).left(4); }

QString about_model_t::fingerprint_caption() const {
  QString caption = ui_text(texts_, "tq.about.security.fingerprint");
  caption.remove(QStringLiteral(": %s"));
  return caption;
}

QString about_model_t::group_fingerprint(const QString& text) {
  QStringList groups;
  for (qsizetype at = 0; at < text.size(); at += 4) groups << text.mid(at, 4);
  return groups.join(QLatin1Char(' '));
}

QString about_model_t::fingerprint() const {
  return group_fingerprint(setting_text(provider_, "tq.tqnet.fpr"));
}

std::string about_model_t::connection_trace_path(bool system_installed) {
  const base::string_t path = system_installed
                                  ? app::data_locations::system_data_path("connection_trace.txt")
                                  : app::data_locations::user_data_path("connection_trace.txt");
  return path.c_str();
}

support_mail_t about_model_t::support_mail() const {
  support_mail_t mail;
  mail.address = setting_text(provider_, "tq.ui.support_mail").trimmed().toStdString();
  mail.subject = "Support request (Linux)";
  const QString id = setting_text(provider_, "tq.tqnet.id");
  if (!id.isEmpty() && id != QLatin1String("0")) mail.subject += " from " + id.toStdString();
  mail.body =
      (ui_text(texts_, "tq.about.support.send_email.provide_datetime.msg") + QLatin1Char('\n') +
       ui_text(texts_, "tq.about.support.send_email.provide_description.msg"))
          .toStdString();
  mail.attachment = base::log_path().c_str();
  return mail;
}

bool setting_is_secret(const std::string& key) {
  if (config::config_key_is_secret(base::string_t(key.c_str()))) return true;
  static const char* const words[] = {"pwd",   "password", "passwd", "salt", "secret",
                                      "token", "key",      "cert",   "hash"};
  QString lower = QString::fromStdString(key).toLower();
  for (const QString& segment : lower.split(QRegularExpression(QStringLiteral("[._-]")))) {
    for (const char* word : words) {
      if (segment.contains(QLatin1String(word))) return true;
    }
  }
  return false;
}

}  // namespace ui

namespace ui {

void dump_custom_overrides(config::config_provider_t* provider, bool custom_block_present,
                           base::logger_t& log) {
  if (!custom_block_present) {
    log.info("This build carries no custom settings");
    return;
  }
  log.info("Custom-build overrides:");
  config::config_layer_t* layer =
      provider != nullptr ? provider->find_layer(config::config_location_custom_overrides)
                          : nullptr;
  if (layer == nullptr) return;
  config::config_table_t table;
  layer->entries(table);
  for (const auto& entry : table) {
    const std::string key = entry.key.c_str();
    if (setting_is_secret(key)) {
      log.info("  %s = (secret, not shown)", key.c_str());
    } else {
      log.info("  %s = %s", key.c_str(), entry.value.c_str());
    }
  }
}

}  // namespace ui
