#include "ui/settings/settings_window.h"

#include <QSizePolicy>

#include "base/logging/logger.h"
#include "ui/settings/permissions_page.h"
#include "ui/settings/protected_writer.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr int k_group_role = Qt::UserRole + 1;
constexpr int k_id_role = Qt::UserRole + 2;

base::logger_t& logger() {
  static base::logger_t log("settings");
  return log;
}

}  // namespace

// The answer of one unlock request; a window gone meanwhile drops it.
struct settings_window_t::pending_t {
  settings_window_t* window = nullptr;
};

bool settings_page_t::window_locked() const { return presenter_ && presenter_->is_locked(); }

settings_window_t::settings_window_t(settings_context_t context, QWidget* parent)
    : QMainWindow(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("settings_window"));
  toolbar_ = addToolBar(QStringLiteral("settings"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  list_ = new QListWidget(splitter_);
  list_->setMinimumWidth(160);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  scroll_ = new QScrollArea(splitter_);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setMinimumWidth(400);
  splitter_->addWidget(list_);
  splitter_->addWidget(scroll_);
  splitter_->setCollapsible(0, false);
  splitter_->setCollapsible(1, false);
  splitter_->setStretchFactor(1, 1);
  setCentralWidget(splitter_);
  resize(760, 560);
  splitter_->setSizes({190, 570});
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { row_selected(); });
}

settings_window_t::~settings_window_t() {
  if (pending_) pending_->window = nullptr;
  lock_writes();
  scroll_->takeWidget();
}

bool settings_window_t::is_pre_forced_login() const {
  return context_.pre_forced_login && context_.pre_forced_login();
}

void settings_window_t::load_all_panels() {
  // The shown page stays until the next selection replaces it.
  for (auto& page : pages_) {
    if (page.get() == selected_) shown_ = std::move(page);
  }
  pages_.clear();
  panels_.clear();
  const std::vector<page_row_t>& rows =
      is_pre_forced_login() ? pre_forced_login_rows() : settings_page_rows();
  skip_notification_ = true;
  list_->clear();
  skip_notification_ = false;
  for (const page_row_t& row : rows) {
    if (row.group) {
      auto* item = new QListWidgetItem(ui_text(*context_.texts, row.title_key), list_);
      item->setData(k_group_role, true);
      item->setData(k_id_role, QString::fromLatin1(row.id));
      item->setFlags(Qt::ItemIsEnabled);
      QFont font = item->font();
      font.setBold(true);
      item->setFont(font);
      continue;
    }
    std::unique_ptr<settings_page_t> page = make_settings_page(row, context_);
    if (page->is_hidden()) continue;
    auto* item = new QListWidgetItem(page->page_icon(), page->page_title(), list_);
    item->setData(k_group_role, false);
    item->setData(k_id_role, QString::fromLatin1(row.id));
    panels_[row.id] = page.get();
    pages_.push_back(std::move(page));
  }
}

bool settings_window_t::select_panel(const std::string& id) {
  auto found = panels_.find(id);
  if (found == panels_.end()) return false;
  settings_page_t* page = found->second;
  if (page == selected_) return true;
  scroll_->takeWidget();
  if (selected_ != nullptr) selected_->hide();
  shown_.reset();
  page->set_presenter(this);
  page->load();
  scroll_->setWidget(page);
  page->show();
  selected_ = page;
  selected_id_ = id;
  page->update_locked_state();
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    if (item->data(k_id_role).toString().toStdString() == id &&
        !item->data(k_group_role).toBool()) {
      if (!item->isSelected()) {
        skip_notification_ = true;
        list_->setCurrentItem(item);
        skip_notification_ = false;
      }
      break;
    }
  }
  setWindowTitle(page->page_title());
  rebuild_toolbar();
  logger().info("Settings page %s shown%s", id.c_str(),
                page->is_protected() && is_locked() ? " locked" : "");
  return true;
}

void settings_window_t::row_selected() {
  if (skip_notification_) return;
  const QList<QListWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty() || items.first()->data(k_group_role).toBool()) return;
  select_panel(items.first()->data(k_id_role).toString().toStdString());
}

bool settings_window_t::is_locked() const { return locked_ && context_.is_global_service(); }

void settings_window_t::lock_writes() {
  if (context_.protected_writer) {
    context_.protected_writer->detach();
    context_.protected_writer->set_answered({});
  }
}

void settings_window_t::showEvent(QShowEvent* event) {
  load_all_panels();
  locked_ = true;
  lock_writes();
  QMainWindow::showEvent(event);
  scroll_->takeWidget();
  shown_.reset();
  selected_ = nullptr;
  selected_id_.clear();
  rebuild_toolbar();
  select_panel(is_pre_forced_login() ? "tq.settings.connection" : "tq.settings.general");
}

QAction* settings_window_t::unlock_item() const {
  for (QAction* action : toolbar_->actions()) {
    if (action->objectName() == QLatin1String(unlock_item_id)) return action;
  }
  return nullptr;
}

void settings_window_t::rebuild_toolbar() {
  toolbar_->clear();
  auto* space = new QWidget(toolbar_);
  space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(space);
  if (!is_locked() || selected_ == nullptr || !selected_->is_protected()) return;
  QAction* unlock = toolbar_->addAction(ui_text(*context_.texts, "tq.cfg.sec.unlock"));
  unlock->setObjectName(QLatin1String(unlock_item_id));
  unlock->setToolTip(unlock->text());
  unlock->setIcon(QIcon::fromTheme(QStringLiteral("unsecureConn")));
  unlock->setEnabled(context_.authorizer != nullptr && !pending_);
  if (!context_.authorizer) unlock->setToolTip(ui_text(*context_.texts, "tq.cfg.sec.no_helper"));
  connect(unlock, &QAction::triggered, this, [this] { request_authorization(); });
}

void settings_window_t::request_authorization() {
  if (!context_.authorizer) {
    logger().info("No privileged helper to unlock the settings");
    after_unlock_ = nullptr;
    return;
  }
  if (pending_) return;
  pending_ = std::make_shared<pending_t>();
  pending_->window = this;
  rebuild_toolbar();
  std::shared_ptr<pending_t> pending = pending_;
  context_.authorizer->request([pending](bool granted) {
    if (pending->window != nullptr) pending->window->authorization_answered(granted);
  });
}

void settings_window_t::authorization_answered(bool granted) {
  pending_.reset();
  std::function<void()> next = std::move(after_unlock_);
  after_unlock_ = nullptr;
  logger().info("Settings unlock %s", granted ? "granted" : "refused");
  if (granted) {
    locked_ = false;
    // Under the system-wide service the helper writes root's files.
    if (context_.is_global_service() && context_.protected_writer &&
        context_.protected_writer->attach(context_.provider)) {
      context_.protected_writer->set_answered([this](bool) {
        if (selected_ != nullptr) selected_->update_locked_state();
      });
    }
    if (selected_ != nullptr) selected_->update_locked_state();
  }
  rebuild_toolbar();
  if (granted && next) next();
}

void settings_window_t::show_change_password_dialog() {
  auto open = [this] {
    if (!select_panel("tq.settings.perms")) return;
    if (auto* perms = dynamic_cast<permissions_page_t*>(selected_)) {
      perms->open_profiles_with_change_password();
    }
  };
  if (is_locked()) {
    after_unlock_ = open;
    request_authorization();
    return;
  }
  open();
}

void settings_window_t::show_telemetry_contest() { select_panel("tq.settings.general"); }

}  // namespace ui
