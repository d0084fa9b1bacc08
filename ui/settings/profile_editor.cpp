#include "ui/settings/profile_editor.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "service/security/permission_profiles.h"
#include "ui/settings/password_rules.h"
#include "ui/widgets/password_sheet.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr int k_name_column = 0;
constexpr int k_password_column = 1;
constexpr int k_last_name_number = 1000;

base::logger_t& logger() {
  static base::logger_t log("settings");
  return log;
}

}  // namespace

profile_editor_t::profile_editor_t(const settings_context_t& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QStringLiteral("profile_editor"));
  setWindowModality(Qt::WindowModal);
  app::i_ui_texts_t& texts = *context_.texts;
  pp_gates_t gates;
  gates.global_service = [this] { return context_.is_global_service(); };
  manager_ = std::make_unique<pp_manager_t>(context_.provider, texts, gates);

  auto* title = new QLabel(ui_text(texts, "tq.cfg.sec.perm.permission_profile"), this);
  table_ = new QTableWidget(0, 2, this);
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(k_name_column, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(k_password_column,
                                                   QHeaderView::ResizeToContents);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // A list of names: Tab goes on to the buttons, not to the mark column.
  table_->setTabKeyNavigation(false);
  add_ = new QToolButton(this);
  add_->setText(QStringLiteral("+"));
  add_->setObjectName(QStringLiteral("add"));
  remove_ = new QToolButton(this);
  remove_->setText(QStringLiteral("\u2212"));
  remove_->setObjectName(QStringLiteral("remove"));
  error_label_ = new QLabel(this);
  error_label_->setObjectName(QStringLiteral("error"));
  error_label_->setWordWrap(true);

  profile_enabled_ = new QCheckBox(ui_text(texts, "tq.cfg.sec.perm.profile_enabled"), this);
  enable_ua_ = new QCheckBox(ui_text(texts, "tq.cfg.sec.access.active"), this);
  change_password_ = new QPushButton(ui_text(texts, "tq.cfg.sec.password_change"), this);
  permissions_box_ = new QGroupBox(ui_text(texts, "tq.cfg.sec.perm.permissions"), this);
  view_ = new permissions_view_t(texts, context_.accessibility_granted,
                                 context_.full_disk_access_granted, permissions_box_);
  auto* box_layout = new QVBoxLayout(permissions_box_);
  box_layout->addWidget(view_);
  close_ = new QPushButton(ui_text(texts, "tq.cfg.close"), this);

  auto* left = new QVBoxLayout;
  left->addWidget(title);
  left->addWidget(table_, 1);
  auto* segments = new QHBoxLayout;
  segments->addWidget(add_);
  segments->addWidget(remove_);
  segments->addStretch(1);
  left->addLayout(segments);
  left->addWidget(error_label_);
  auto* right = new QVBoxLayout;
  right->addWidget(profile_enabled_);
  auto* password_row = new QHBoxLayout;
  password_row->addWidget(enable_ua_);
  password_row->addWidget(change_password_);
  password_row->addStretch(1);
  right->addLayout(password_row);
  right->addWidget(permissions_box_, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 2);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(columns, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close_);
  outer->addLayout(bottom);

  connect(add_, &QToolButton::clicked, this, [this] {
    add_new_profile();
    update_segments();
  });
  connect(remove_, &QToolButton::clicked, this, [this] {
    remove_selected_profile();
    update_segments();
  });
  connect(profile_enabled_, &QCheckBox::clicked, this, [this] { toggle_profile_enabled(); });
  connect(enable_ua_, &QCheckBox::clicked, this, [this] { toggle_password(); });
  connect(change_password_, &QPushButton::clicked, this, [this] { change_password(); });
  connect(close_, &QPushButton::clicked, this, [this] { accept(); });
  view_->toggled = [this](QCheckBox* box) { permission_toggled(box); };
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (filling_) return;
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    if (items.isEmpty()) return;
    const QStringList names = manager_->profile_names();
    const int row = items.first()->row();
    if (row >= 0 && row < names.size()) select_profile(names.at(row));
  });
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() != k_name_column) return;
    const QString typed = item->text();
    const int row = item->row();
    if (commit_name(row, typed)) return;
    // Refused: the old name goes back and the field stays in editing with
    // the typed text, so Escape restores the old name.
    const QStringList localized = manager_->localized_profile_names();
    filling_ = true;
    if (row < localized.size()) item->setText(localized.at(row));
    filling_ = false;
    QTimer::singleShot(0, this, [this, row, typed] {
      QTableWidgetItem* again = table_->item(row, k_name_column);
      if (again == nullptr) return;
      table_->editItem(again);
      if (auto* editor = table_->viewport()->findChild<QLineEdit*>()) editor->setText(typed);
    });
  });
  connect(table_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::RevertModelCache) error_label_->clear();
          });

  update_segments();
  reload_table();
  select_row(0);
  resize(720, 520);
}

