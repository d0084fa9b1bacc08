#include "ui/main/tiles/tiles_view.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "ui/main/addressbook/link_file.h"
#include "ui/main/drawing_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

bool setting_on(config::config_provider_t* settings, const char* key) {
  if (settings == nullptr) return false;
  base::string_t value;
  if (!settings->get(key, value)) return false;
  return value == "1" || value == "true";
}

thumb_form_t form_of(int mode) {
  switch (mode) {
    case tiles_view_t::small_tiles:
      return thumb_form_t::small;
    case tiles_view_t::list_rows:
      return thumb_form_t::list;
    default:
      return thumb_form_t::big;
  }
}

}  // namespace

void tile_group_model_t::set_items(std::vector<speed_dial_model_t::item_t> items) {
  // Only states changed: the rows stay, so a click in progress, the
  // selection and an open editor survive.
  if (items == items_) {
    if (!items_.empty()) emit dataChanged(index(0), index(static_cast<int>(items_.size()) - 1));
    return;
  }
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

const address_data_t* tile_group_model_t::address_data(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(row)].get();
}

int tile_group_model_t::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant tile_group_model_t::data(const QModelIndex& index, int role) const {
  const address_data_t* item = address_data(index.row());
  if (item == nullptr) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::EditRole) return item->name();
  if (role == Qt::ToolTipRole) return item->roster_item.address();
  return QVariant();
}

bool tile_group_model_t::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || address_data(index.row()) == nullptr) return false;
  if (on_rename) on_rename(index.row(), value.toString());
  return true;
}

Qt::ItemFlags tile_group_model_t::flags(const QModelIndex& index) const {
  const address_data_t* item = address_data(index.row());
  if (item == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  // Only recent peers have a stored name.
  if (item->discovery == nullptr) flags |= Qt::ItemIsEditable;
  return flags;
}

QStringList tile_group_model_t::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* tile_group_model_t::mimeData(const QModelIndexList& indexes) const {
  if (drag_folder.isEmpty()) return nullptr;
  for (const QModelIndex& index : indexes) {
    const address_data_t* item = address_data(index.row());
    if (item == nullptr) continue;
    const link_file_result_t made = create_link_file(drag_folder, *item);
    if (!made.ok) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(made.path)});
    return mime;
  }
  return nullptr;
}

