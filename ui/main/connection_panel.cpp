#include "ui/main/connection_panel.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "ui/widgets/ui_text.h"

namespace ui {

connection_panel_t::connection_panel_t(app::i_ui_texts_t& texts, const client_config_t& config,
                                       toolbar_numbers_t& numbers, hooks_t hooks,
                                       i_address_suggestions_t* suggestions, QWidget* parent)
    : QWidget(parent), texts_(texts), config_(config), hooks_(std::move(hooks)) {
  setObjectName("connectionPanel");
  toolbar_ = new lazy_toolbar_t("main", "connection_panel_t", numbers, this);
  tool_button("abookId", ui_text(texts_, "tq.menu.address_book"),
              ui_text(texts_, "tq.menu.address_book"), &hooks_t::address_book);
  tool_button("onlineStateId", QStringLiteral("\u25cf"), QString(), &hooks_t::relay_status);
  tool_button("accountId", ui_text(texts_, "tq.account.title"), ui_text(texts_, "tq.account.title"),
              &hooks_t::open_account);
  tool_button("newTabId", QStringLiteral("+"), ui_text(texts_, "tq.menu.new_tab"),
              &hooks_t::new_tab);
  tool_button("hambyId", QStringLiteral("\u2630"), QString(), nullptr);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  if (config_.shows_powered_by() || config_.allows(client_feature_t::incoming_connections)) {
    // The own-desk view fills this place when it comes.
    own_desk_ = new QWidget(this);
    own_desk_->setObjectName("ownDesk");
    own_desk_->setMinimumHeight(120);
    layout->addWidget(own_desk_);
  }
  if (config_.allows(client_feature_t::outgoing_connections)) {
    field_ = new address_field_t(texts_, hooks_.connect, hooks_.file_manager_allowed, suggestions);
    toolbar_->define_widget("searchId", field_);
    // The tiles view fills this place when it comes.
    tiles_ = new QWidget(this);
    tiles_->setObjectName("tiles");
    auto* tiles_layout = new QVBoxLayout(tiles_);
    auto* hint = new QLabel(ui_text(texts_, "tq.main_bar.enter_address"), tiles_);
    hint->setObjectName("tilesHint");
    hint->setAlignment(Qt::AlignCenter);
    tiles_layout->addWidget(hint);
    layout->addWidget(tiles_, 1);
  } else {
    layout->addStretch(1);
  }
  if (hooks_.report_usage) hooks_.report_usage("connect_panel");
  rebuild_toolbar();
}

void connection_panel_t::set_tiles_view(QWidget* view) {
  if (tiles_ == nullptr || view == nullptr) return;
  delete tiles_->findChild<QLabel*>("tilesHint");
  view->setParent(tiles_);
  tiles_->layout()->setContentsMargins(0, 0, 0, 0);
  tiles_->layout()->addWidget(view);
  tiles_view_ = view;
}

void connection_panel_t::set_own_desk_view(QWidget* view) {
  if (own_desk_ == nullptr || view == nullptr) return;
  if (own_desk_->layout() == nullptr) {
    auto* layout = new QVBoxLayout(own_desk_);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  view->setParent(own_desk_);
  own_desk_->layout()->addWidget(view);
}

QToolButton* connection_panel_t::tool_button(const QString& id, const QString& text,
                                             const QString& tooltip,
                                             std::function<void()> hooks_t::*hook) {
  auto* b = new QToolButton(toolbar_);
  b->setObjectName(id);
  b->setAutoRaise(true);
  b->setText(text);
  b->setToolTip(tooltip);
  if (hook != nullptr) {
    QObject::connect(b, &QToolButton::clicked, this, [this, hook] {
      if (hooks_.*hook) (hooks_.*hook)();
    });
  }
  // A button that would do nothing is not offered as one that does.
  b->setEnabled(hook != nullptr && static_cast<bool>(hooks_.*hook));
  toolbar_->define_widget(id, b);
  return b;
}

void connection_panel_t::set_menu(QMenu* menu) {
  QToolButton* b = button(QStringLiteral("hambyId"));
  if (b == nullptr) return;
  b->setMenu(menu);
  b->setPopupMode(QToolButton::InstantPopup);
  b->setEnabled(menu != nullptr);
}

QToolButton* connection_panel_t::button(const QString& id) const {
  QAction* item = toolbar_->defined_item(id);
  auto* widget_item = qobject_cast<QWidgetAction*>(item);
  return widget_item ? qobject_cast<QToolButton*>(widget_item->defaultWidget()) : nullptr;
}

void connection_panel_t::rebuild_toolbar() {
  QStringList ids = {"abookId",   "onlineStateId", "searchId", lazy_toolbar_t::flexible_space,
                     "accountId", "newTabId",      "hambyId"};
  const bool connect = config_.allows(client_feature_t::outgoing_connections);
  if (!connect) {
    ids.removeAll("searchId");
    ids.removeAll("newTabId");
  }
  if (!config_.allows(client_feature_t::user_account)) ids.removeAll("accountId");
  if (!(config_.allows(client_feature_t::address_book) && connect)) ids.removeAll("abookId");
  toolbar_->set_shown_items(ids);
}

void connection_panel_t::refresh() {
  rebuild_toolbar();
  const bool forced = hooks_.login_forced && hooks_.login_forced();
  if (own_desk_) own_desk_->setVisible(!forced);
  if (tiles_) tiles_->setVisible(!forced);
  if (forced && hooks_.open_account) {
    QTimer::singleShot(0, this, [this] { hooks_.open_account(); });
  }
  QTimer::singleShot(focus_delay_ms, this, [this] { log_address_book_place(); });
  if (field_ != nullptr) {
    QTimer::singleShot(focus_delay_ms, field_, [this] {
      // A required login's sheet keeps the keyboard.
      if (hooks_.login_forced && hooks_.login_forced()) return;
      if (field_->window() == nullptr || !field_->isVisible()) return;
      // A window the user opened meanwhile (settings from the tray) keeps
      // the keyboard; the field has it when its own window is back.
      if (QApplication::activeWindow() == nullptr) field_->window()->activateWindow();
      field_->setFocus();
    });
  }
}

void connection_panel_t::log_address_book_place() {
  const auto* book = toolbar_->findChild<QToolButton*>(QStringLiteral("abookId"));
  if (book == nullptr || !book->isVisible() || !book->isEnabled()) return;
  const QPoint at = book->mapTo(book->window(), book->rect().center());
  logger_.info("The connection panel's address-book button is at %d,%d", at.x(), at.y());
}

void connection_panel_t::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

}  // namespace ui