profile_editor_t::~profile_editor_t() = default;

void profile_editor_t::update_segments() {
  add_->setEnabled(manager_->can_create());
  remove_->setEnabled(manager_->can_create() &&
                      manager_->deleteable_profile_names().contains(selected_));
}

void profile_editor_t::reload_table() {
  filling_ = true;
  const QStringList names = manager_->profile_names();
  table_->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < names.size(); ++row) reload_row(row);
  filling_ = false;
}

void profile_editor_t::reload_row(int row) {
  const QStringList names = manager_->profile_names();
  const QStringList localized = manager_->localized_profile_names();
  if (row < 0 || row >= names.size()) return;
  const QString& name = names.at(row);
  const bool was_filling = filling_;
  filling_ = true;
  auto* item = new QTableWidgetItem(localized.at(row));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (manager_->editable_profile_names().contains(name) && manager_->can_create()) {
    flags |= Qt::ItemIsEditable;
  }
  item->setFlags(flags);
  item->setForeground(manager_->is_enabled(name) ? palette().color(QPalette::Text)
                                                 : palette().color(QPalette::PlaceholderText));
  table_->setItem(row, k_name_column, item);
  QString mark;
  if (manager_->profile_has_password(name)) {
    mark = manager_->profile_password_is_locked(name) ? QStringLiteral("\U0001F512")
                                                      : QStringLiteral("\U0001F511");
  }
  auto* password = new QTableWidgetItem(mark);
  password->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  password->setData(Qt::UserRole,
                    manager_->profile_has_password(name)
                        ? (manager_->profile_password_is_locked(name) ? "menu_lock" : "menu_key_g")
                        : "");
  table_->setItem(row, k_password_column, password);
  filling_ = was_filling;
}

void profile_editor_t::select_row(int row) {
  const QStringList names = manager_->profile_names();
  if (names.isEmpty()) return;
  row = std::clamp(row, 0, static_cast<int>(names.size()) - 1);
  filling_ = true;
  table_->selectRow(row);
  filling_ = false;
  select_profile(names.at(row));
}

void profile_editor_t::select_profile(const QString& name) {
  selected_ = name;
  update_segments();
  profile_enabled_->setChecked(manager_->is_enabled(name));
  profile_enabled_->setEnabled(manager_->is_profile_switchable(name));
  enable_ua_->setChecked(manager_->profile_has_password(name));
  enable_ua_->setEnabled(!manager_->profile_password_is_locked(name));
  change_password_->setEnabled(enable_ua_->isChecked() && enable_ua_->isEnabled());
  all_checked_ = true;
  all_disabled_ = true;
  for (QCheckBox* box : view_->checkboxes()) process_checkbox(box);
}

void profile_editor_t::process_checkbox(QCheckBox* box) {
  const std::uint32_t permission = permissions_view_t::permission_of(box);
  box->setChecked(manager_->is_permitted_for(permission, selected_));
  QString reason;
  bool enabled = manager_->is_unlocked_for(permission, selected_, &reason);
  if (box->toolTip().isEmpty() && !reason.isEmpty()) box->setToolTip(reason);
  if (permission == app::permission_modify_forbidden_windows) {
    enabled = enabled && all_checked_ && !all_disabled_;
    if (!enabled) {
      box->setChecked(false);
      manager_->disallow_permission(permission, selected_);
    }
  }
  box->setEnabled(enabled);
  if (enabled) {
    all_checked_ = all_checked_ && box->isChecked();
    all_disabled_ = false;
  }
}