tiles_view_t::tiles_view_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                           speed_dial_model_t& model, hooks_t hooks, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      settings_(settings),
      model_(model),
      hooks_(std::move(hooks)),
      drag_dir_(QDir::tempPath() + QStringLiteral("/korvane-tiles-XXXXXX")) {
  setObjectName("tilesView");
  // QTemporaryDir makes the folder owner-only.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  layout->addLayout(bar);
  static constexpr std::array<const char*, group_count> group_keys = {
      "tq.connect.sd.favorites", "tq.connect.sd.recent", "tq.connect.sd.discovered"};
  static constexpr std::array<const char*, mode_count> mode_keys = {
      "tq.connect.sd.mode.big", "tq.connect.sd.mode.small", "tq.connect.sd.mode.list"};

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll_);
  auto* content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(20, 0, 20, 20);
  news_ = new QWidget(content);
  news_->setObjectName("newsTiles");
  auto* news_layout = new left_flow_layout_t(news_);
  news_layout->setContentsMargins(0, 8, 0, 8);
  news_->hide();
  content_layout->addWidget(news_);
  for (int g = 0; g < group_count; ++g) {
    auto& group = groups_[static_cast<std::size_t>(g)];
    auto* button = new QToolButton(this);
    button->setText(ui_text(texts_, group_keys[static_cast<std::size_t>(g)]));
    button->setObjectName(QStringLiteral("group%1").arg(g));
    bar->addWidget(button);
    group.button = button;
    group.header = new QLabel(button->text().trimmed(), content);
    QFont font = group.header->font();
    font.setPointSize(12);
    group.header->setFont(font);
    group.header->setForegroundRole(QPalette::PlaceholderText);
    group.view = new QListView(content);
    group.view->setObjectName(QStringLiteral("tiles%1").arg(g));
    group.view->setDragEnabled(true);
    group.view->setDragDropMode(QAbstractItemView::DragOnly);
    group.view->setDefaultDropAction(Qt::LinkAction);
    group.view->setContextMenuPolicy(Qt::CustomContextMenu);
    group.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    group.view->setFrameShape(QFrame::NoFrame);
    group.view->viewport()->setAutoFillBackground(false);
    group.model = new tile_group_model_t(group.view);
    group.model->drag_folder = drag_dir_.isValid() ? drag_dir_.path() : QString();
    group.model->on_rename = [this, g](int row, const QString& name) {
      const address_data_t* item = groups_[static_cast<std::size_t>(g)].model->address_data(row);
      if (item == nullptr || item->discovery != nullptr) return;
      model_.rename_item(*item, name);
      // After the editor has closed: the reset would pull the model from under it.
      QMetaObject::invokeMethod(
          this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    group.view->setModel(group.model);
    group.view->installEventFilter(this);
    connect(group.view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, g] { selection_changed(static_cast<group_t>(g)); });
    group.delegate = new thumb_item_delegate_t(texts_, settings_, thumb_form_t::big, group.view);
    group.delegate->install(*group.view);
    auto& thumb = group.delegate->hooks();
    const auto group_id = static_cast<group_t>(g);
    thumb.double_click = [this, group_id](const QModelIndex& index) {
      prepare_menu(group_id, index.row());
      trigger(entry_connect);
    };
    thumb.connect = [this, group_id](const QModelIndex& index, int type) {
      const address_data_t* item =
          groups_[static_cast<std::size_t>(group_id)].model->address_data(index.row());
      if (item != nullptr) connect_item(*item, type);
    };
    thumb.toggle_favorite = [this, group_id](const QModelIndex& index) {
      prepare_menu(group_id, index.row());
      trigger(entry_favorite);
    };
    thumb.has_chat_history = hooks_.has_chat_history;
    // The delegate reports an entered name here, not through setData.
    thumb.renamed = [this, g](const QModelIndex& index, const QString& name) {
      groups_[static_cast<std::size_t>(g)].model->on_rename(index.row(), name);
    };
    connect(group.view, &QWidget::customContextMenuRequested, this,
            [this, group_id](const QPoint& at) {
              QListView& view = *groups_[static_cast<std::size_t>(group_id)].view;
              const QModelIndex index = view.indexAt(at);
              if (!index.isValid()) return;
              prepare_menu(group_id, index.row());
              menu_open_ = true;
              menu_->exec(view.viewport()->mapToGlobal(at));
              menu_open_ = false;
            });
    connect(button, &QToolButton::clicked, this, [this, g] {
      scroll_->ensureWidgetVisible(groups_[static_cast<std::size_t>(g)].header);
    });
    content_layout->addWidget(group.header);
    content_layout->addWidget(group.view);
  }
  content_layout->addStretch(1);
  scroll_->setWidget(content);
  bar->addStretch(1);
  auto* modes = new QButtonGroup(this);
  for (int m = 0; m < mode_count; ++m) {
    auto* button = new QToolButton(this);
    button->setText(ui_text(texts_, mode_keys[static_cast<std::size_t>(m)]));
    button->setCheckable(true);
    modes->addButton(button, m);
    bar->addWidget(button);
    mode_buttons_[static_cast<std::size_t>(m)] = button;
  }
  connect(modes, &QButtonGroup::idClicked, this, [this](int m) { set_mode(m); });
  layout->addWidget(scroll_, 1);
  build_menu();

  int stored = big_tiles;
  base::string_t text;
  if (settings_ != nullptr && settings_->get(key_mode, text)) {
    bool ok = false;
    stored = QString::fromUtf8(text.c_str()).toInt(&ok);
    // An unknown mode is the first one.
    if (!ok || stored < 0 || stored >= mode_count) stored = big_tiles;
  }
  mode_ = -1;
  set_mode(stored);
  listener_ = model_.add_update_listener([this] {
    if (!menu_open_) update_groups();
  });
}

