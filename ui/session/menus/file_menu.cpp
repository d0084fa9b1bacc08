#include "ui/session/menus/file_menu.h"

#include "ui/widgets/ui_text.h"

namespace ui {

file_menu_t::file_menu_t(app::i_ui_texts_t& texts, menu_switches_source_t switches,
                         named_actions_t commands, QWidget* parent)
    : session_menu_t(texts, parent),
      switches_(std::move(switches)),
      commands_(std::move(commands)) {
  setTitle(ui_text(texts, "tq.menu.file"));
  load_head();
}

std::function<void(QAction*)> file_menu_t::named(const char* name) const {
  return named_row_action(commands_, name);
}

void file_menu_t::load_head() {
  const menu_switches_t on = switches_ ? switches_() : menu_switches_t{};
  auto item = [&](const QString& title, const char* action, const char* key) {
    menu_row_t row;
    row.title = title;
    row.action = named(action);
    row.key_equivalent = QString::fromLatin1(key);
    return row;
  };
  std::vector<menu_row_t> rows;
  rows.push_back(item(ui_text(texts(), "tq.menu.new_tab"), "addNewTab:", "t"));
  rows.back().hidden = !on.connect;
  rows.push_back(item(ui_text(texts(), "tq.ctrl.new_window"), "addNewConnectionWindow:", "n"));
  rows.push_back(item(ui_text(texts(), "tq.menu.osx_close"), "performClose:", "w"));
  const QString connect = ui_text(texts(), "tq.connect.sd.tile.connect");
  rows.push_back(item(connect, "connectDesktop:", "\n"));
  rows.back().hidden = !on.connect;
  QString in_tab;
  fill_placeholders(QStringLiteral("%@ (%@)"), {connect, ui_text(texts(), "tq.menu.new_tab")},
                    in_tab);
  rows.push_back(item(in_tab, "connectDesktopNewTab:", "\n"));
  rows.back().hidden = !on.connect;
  rows.back().alternate = true;
  rows.push_back(item(ui_text(texts(), "tq.file_browser.menu.properties.mac"), "getInfo:", "i"));
  rows.push_back(separator_row());
  append(rows);
  head_count_ = static_cast<int>(actions().size());
  get_info_ = actions().at(head_count_ - 2);
}

bool file_menu_t::file_manager_selected() const {
  for (const file_menu_channel_t& c : channels_) {
    if (c.id == file_manager_channel && c.selected) return true;
  }
  return false;
}

void file_menu_t::set_available_file_actions(std::uint32_t bits) {
  if (bits == file_actions_) return;
  file_actions_ = bits;
  rebuild();
}

void file_menu_t::rebuild() {
  ++rebuilds_;
  // The head and its separator stay.
  while (actions().size() > head_count_) {
    QAction* last = actions().last();
    removeAction(last);
    delete last;
  }
  const menu_switches_t on = switches_ ? switches_() : menu_switches_t{};
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  const bool session_hidden = no_active_session_ && !dialog_mode_;
  const bool recording_hidden = session_hidden || !on.session_recording;
  QString recording_reason;
  bool recording_available = true;
  if (!recording_hidden) {
    recording_available = d && d->is_session_recording_available(recording_reason);
  }
  QString files_reason;
  QString whiteboard_reason;
  bool files_available = true;
  bool whiteboard_available = true;
  if (!session_hidden) {
    files_available = !on.file_manager || (d && d->is_file_manager_available(files_reason));
    whiteboard_available = d && d->is_whiteboard_available(whiteboard_reason);
  }
  const bool recording = d && d->is_session_recording_active();

  auto session_item = [&](const char* key, const QString& image,
                          std::function<void(i_menu_delegate_t&)> call) {
    menu_row_t row;
    row.title = ui_text(texts(), key);
    row.image = image;
    row.action = [this, call](QAction*) {
      if (auto now = delegate()) call(*now);
    };
    return row;
  };
  std::vector<menu_row_t> session_rows;
  session_rows.push_back(session_item("tq.chat.tooltip", QStringLiteral("chat"),
                                      [](i_menu_delegate_t& s) { s.show_chat_window(); }));
  session_rows.back().hidden = !show_channels_;
  session_rows.push_back(
      session_item(recording ? "tq.main_bar.stop_recording" : "tq.main_bar.start_recording",
                   recording ? QStringLiteral("menu_record_session_paused_20")
                             : QStringLiteral("menu_record_session_gray_20"),
                   [](i_menu_delegate_t& s) { s.toggle_session_recording(); }));
  session_rows.back().enabled = recording_available;
  session_rows.back().hidden = recording_hidden;
  session_rows.back().tooltip = recording_reason;
  session_rows.push_back(session_item("tq.menu.whiteboard.tooltip", QStringLiteral("whiteboard"),
                                      [](i_menu_delegate_t& s) { s.show_whiteboard(); }));
  session_rows.back().enabled = whiteboard_available;
  session_rows.back().hidden = session_hidden;
  session_rows.back().tooltip = whiteboard_reason;
  session_rows.push_back(separator_row());
  session_rows.push_back(session_item("tq.accept.btn.disconnect",
                                      QStringLiteral("menu_close_mini_p"),
                                      [](i_menu_delegate_t& s) { s.disconnect_session(); }));
  session_rows.back().enabled = !dialog_mode_;
  session_rows.back().hidden = !show_channels_;

  std::vector<menu_row_t> rows;
  if (file_manager_selected()) {
    const std::uint32_t bits = file_actions_;
    auto fm = [&](const char* key, const char* action, char16_t fkey, bool enabled) {
      menu_row_t row;
      row.title = ui_text(texts(), key);
      row.action = named(action);
      row.key_equivalent = QString(QChar(fkey));
      row.modifiers = 0;
      row.enabled = enabled;
      return row;
    };
    rows.push_back(fm("tq.menu.keyboard.menu", "fileManagerPerformContextMenu:", 0xF705,
                      (bits & file_action_context_menu) != 0));
    rows.push_back(fm("tq.menu.display_mac", "fileManagerPerformView:", 0xF706,
                      (bits & file_action_view) != 0));
    rows.push_back(fm(
        (bits & file_action_download) ? "tq.file_browser.menu.download" : "tq.file_manager.upload",
        "fileManagerPerformTransfer:", 0xF708,
        (bits & (file_action_upload | file_action_download)) != 0));
    rows.push_back(fm("tq.abook.item.menu.rename", "fileManagerPerformRename:", 0xF709,
                      (bits & file_action_rename) != 0));
    rows.push_back(fm("tq.file_browser.new_folder", "fileManagerPerformNewFolder:", 0xF70A,
                      (bits & file_action_new_folder) != 0));
    rows.push_back(fm("tq.dlg.session_invitation.delete", "fileManagerPerformDelete:", 0xF70B,
                      (bits & file_action_delete) != 0));
    rows.push_back(separator_row());
  }
  if (channels_.size() >= 2 && show_channels_) {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      const file_menu_channel_t& c = channels_[i];
      menu_row_t row;
      row.title = c.title;
      const int index = static_cast<int>(i);
      row.action = [this, index](QAction*) {
        if (auto now = delegate()) now->select_channel(index);
      };
      if (c.id <= 8) row.key_equivalent = QString::number(c.id + 1);
      row.enabled = c.enabled;
      row.state = c.selected;
      row.image_file = c.image;
      row.tag = index;
      if (c.id == file_manager_channel) {
        row.tooltip = files_reason;
        row.enabled = files_available;
      }
      rows.push_back(row);
    }
    rows.push_back(separator_row());
  }
  rows.insert(rows.end(), session_rows.begin(), session_rows.end());
  append(rows);
  if (get_info_ != nullptr) get_info_->setVisible(show_get_info_);
}

}  // namespace ui