void profile_editor_t::add_new_profile() {
  int& counter = *context_.profile_counter;
  QString name;
  do {
    name = QStringLiteral("MyProfile %1").arg(counter);
    ++counter;
  } while (!manager_->error_for_profile(name).isEmpty() && counter < k_last_name_number);
  manager_->add_profile(name);
  logger().info("Permission profile %s added", name.toUtf8().constData());
  reload_table();
  const int row = static_cast<int>(manager_->localized_profile_names().indexOf(name));
  if (row < 0) return;
  table_->scrollToItem(table_->item(row, k_name_column));
  select_row(row);
  QTimer::singleShot(name_delay_ms_, this, [this, row] {
    if (QTableWidgetItem* item = table_->item(row, k_name_column)) {
      table_->editItem(item);
      logger().info("The new profile's name is open for editing");
    }
  });
}

void profile_editor_t::remove_selected_profile() {
  const int index = static_cast<int>(manager_->profile_names().indexOf(selected_));
  manager_->remove_profile(selected_);
  reload_table();
  select_row(index < 0 ? 0 : index);
}

bool profile_editor_t::commit_name(int row, const QString& text) {
  const QStringList localized = manager_->localized_profile_names();
  if (row < 0 || row >= localized.size()) return true;
  if (text == localized.at(row)) return true;
  const QString error = manager_->error_for_profile(text);
  if (!error.isEmpty()) {
    error_label_->setText(error);
    return false;
  }
  error_label_->clear();
  if (text != selected_) {
    manager_->rename_profile(selected_, text);
    selected_ = text;
    reload_table();
    const int renamed = static_cast<int>(manager_->profile_names().indexOf(text));
    if (renamed >= 0) select_row(renamed);
  }
  return true;
}

void profile_editor_t::toggle_profile_enabled() {
  manager_->set_enabled(profile_enabled_->isChecked(), selected_);
  reload_row(static_cast<int>(manager_->profile_names().indexOf(selected_)));
}

void profile_editor_t::toggle_password() {
  if (enable_ua_->isChecked()) {
    change_password();
    return;
  }
  manager_->set_password(QString(), selected_);
  change_password_->setEnabled(false);
  reload_row(static_cast<int>(manager_->profile_names().indexOf(selected_)));
}

void profile_editor_t::change_password() {
  if (sheet_ != nullptr) return;
  sheet_ = new password_sheet_t(*context_.texts, profile_password_rules(*context_.provider), this);
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->changed = [this](const QString& password) {
    manager_->set_password(password, selected_);
    logger().info("A permission profile's password was set");
    reload_row(static_cast<int>(manager_->profile_names().indexOf(selected_)));
    close_sheet();
  };
  sheet_->cancelled = [this] { close_sheet(); };
  // Escape or the window's close button cancel too.
  connect(sheet_, &QDialog::finished, this, [this] {
    sheet_ = nullptr;
    select_profile(selected_);
  });
  sheet_->show();
  sheet_->activateWindow();
  logger().info("Password sheet shown for a permission profile");
}

void profile_editor_t::close_sheet() {
  password_sheet_t* sheet = sheet_;
  sheet_ = nullptr;
  if (sheet == nullptr) return;
  sheet->disconnect(this);
  sheet->close();
  select_profile(selected_);
}

void profile_editor_t::permission_toggled(QCheckBox* box) {
  const std::uint32_t permission = permissions_view_t::permission_of(box);
  if (box->isChecked()) {
    manager_->allow_permission(permission, selected_);
  } else {
    manager_->disallow_permission(permission, selected_);
  }
  select_profile(selected_);
}

void profile_editor_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!change_ua_password_mode_) return;
  change_ua_password_mode_ = false;
  app::permission_profiles_t profiles(context_.provider);
  const bool forced =
      profiles.load_profile(app::permission_profiles_t::unattended_access_profile_name())
          .is_password_forced();
  const QString name = pp_manager_t::unattended_access_profile_name();
  const int row = static_cast<int>(manager_->profile_names().indexOf(name));
  if (forced || row < 0) return;
  manager_->enable_profile(name);
  select_row(row);
  reload_row(row);
  QTimer::singleShot(password_delay_ms_, this, [this] { change_password(); });
}

}  // namespace ui