tiles_view_t::~tiles_view_t() { model_.remove_update_listener(listener_); }

void tiles_view_t::build_menu() {
  menu_ = new QMenu(this);
  struct entry_text_t {
    entry_t entry;
    const char* key;
  };
  static constexpr std::array<entry_text_t, 10> texts = {{
      {entry_connect, "tq.connect.sd.tile.connect"},
      {entry_files, "tq.abook.item.menu.file_manager"},
      {entry_vpn, "tq.abook.item.menu.vpn"},
      {entry_tunnel, "tq.abook.item.menu.tcp_tunnel"},
      {entry_favorite, "tq.abook.item.menu.favorite.add"},
      {entry_drop_link, "tq.connect.sd.tile.drop_link"},
      {entry_chat_history, "tq.chat.history"},
      {entry_rename, "tq.connect.sd.tile.rename"},
      {entry_remove, "tq.connect.sd.tile.remove"},
      {entry_address_book, "tq.abook.item.menu.add"},
  }};
  const auto add = [this](entry_t entry, const QString& title, QAction* before) {
    auto* action = new QAction(title, menu_);
    menu_->insertAction(before, action);
    connect(action, &QAction::triggered, this, [this, entry] { trigger(entry); });
    entries_[entry] = action;
  };
  for (const auto& [entry, key] : texts) add(entry, ui_text(texts_, key), nullptr);
  // "Connect (New tab)" under each connect entry.
  const QString new_tab = ui_text(texts_, "tq.menu.new_tab");
  const std::array<std::pair<entry_t, entry_t>, 3> tabs = {{{entry_connect, entry_connect_new_tab},
                                                            {entry_files, entry_files_new_tab},
                                                            {entry_vpn, entry_vpn_new_tab}}};
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const QAction* main = entries_[tabs[i].first];
    QAction* next = menu_->actions().value(menu_->actions().indexOf(main) + 1);
    add(tabs[i].second, QStringLiteral("%1 (%2)").arg(main->text(), new_tab), next);
  }
  add(entry_copy, ui_text(texts_, "tq.abook.item.menu.copy"), nullptr);
  books_menu_ = new QMenu(this);
  entries_[entry_address_book]->setMenu(books_menu_);
}

void tiles_view_t::fill_books_menu(bool any) {
  books_menu_->clear();
  if (!any || !hooks_.address_books || !hooks_.add_to_address_book) return;
  for (const auto& [id, name] : hooks_.address_books()) {
    QAction* action = books_menu_->addAction(name);
    action->setData(QVariant::fromValue<qulonglong>(id));
    connect(action, &QAction::triggered, this, [this, id = id] {
      const auto item = clicked();
      if (item != nullptr) hooks_.add_to_address_book(*item, id);
    });
  }
}

std::shared_ptr<address_data_t> tiles_view_t::clicked() const {
  const auto& items = groups_[clicked_group_].model->items();
  if (clicked_row_ < 0 || static_cast<std::size_t>(clicked_row_) >= items.size()) return nullptr;
  return items[static_cast<std::size_t>(clicked_row_)];
}

