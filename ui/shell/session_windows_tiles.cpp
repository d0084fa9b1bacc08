// The tiles' entries that reach other windows: the peer's chat log, the
// user's address books and the usage-data notice's privacy settings.

#include <QDesktopServices>
#include <QUrl>

#include "app/frontend/frontend.h"
#include "app/frontend/roster_manager.h"
#include "ui/accept/session_chat.h"
#include "ui/main/addressbook/addressbook_bridge.h"
#include "ui/shell/session_windows.h"

namespace ui {

void session_windows_t::add_tile_book_hooks(tiles_view_t::hooks_t& hooks) {
  hooks.has_chat_history = [this](std::uint32_t client_id) {
    return client_id != 0 && !chat_history_path(link_.settings, client_id).isEmpty();
  };
  hooks.open_chat_history = [this](const address_data_t& item) {
    const QString path = chat_history_path(link_.settings, item.client_id());
    if (path.isEmpty()) return;
    logger_.info("A tile's chat history opens");
    const QUrl url = QUrl::fromLocalFile(path);
    link_.open_page(url);
  };
  hooks.address_books = [this] {
    std::vector<std::pair<std::uint64_t, QString>> books;
    if (link_.frontend == nullptr || link_.settings == nullptr ||
        !client_config_t(link_.settings).allows(client_feature_t::address_book))
      return books;
    for (const roster_book_t& book : addressbook_bridge_t::roster_list(*link_.frontend))
      books.emplace_back(book.roster_id(), book.roster_name());
    // None known yet (no address-book window asked): the next menu has them.
    if (books.empty()) link_.frontend->roster_manager().load_rosters();
    return books;
  };
  // Straight into the chosen book: the address-book window's current book
  // and the stored choice stay as they are.
  hooks.add_to_address_book = [this](const address_data_t& item, std::uint64_t book) {
    if (link_.frontend == nullptr) return;
    app::roster_item_t raw = item.roster_item.raw_record();
    // A new entry of that book, not the recent list's record.
    raw.id = 0;
    logger_.info("A tile's peer is added to address book %llu",
                 static_cast<unsigned long long>(book));
    link_.frontend->roster_manager().add_to_roster(book, raw);
  };
  hooks.open_privacy_settings = [this] {
    if (link_.shell) link_.shell->open_settings(settings_opening_t::telemetry);
  };
}

}  // namespace ui
