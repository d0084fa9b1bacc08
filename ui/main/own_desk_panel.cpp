#include "ui/main/own_desk_panel.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <utility>

#include "base/strings/format_helpers.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/derived_settings.h"
#include "platform/main_queue.h"
#include "ui/main/link_button.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

constexpr char k_scheme[] = "korvane";

QString text_of(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

own_user_t::own_user_t(const app::user_identity_t& raw)
    : verified_(raw.flags != 0), cid_(raw.client_id) {
  const QString alias = text_of(raw.alias);
  alias_ = alias.contains(QLatin1Char('@')) ? alias : QString();
  // "-" is the placeholder of an identity with no alias yet.
  if (!alias.isEmpty() && alias != QLatin1String("-")) {
    address_ = alias;
  } else if (raw.client_id != 0) {
    address_ = QString::number(raw.client_id);
  } else {
    address_ = QStringLiteral("-");
  }
  formatted_ = text_of(base::grouped_number_text(raw.client_id));
}

// What posted work reaches: gone with the panel.
struct own_desk_panel_t::shared_t {
  own_desk_panel_t* panel;
};

own_desk_panel_t::own_desk_panel_t(app::i_ui_texts_t& texts, const client_config_t& config,
                                   config::config_provider_t* provider,
                                   platform::main_queue_t& queue, hooks_t hooks, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      config_(config),
      provider_(provider),
      queue_(queue),
      hooks_(std::move(hooks)),
      shared_(std::make_shared<shared_t>(shared_t{this})) {
  setObjectName("ownDeskPanel");
  const bool incoming = config_.allows(client_feature_t::incoming_connections);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* caption = new link_label_t(ui_text(texts_, "tq.connect.share"));
  caption->setObjectName("myAddressLabel");
  caption->set_appearance(link_label_t::coloured_on_hover);
  caption->set_link(ui_link(texts_, "tq.connect.share.help.href"));
  if (hooks_.open_url) {
    caption->set_click_handler([this] {
      const QUrl page = ui_link(texts_, "tq.connect.share.help.href");
      if (is_web_link(page)) hooks_.open_url(page);
    });
  }
  caption_ = caption;
  layout->addWidget(caption_);

  auto* id_row = new QHBoxLayout;
  address_ = new QLabel;
  address_->setObjectName("myAddressField");
  QFont big = address_->font();
  big.setPointSizeF(big.pointSizeF() * 2.2);
  big.setBold(true);
  address_->setFont(big);
  address_->setToolTip(ui_text(texts_, "tq.connect.tooltip.click_to_copy"));
  address_->setCursor(Qt::PointingHandCursor);
  address_->installEventFilter(this);
  id_row->addWidget(address_);
  info_ = new link_button_t(QStringLiteral("?"));
  info_->setObjectName("infoButton");
  info_->setFlat(true);
  info_->set_url(ui_link(texts_, "tq.connect.share.help.href"));
  // A help page that cannot be opened (no browser) says so and where it is.
  info_->set_opener([this](const QUrl& url) {
    const bool opened = hooks_.open_url ? hooks_.open_url(url) : QDesktopServices::openUrl(url);
    if (!opened && hooks_.alert)
      hooks_.alert(format_ui_text(texts_, "tq.link.open_failed", {url.toString()}));
    return opened;
  });
  id_row->addWidget(info_);
  password_ = new QPushButton(ui_text(texts_, "tq.connect.share.set_passwd"));
  password_->setObjectName("passwButton");
  password_->setToolTip(ui_text(texts_, "tq.connect.share.set_passwd"));
  password_->setEnabled(static_cast<bool>(hooks_.set_password));
  connect(password_, &QPushButton::clicked, this, [this] {
    if (hooks_.set_password) hooks_.set_password();
  });
  id_row->addWidget(password_);
  no_permission_ = new QToolButton;
  no_permission_->setObjectName("noPermissionButton");
  no_permission_->setText(QStringLiteral("\u26a0"));
  no_permission_->setToolTip(ui_text(texts_, "tq.system_permissions.description"));
  no_permission_->setAutoRaise(true);
  connect(no_permission_, &QToolButton::clicked, this, [this] {
    if (hooks_.show_permissions) hooks_.show_permissions();
  });
  id_row->addWidget(no_permission_);
  id_row->addStretch(1);
  layout->addLayout(id_row);

  alias_ = new QLabel;
  alias_->setObjectName("myAliasField");
  layout->addWidget(alias_);
  password_warning_ = new QLabel;
  password_warning_->setObjectName("passwHardcodeField");
  layout->addWidget(password_warning_);
  support_ = new QPushButton;
  support_->setObjectName("requestSupportButton");
  connect(support_, &QPushButton::clicked, this, [this] {
    if (hooks_.request_support) hooks_.request_support();
  });
  layout->addWidget(support_, 0, Qt::AlignLeft);

  if (config_.shows_powered_by()) {
    auto* logo = new QLabel;
    logo->setObjectName("customLogoImage");
    logo->setPixmap(QPixmap::fromImage(config_.custom_logo()));
    layout->addWidget(logo);
    auto* powered = new link_label_t(ui_text(texts_, "tq.connect.powered_by.text"));
    powered->setObjectName("poweredByField");
    powered->set_appearance(link_label_t::underlined);
    powered->set_link(ui_link(texts_, "tq.connect.powered_by.href"));
    powered_by_ = powered;
    layout->addWidget(powered_by_);
  }

  auto* install = new link_label_t(ui_text(texts_, "tq.connect.install"));
  install->setObjectName("incomingOnlyInstallLink");
  install->set_click_handler([this] {
    if (hooks_.install) hooks_.install();
  });
  install_link_ = install;
  layout->addWidget(install_link_, 0, Qt::AlignLeft);
  install_link_->setVisible(!config_.allows(client_feature_t::outgoing_connections) &&
                            config_.allows(client_feature_t::install) &&
                            !(hooks_.installed_copy && hooks_.installed_copy()));

  if (incoming) {
    menu_ = new QMenu(this);
    menu_->setObjectName("addressMenu");
    struct entry_t {
      const char* key;
      void (own_desk_panel_t::*action)();
      const char* name;
    };
    const entry_t entries[] = {
        {"tq.connect.share.clipboard", &own_desk_panel_t::copy_id, "copyId:"},
        {"tq.connect.share.invitation", &own_desk_panel_t::copy_invitation, "copyInvitation:"},
        {"tq.connect.share.choose_alias", &own_desk_panel_t::change_alias, "changeAlias:"},
        {"tq.connect.share.email", &own_desk_panel_t::send_invitation_email,
         "sendInvitationEmail:"},
    };
    for (const entry_t& entry : entries) {
      QAction* action = menu_->addAction(ui_text(texts_, entry.key));
      action->setObjectName(QString::fromLatin1(entry.name));
      connect(action, &QAction::triggered, this,
              [this, method = entry.action] { (this->*method)(); });
    }
    connect(menu_, &QMenu::aboutToShow, this, [this] { update_menu(); });
  } else {
    info_->hide();
    password_->hide();
  }

  refresh_identity();
  // A preset password is shown as a warning, and the button says why.
  if (hooks_.password_preset && hooks_.password_preset()) {
    const QString preset = ui_text(texts_, "tq.connect.share.password_preset");
    password_warning_->setText(QStringLiteral("\u26a0\ufe0f") + preset);
    password_->setToolTip(preset);
  } else {
    password_warning_->setText(QString());
  }
  refresh_support_button();
  refresh_permission_status();
}

own_desk_panel_t::~own_desk_panel_t() { shared_.reset(); }

void own_desk_panel_t::refresh_identity() {
  me_ = own_user_t(hooks_.identity ? hooks_.identity() : app::user_identity_t{});
  address_->setText(me_.formatted_cid());
  alias_->setText(me_.alias());
  QTimer::singleShot(0, this, [this] { log_shown(); });
}

void own_desk_panel_t::log_shown() {
  if (!isVisible()) return;
  const QPoint at = address_->mapTo(window(), address_->rect().center());
  const std::string line = "The own desk shows id " + address_->text().toStdString() +
                           ", alias \"" + alias_->text().toStdString() + "\" @" +
                           std::to_string(at.x()) + "," + std::to_string(at.y());
  if (line == logged_) return;
  logged_ = line;
  logger_.info("%s", line.c_str());
}

void own_desk_panel_t::refresh_identity_later() {
  queue_.post([weak = std::weak_ptr<shared_t>(shared_)] {
    if (const auto shared = weak.lock()) shared->panel->refresh_identity();
  });
}

bool own_desk_panel_t::show_request_permissions_box() {
  if (!config_.allows(client_feature_t::incoming_connections)) return false;
  return hooks_.permissions_granted && !hooks_.permissions_granted();
}

void own_desk_panel_t::refresh_permission_status() {
  no_permission_->setVisible(show_request_permissions_box());
}

bool own_desk_panel_t::show_support_button() {
  return config::read_bool_setting(provider_, "tq.features.session_queue", false) &&
         config::read_bool_setting(provider_, "tq.features.accept", false) &&
         hooks_.support_button_enabled && hooks_.support_button_enabled();
}

void own_desk_panel_t::refresh_support_button() {
  if (!show_support_button()) {
    support_->hide();
    return;
  }
  base::string_t custom;
  QString text;
  if (provider_ != nullptr &&
      provider_->get_at(config::config_location_custom_overrides,
                        "tq.session_queue.help_button.text", custom) &&
      !custom.empty()) {
    text = text_of(custom);
  } else {
    text = ui_text(texts_, "tq.connect.feature.session_queue.request_support");
  }
  text = text.trimmed();
  support_->setText(text);
  support_->setToolTip(text);
  support_->show();
}

void own_desk_panel_t::update_menu() {
  if (menu_ == nullptr) return;
  for (QAction* action : menu_->actions()) {
    if (action->objectName() == QLatin1String("changeAlias:")) {
      action->setToolTip(QString());
      const bool claimable = provider_ != nullptr && !app::has_full_alias(provider_) &&
                             hooks_.installed_copy && hooks_.installed_copy();
      action->setEnabled(claimable && static_cast<bool>(hooks_.choose_alias));
    }
  }
}

void own_desk_panel_t::copy_id() {
  if (hooks_.copy_text) hooks_.copy_text(address_->text());
}

QString own_desk_panel_t::invitation_text() const {
  return QStringLiteral("%1 (%2://%3)")
      .arg(me_.address(), QString::fromLatin1(k_scheme), me_.address());
}

void own_desk_panel_t::copy_invitation() {
  if (!hooks_.copy_text) return;
  const base::string_t id(invitation_text().toUtf8().constData());
  hooks_.copy_text(text_of(app::share_invitation_text(&texts_, id)));
}

void own_desk_panel_t::send_invitation_email() {
  const base::string_t id(invitation_text().toUtf8().constData());
  QUrl mail(QStringLiteral("mailto:"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"),
                     QString::fromUtf8(QUrl::toPercentEncoding(
                         ui_text(texts_, "tq.connect.share.invitation.subject"))));
  query.addQueryItem(
      QStringLiteral("body"),
      QString::fromUtf8(QUrl::toPercentEncoding(text_of(app::share_invitation_text(&texts_, id)))));
  mail.setQuery(query);
  const bool sent = hooks_.open_url && hooks_.open_url(mail);
  if (!sent && hooks_.alert) hooks_.alert(ui_text(texts_, "tq.connect.share.invitation.error"));
}

void own_desk_panel_t::change_alias() {
  if (hooks_.choose_alias) hooks_.choose_alias();
}

void own_desk_panel_t::alias_registered(const QString& alias) {
  if (!alias.isEmpty()) alias_->setText(alias);
}

void own_desk_panel_t::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh_permission_status();
  QTimer::singleShot(0, this, [this] { log_shown(); });
}

void own_desk_panel_t::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Permissions are granted elsewhere: a window coming back looks again.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) refresh_permission_status();
}

bool own_desk_panel_t::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_) {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        copy_id();
        return true;
      }
    } else if (event->type() == QEvent::ContextMenu) {
      if (menu_ != nullptr) {
        update_menu();
        menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