void tiles_view_t::prepare_menu(group_t group, int row) {
  clicked_group_ = group;
  clicked_row_ = row;
  const auto item = clicked();
  const bool any = item != nullptr;
  const bool recent = any && item->discovery == nullptr;
  entries_[entry_connect]->setEnabled(any);
  entries_[entry_files]->setEnabled(setting_on(settings_, "tq.features.file_manager"));
  // The new-tab form of the file manager stays enabled without it, as the
  // entries it stands for elsewhere do.
  const bool tabs = any && hooks_.connect_new_tab != nullptr;
  entries_[entry_connect_new_tab]->setEnabled(tabs);
  entries_[entry_files_new_tab]->setEnabled(tabs);
  entries_[entry_copy]->setEnabled(any && hooks_.copy_text != nullptr);
  entries_[entry_vpn]->setEnabled(any &&
                                  (recent || item->discovery->os_name != QLatin1String("Windows")));
  entries_[entry_vpn_new_tab]->setEnabled(tabs && entries_[entry_vpn]->isEnabled());
  entries_[entry_tunnel]->setEnabled(any && hooks_.open_tunnels != nullptr);
  entries_[entry_favorite]->setEnabled(recent);
  entries_[entry_rename]->setEnabled(recent);
  entries_[entry_remove]->setEnabled(recent);
  entries_[entry_drop_link]->setEnabled(any && hooks_.desktop_folder != nullptr);
  entries_[entry_chat_history]->setEnabled(any && hooks_.has_chat_history &&
                                           hooks_.open_chat_history &&
                                           hooks_.has_chat_history(item->client_id()));
  fill_books_menu(any);
  entries_[entry_address_book]->setEnabled(!books_menu_->isEmpty());
  if (recent) {
    entries_[entry_favorite]->setText(ui_text(texts_, model_.is_favorite(*item)
                                                          ? "tq.abook.item.menu.favorite.remove"
                                                          : "tq.abook.item.menu.favorite.add"));
  }
}

void tiles_view_t::selection_changed(group_t group) {
  if (selecting_) return;
  QListView& view = *groups_[static_cast<std::size_t>(group)].view;
  const QModelIndexList chosen = view.selectionModel()->selectedIndexes();
  if (!chosen.isEmpty()) {
    // One peer at a time: the other groups let theirs go.
    selecting_ = true;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (g != static_cast<std::size_t>(group)) groups_[g].view->clearSelection();
    }
    selecting_ = false;
    const address_data_t* item =
        groups_[static_cast<std::size_t>(group)].model->address_data(chosen.front().row());
    if (item != nullptr && hooks_.show_address) hooks_.show_address(item->roster_item.address());
    return;
  }
  for (const auto& other : groups_) {
    if (other.view->selectionModel()->hasSelection()) return;
  }
  if (hooks_.show_address) hooks_.show_address(QString());
}

void tiles_view_t::select_first_peer() {
  for (const auto& group : groups_) {
    if (group.view->selectionModel()->hasSelection()) return;
  }
  for (const auto& group : groups_) {
    if (group.model->rowCount() == 0 || group.view->isHidden()) continue;
    group.view->selectionModel()->select(group.model->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect);
    return;
  }
}

bool tiles_view_t::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) select_first_peer();
  return QWidget::eventFilter(watched, event);
}

void tiles_view_t::connect_item(const address_data_t& item, int session_type) {
  if (hooks_.connect) hooks_.connect(item.roster_item.address(), session_type);
}

