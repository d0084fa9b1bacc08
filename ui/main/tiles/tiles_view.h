#pragma once
// The main window's tiles: the favourite, recent and discovered peers of
// the speed-dial model, each group under its header (hidden with its
// navigation button disabled while empty), drawn as big tiles, small tiles
// or list rows. A double-click connects; the context menu offers what the
// clicked peer allows; a tile dragged out is a link file written into the
// view's private temporary folder and offered as a file URL. The news
// tiles come first: the install tiles, then the in-app messages. Main
// thread.

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/logging/logger.h"
#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/addressbook/thumb_item_delegate.h"
#include "ui/main/tiles/consent_tile.h"
#include "ui/main/tiles/news_tile.h"
#include "ui/main/tiles/speed_dial_model.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QAction;
class QScrollArea;

namespace config {
class config_provider_t;
}  // namespace config

namespace ui {

// One group's rows for a list view.
class tile_group_model_t : public QAbstractListModel, public i_address_data_source_t {
 public:
  explicit tile_group_model_t(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void set_items(std::vector<speed_dial_model_t::item_t> items);
  const std::vector<speed_dial_model_t::item_t>& items() const { return items_; }
  const address_data_t* address_data(int row) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // Where dragged tiles are written; empty: no drag.
  QString drag_folder;
  std::function<void(int row, const QString& name)> on_rename;

 private:
  std::vector<speed_dial_model_t::item_t> items_;
};

class tiles_view_t : public QWidget {
 public:
  enum group_t { favorites, history, discovered, group_count };
  // The order of the mode buttons; stored in the user's settings (keys
  // there carry the key prefix, so not under the defaults name
  // "kTileViewMode").
  enum mode_t { big_tiles, small_tiles, list_rows, mode_count };
  enum entry_t {
    entry_connect,
    entry_files,
    entry_vpn,
    entry_tunnel,
    entry_favorite,
    entry_drop_link,
    entry_chat_history,
    entry_rename,
    entry_remove,
    entry_address_book,
    // After the entries of the table: each connect entry in a new tab (the
    // alternates a modifier key would show elsewhere, plain entries here),
    // and the peer's address to the clipboard.
    entry_connect_new_tab,
    entry_files_new_tab,
    entry_vpn_new_tab,
    entry_copy,
    entry_count
  };

  struct hooks_t {
    std::function<void(const QString& address, int session_type)> connect;
    // The same in a new window; none: those entries are disabled.
    std::function<void(const QString& address, int session_type)> connect_new_tab;
    std::function<void(const QString& text)> copy_text;
    // The selected peer's address for the address field; empty when none
    // is selected any more.
    std::function<void(const QString& address)> show_address;
    // Each none: its entry is disabled.
    std::function<void(const address_data_t&)> open_tunnels;
    // The user's address books (id, name) when they are allowed, and the
    // peer added to the one chosen from the entry's submenu; without a
    // book the entry is disabled.
    std::function<std::vector<std::pair<std::uint64_t, QString>>()> address_books;
    std::function<void(const address_data_t&, std::uint64_t book)> add_to_address_book;
    std::function<void(const address_data_t&)> open_chat_history;
    std::function<bool(std::uint32_t client_id)> has_chat_history;
    // Where "drop link" writes; empty: the entry is disabled.
    std::function<QString()> desktop_folder;
    // Where a news tile's https link opens; false when nothing opened it.
    std::function<bool(const QUrl&)> open_url;
    // The usage-data notice's link: the privacy settings.
    std::function<void()> open_privacy_settings;
    // The install tiles' links. Opening the install view is a usage
    // event ("install_panel") told first.
    std::function<void()> open_install_view;
    std::function<void(const char* event)> report_usage;
    std::function<void()> open_download_page;
    std::function<void()> install_service;
  };

  tiles_view_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
               speed_dial_model_t& model, hooks_t hooks, QWidget* parent = nullptr);
  ~tiles_view_t() override;

  // Fetches and shows the model's groups.
  void refresh();
  // Shows the groups the model holds now.
  void update_groups();
  void set_mode(int mode);
  int mode() const { return mode_; }

  QListView& group_view(group_t group) { return *groups_[group].view; }
  QLabel& group_header(group_t group) { return *groups_[group].header; }
  QAbstractButton& group_button(group_t group) { return *groups_[group].button; }
  QAbstractButton& mode_button(mode_t mode) { return *mode_buttons_[mode]; }
  QMenu& context_menu() { return *menu_; }
  // The news tiles now shown, in the model's order.
  std::vector<news_tile_t*> news_tiles() const;
  // The usage-data notice, last of the news; null when not shown.
  consent_tile_t* consent_tile() const;
  // The install tiles, first of the news; null when not shown.
  install_status_tile_t* install_status_tile() const;
  install_service_tile_t* install_service_tile() const;
  QAction& menu_entry(entry_t entry) { return *entries_[entry]; }
  // The address-book entry's submenu: one entry per book, as last prepared.
  QMenu& address_book_menu() { return *books_menu_; }
  QString drag_folder() const { return drag_dir_.path(); }
  // Sets the clicked peer and the menu's entries as for a right-click.
  // One peer is selected across the groups; its address shows in the
  // address field.
  void selection_changed(group_t group);
  // The view gains the keyboard with nothing selected: its first peer.
  void select_first_peer();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void prepare_menu(group_t group, int row);

  static constexpr const char* key_mode = "tq.ui.tile_view_mode";

 protected:
  // Each time the panel shows (back from a session too) the groups are
  // fetched again.
  void showEvent(QShowEvent* event) override;
  // The groups' heights follow the width (tiles per line).
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct group_widgets_t {
    QLabel* header = nullptr;
    QListView* view = nullptr;
    QAbstractButton* button = nullptr;
    tile_group_model_t* model = nullptr;
    thumb_item_delegate_t* delegate = nullptr;
  };
  void build_menu();
  void fill_books_menu(bool any);
  void update_news();
  // The recent tiles with their states and places in the window, once the
  // layout has placed them (the two-machine tests click by it).
  void log_recent_later();
  void fit_heights();
  void trigger(entry_t entry);
  void connect_item(const address_data_t& item, int session_type);
  std::shared_ptr<address_data_t> clicked() const;

  app::i_ui_texts_t& texts_;
  config::config_provider_t* settings_;
  speed_dial_model_t& model_;
  hooks_t hooks_;
  QTemporaryDir drag_dir_;
  std::array<group_widgets_t, group_count> groups_{};
  std::array<QAbstractButton*, mode_count> mode_buttons_{};
  std::array<QAction*, entry_count> entries_{};
  QMenu* menu_ = nullptr;
  QMenu* books_menu_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* news_ = nullptr;
  std::vector<speed_dial_model_t::news_t> shown_news_;
  bool shown_consent_ = false;
  std::optional<install_news_t> shown_install_;
  bool shown_service_ = false;
  int mode_ = big_tiles;
  int listener_ = 0;
  // The peer the last right-click hit.
  group_t clicked_group_ = history;
  bool selecting_ = false;
  int clicked_row_ = -1;
  bool menu_open_ = false;
  bool log_queued_ = false;
  std::string logged_recent_;
  base::logger_t logger_{"tiles"};
};

}  // namespace ui
