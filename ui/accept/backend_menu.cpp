/*
 * Builds the menu bar and refills its three session menus each time one opens, from state that the
 * owner pushed in earlier or supplies through before_open. A chosen item goes straight to the
 * delegate, and the queued clean-up empties the menu once it has closed. Hover, hide and pointer
 * events recompute on the main thread whether a session item is highlighted, and the result lands
 * in an atomic that other threads can read without touching widgets.
 */
#include "ui/accept/backend_menu.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>

#include "ui/settings/permissions_view.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// Farther from its container's edge than this, a box is a sub-permission.
constexpr int indent_beyond = 20;

// The key both looks up the text and becomes the object name, so an item can be found whatever the
// language. The action is returned so that callers can chain setEnabled or setVisible.
QAction* add_item(QMenu& menu, app::i_ui_texts_t& texts, const char* key,
                  std::function<void()> run) {
  QAction* action = menu.addAction(ui_text(texts, key));
  action->setObjectName(QString::fromLatin1(key));
  QObject::connect(action, &QAction::triggered, &menu, [run = std::move(run)] { run(); });
  return action;
}

}  // namespace

backend_menu_t::backend_menu_t(app::i_ui_texts_t& texts, bool superuser) : texts_(texts) {
  bar_ = new QMenuBar;
  bar_->setObjectName(QStringLiteral("backend_menu"));
  // For the superuser all menu pointers stay null and no fill is connected, so code that walks the
  // menus has to allow for null.
  if (superuser) return;
  app_ = bar_->addMenu(QStringLiteral("Korvane"));
  app_->setObjectName(QStringLiteral("backend_app_menu"));
  add_item(*app_, texts_, "tq.menu.about", [] {});
  actions_ = bar_->addMenu(ui_text(texts_, "tq.menu.action.title"));
  actions_->setObjectName(QStringLiteral("backend_actions_menu"));
  profiles_menu_ = bar_->addMenu(ui_text(texts_, "tq.cfg.sec.perm.permission_profiles"));
  profiles_menu_->setObjectName(QStringLiteral("backend_profiles_menu"));
  permissions_menu_ = bar_->addMenu(ui_text(texts_, "tq.menu.permission.tooltip"));
  permissions_menu_->setObjectName(QStringLiteral("backend_permissions_menu"));
  window_menu_ = bar_->addMenu(ui_text(texts_, "tq.menu.osx.window"));
  window_menu_->setObjectName(QStringLiteral("backend_window_menu"));
  // The callback is read when the item is clicked, so it may be set after construction; while
  // unset, the item does nothing.
  add_item(*window_menu_, texts_, "tq.menu.minimize", [this] {
    if (minimize) minimize();
  });
  help_menu_ = bar_->addMenu(ui_text(texts_, "tq.menu.help"));
  help_menu_->setObjectName(QStringLiteral("backend_help_menu"));
  add_item(*help_menu_, texts_, "tq.menu.help", [this] {
    if (help_page) help_page();
  });
  // The items exist only while their menu is open, so each opening shows
  // the window's state of that moment.
  QObject::connect(actions_, &QMenu::aboutToShow, bar_, [this] { fill_actions(); });
  QObject::connect(profiles_menu_, &QMenu::aboutToShow, bar_, [this] { fill_profiles(); });
  QObject::connect(permissions_menu_, &QMenu::aboutToShow, bar_, [this] { fill_permissions(); });
  // Only the session menus are watched; a highlight in Window or Help does not count.
  for (QMenu* menu : {actions_, profiles_menu_, permissions_menu_}) watch(menu);
}

// If a parent widget has already deleted the bar, the QPointer is null and the delete does
// nothing. Otherwise the menus go with the bar, and so do the connections that captured this.
backend_menu_t::~backend_menu_t() { delete bar_.data(); }

void backend_menu_t::watch(QMenu* menu) {
  QObject::connect(menu, &QMenu::hovered, bar_, [this](QAction*) { note_highlight(); });
  QObject::connect(menu, &QMenu::aboutToHide, bar_, [this, menu] {
    clear_later(menu);
    // aboutToHide comes before the menu is gone, so the check is queued. It is posted after the
    // clearing and to the same receiver, so it runs on the emptied menu.
    QMetaObject::invokeMethod(
        bar_, [this] { note_highlight(); }, Qt::QueuedConnection);
  });
  // The pointer leaving the menu clears its highlight without a signal.
  struct leave_filter_t final : QObject {
    explicit leave_filter_t(backend_menu_t* owner, QObject* parent)
        : QObject(parent), owner(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Leave || event->type() == QEvent::Hide ||
          event->type() == QEvent::MouseMove)
        owner->note_highlight();
      // The filter only watches; false lets the event go on to the menu.
      return false;
    }
    backend_menu_t* owner;
  };
  // The menu owns the filter, so it is freed with the menu and cannot outlive the bar.
  menu->installEventFilter(new leave_filter_t(this, menu));
}

void backend_menu_t::note_highlight() { highlighted_.store(is_forbidden_item_highlighted()); }