void tiles_view_t::trigger(entry_t entry) {
  const auto item = clicked();
  // Every entry needs the clicked peer; the validation may have been skipped.
  if (item == nullptr || !entries_[entry]->isEnabled()) return;
  switch (entry) {
    case entry_connect:
      connect_item(*item, session_type_desktop);
      break;
    case entry_files:
      connect_item(*item, session_type_files);
      break;
    case entry_vpn:
      connect_item(*item, session_type_vpn);
      break;
    case entry_connect_new_tab:
    case entry_files_new_tab:
    case entry_vpn_new_tab: {
      const int type = entry == entry_connect_new_tab ? session_type_desktop
                       : entry == entry_files_new_tab ? session_type_files
                                                      : session_type_vpn;
      if (hooks_.connect_new_tab) hooks_.connect_new_tab(item->roster_item.address(), type);
      break;
    }
    case entry_copy:
      if (hooks_.copy_text) hooks_.copy_text(item->roster_item.address());
      break;
    case entry_tunnel:
      hooks_.open_tunnels(*item);
      break;
    case entry_favorite:
      model_.set_favorite(*item, !model_.is_favorite(*item));
      refresh();
      break;
    case entry_drop_link:
      create_link_file(hooks_.desktop_folder(), *item);
      break;
    case entry_chat_history:
      hooks_.open_chat_history(*item);
      break;
    case entry_rename: {
      QListView& view = *groups_[clicked_group_].view;
      thumb_item_delegate_t::rename(view, groups_[clicked_group_].model->index(clicked_row_));
      break;
    }
    case entry_remove:
      model_.delete_item(*item);
      refresh();
      break;
    case entry_address_book:
      // The submenu's entries add.
      break;
    case entry_count:
      break;
  }
}

void tiles_view_t::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void tiles_view_t::refresh() {
  model_.fetch();
  update_groups();
}

std::vector<news_tile_t*> tiles_view_t::news_tiles() const {
  std::vector<news_tile_t*> tiles;
  for (int i = 0; i < news_->layout()->count(); ++i) {
    if (auto* tile = dynamic_cast<news_tile_t*>(news_->layout()->itemAt(i)->widget()))
      tiles.push_back(tile);
  }
  return tiles;
}

consent_tile_t* tiles_view_t::consent_tile() const {
  for (int i = 0; i < news_->layout()->count(); ++i) {
    if (auto* tile = dynamic_cast<consent_tile_t*>(news_->layout()->itemAt(i)->widget()))
      return tile;
  }
  return nullptr;
}

namespace {

template <typename tile_t>
tile_t* find_tile(QWidget& news) {
  for (int i = 0; i < news.layout()->count(); ++i) {
    if (auto* tile = dynamic_cast<tile_t*>(news.layout()->itemAt(i)->widget())) return tile;
  }
  return nullptr;
}

}  // namespace

install_status_tile_t* tiles_view_t::install_status_tile() const {
  return find_tile<install_status_tile_t>(*news_);
}

install_service_tile_t* tiles_view_t::install_service_tile() const {
  return find_tile<install_service_tile_t>(*news_);
}

void tiles_view_t::update_news() {
  const auto& groups = model_.groups();
  const auto& news = groups.news;
  if (news == shown_news_ && groups.consent == shown_consent_ && groups.install == shown_install_ &&
      groups.service_install == shown_service_)
    return;
  shown_news_ = news;
  shown_consent_ = groups.consent;
  shown_install_ = groups.install;
  shown_service_ = groups.service_install;
  // A tile may be the one whose click brought this update: it goes later.
  while (QLayoutItem* item = news_->layout()->takeAt(0)) {
    if (QWidget* tile = item->widget()) {
      tile->hide();
      tile->deleteLater();
    }
    delete item;
  }
  news_tile_t::hooks_t hooks;
  hooks.clicked = [this](const news_message_t& message) { model_.report_clicked(message); };
  hooks.closed = [this](const news_message_t& message) { model_.report_closed(message); };
  hooks.open_url = hooks_.open_url;
  std::string channels;
  if (groups.install) {
    auto* tile = new install_status_tile_t(texts_);
    tile->set_model(groups.install->mode, groups.install->version);
    tile->open_install_view = [this] {
      if (hooks_.report_usage) hooks_.report_usage("install_panel");
      if (hooks_.open_install_view) hooks_.open_install_view();
    };
    tile->open_download_page = [this] {
      if (hooks_.open_download_page) hooks_.open_download_page();
    };
    news_->layout()->addWidget(tile);
    logger_.info("The install tile shows mode %d", static_cast<int>(groups.install->mode));
  }
  if (groups.service_install) {
    auto* tile = new install_service_tile_t(texts_, settings_);
    tile->install_service = [this] {
      if (hooks_.install_service) hooks_.install_service();
    };
    tile->tiles_changed = [this] {
      model_.fetch();
      model_.notify();
    };
    news_->layout()->addWidget(tile);
    logger_.info("The service tile shows");
  }
  for (const auto& message : news) {
    news_->layout()->addWidget(new news_tile_t(*message, hooks));
    channels += " " + std::to_string(message->channel());
  }
  if (groups.consent) {
    consent_tile_t::hooks_t consent;
    consent.accepted = [this] { model_.consent_accepted(hooks_.open_privacy_settings); };
    consent.closed = [this] { model_.consent_closed(); };
    news_->layout()->addWidget(
        new consent_tile_t(consent_notice_t::from_texts(texts_), std::move(consent)));
    channels += " consent";
  }
  news_->setVisible(news_->layout()->count() > 0);
  // The relay tests wait for a message to become a tile.
  logger_.info("The news tiles show%s", channels.empty() ? " none" : channels.c_str());
}

void tiles_view_t::update_groups() {
  update_news();
  const auto& groups = model_.groups();
  const std::array<const std::vector<speed_dial_model_t::item_t>*, group_count> lists = {
      &groups.favorites, &groups.history, &groups.discovered};
  for (std::size_t g = 0; g < group_count; ++g) {
    auto& group = groups_[g];
    group.model->set_items(*lists[g]);
    const bool shown = !lists[g]->empty();
    group.header->setVisible(shown);
    group.view->setVisible(shown);
    group.button->setEnabled(shown);
  }
  fit_heights();
  log_recent_later();
}

void tiles_view_t::log_recent_later() {
  if (log_queued_) return;
  log_queued_ = true;
  QTimer::singleShot(0, this, [this] {
    log_queued_ = false;
    if (!isVisible()) return;
    auto& group = groups_[history];
    std::string line;
    for (int row = 0; row < group.model->rowCount(); ++row) {
      const address_data_t* item = group.model->address_data(row);
      const QPoint at = group.view->viewport()->mapTo(
          window(), group.view->visualRect(group.model->index(row)).center());
      line += " " + std::to_string(item->client_id()) + ":" + std::to_string(item->online_state()) +
              "@" + std::to_string(at.x()) + "," + std::to_string(at.y());
    }
    if (line.empty()) line = " none";
    if (line == logged_recent_) return;
    logged_recent_ = line;
    logger_.info("The recent tiles show%s", line.c_str());
  });
}

void tiles_view_t::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_heights();
}

void tiles_view_t::fit_heights() {
  for (auto& group : groups_) {
    // Each group as tall as its rows, the scroll area scrolls them all.
    const int count = group.model->rowCount();
    const QSize grid = group.view->gridSize();
    int rows_height = 0;
    if (grid.isValid()) {
      const int columns = std::max(1, (scroll_->viewport()->width() - 44) / grid.width());
      rows_height = (count + columns - 1) / columns * grid.height();
    } else {
      const QSize item = thumb_item_delegate_t::item_size(form_of(mode_));
      rows_height = count * (item.height() + 2 * group.view->spacing());
    }
    group.view->setFixedHeight(rows_height + 2 * group.view->frameWidth() + 8);
  }
}

void tiles_view_t::set_mode(int mode) {
  if (mode < 0 || mode >= mode_count) mode = big_tiles;
  if (mode == mode_) return;
  mode_ = mode;
  mode_buttons_[static_cast<std::size_t>(mode)]->setChecked(true);
  for (auto& group : groups_) {
    group.delegate->set_form(form_of(mode));
    group.delegate->install(*group.view);
  }
  if (settings_ != nullptr)
    settings_->set(config::config_location_user, key_mode,
                   base::string_t(std::to_string(mode).c_str()));
  update_groups();
}

}  // namespace ui