void backend_menu_t::clear_later(QMenu* menu) {
  QPointer<QMenu> closed(menu);
  QMetaObject::invokeMethod(
      bar_,
      [closed] {
        // The menu may be deleted or opened again before this runs. A reopened menu has already
        // been refilled and must keep its items.
        if (closed && !closed->isVisible()) closed->clear();
      },
      Qt::QueuedConnection);
}

// Weak pointers, because the boxes belong to the window and may be destroyed while the list is
// still held here.
void backend_menu_t::update_permissions(std::vector<QCheckBox*> boxes) {
  boxes_.clear();
  for (QCheckBox* box : boxes) boxes_.emplace_back(box);
}

// Names and localized texts are parallel lists matched by index; the selection is a name, not a
// shown text.
void backend_menu_t::update_profiles(QStringList profiles, QStringList localized,
                                     QString selected) {
  profiles_ = std::move(profiles);
  localized_ = std::move(localized);
  selected_ = std::move(selected);
}

// These flags take effect at the next fill; a menu that is already open keeps its items.
void backend_menu_t::connecting_state() {
  accept_hidden_ = false;
  decline_hidden_ = false;
  disconnect_hidden_ = true;
}

void backend_menu_t::connected_state() {
  accept_hidden_ = true;
  decline_hidden_ = true;
  disconnect_hidden_ = false;
}

void backend_menu_t::fill_actions() {
  // Runs first because it may call the update methods, whose results the lines below read.
  if (before_open) before_open(*this);
  actions_->clear();
  const auto to = [this](void (i_backend_menu_delegate_t::*call)()) {
    return [this, call] {
      // The delegate is looked up at the click, so replacing or clearing it also affects items
      // already built.
      if (delegate_ != nullptr) (delegate_->*call)();
    };
  };
  add_item(*actions_, texts_, "tq.accept.context.chat",
           to(&i_backend_menu_delegate_t::open_chat_selected));
  add_item(*actions_, texts_, "tq.accept.file_transfer.btn",
           to(&i_backend_menu_delegate_t::accept_files_selected))
      ->setEnabled(accept_files_enabled_);
  add_item(*actions_, texts_, "tq.accept.btn.switch_sides",
           to(&i_backend_menu_delegate_t::switch_sides_selected))
      ->setEnabled(switch_sides_enabled_);
  actions_->addSeparator();
  // All three items are always added and only their visibility differs: while connecting, accept
  // and dismiss show; once connected, only disconnect does.
  add_item(*actions_, texts_, "tq.accept.btn.accept",
           to(&i_backend_menu_delegate_t::accept_session_selected))
      ->setVisible(!accept_hidden_);
  add_item(*actions_, texts_, "tq.accept.btn.dismiss",
           to(&i_backend_menu_delegate_t::decline_session_selected))
      ->setVisible(!decline_hidden_);
  add_item(*actions_, texts_, "tq.accept.btn.disconnect",
           to(&i_backend_menu_delegate_t::disconnect_selected))
      ->setVisible(!disconnect_hidden_);
}

void backend_menu_t::fill_profiles() {
  if (before_open) before_open(*this);
  profiles_menu_->clear();
  for (int i = 0; i < profiles_.size(); ++i) {
    // With three profiles and two localized texts the third item has an empty label, but still
    // carries its name and index 2.
    QAction* item = profiles_menu_->addAction(i < localized_.size() ? localized_[i] : QString());
    item->setObjectName(profiles_[i]);
    item->setData(i);
    item->setCheckable(true);
    item->setChecked(profiles_[i] == selected_);
    QObject::connect(item, &QAction::triggered, profiles_menu_, [this, item] {
      if (delegate_ != nullptr) delegate_->profile_selected(item);
    });
  }
}

void backend_menu_t::fill_permissions() {
  if (before_open) before_open(*this);
  permissions_menu_->clear();
  for (const QPointer<QCheckBox>& box : boxes_) {
    // Boxes destroyed since the last update are skipped.
    if (!box) continue;
    QAction* item = permissions_menu_->addAction(box->text());
    item->setCheckable(true);
    // A partially checked box counts as checked.
    item->setChecked(box->checkState() != Qt::Unchecked);
    item->setEnabled(box->isEnabled());
    item->setData(permissions_view_t::permission_of(box));
    // Sub-permissions stand farther right in the window: indented here.
    item->setProperty("indentation", box->geometry().x() > indent_beyond ? 1 : 0);
    // The position is relative to the box's parent: x = 20 stays flush, x = 21 is indented.
    if (box->geometry().x() > indent_beyond) item->setText(QStringLiteral("    ") + box->text());
    QObject::connect(item, &QAction::triggered, permissions_menu_, [this, item] {
      if (delegate_ != nullptr) delegate_->permission_selected(item);
    });
  }
}

bool backend_menu_t::is_forbidden_item_highlighted() const {
  for (const QMenu* menu : {actions_, profiles_menu_, permissions_menu_}) {
    // Visibility is tested too, so an action left active in a closed menu does not count.
    if (menu != nullptr && menu->isVisible() && menu->activeAction() != nullptr) return true;
  }
  return false;
}

}  // namespace ui
