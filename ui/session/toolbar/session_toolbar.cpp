/*
 * Builds the feature buttons, the status cell and the channel row once, in the constructor, and
 * defines each as a toolbar item under a string id; a change of content then only chooses which
 * ids are appended. Whether a button is enabled depends on two things stored apart, its hook or
 * menu and the panel's last word in available_. Both set_hooks() and update_button() go through
 * apply_enabled(), which combines them. Updates from the panel enter at update_object() and go on
 * to the status cell or to update_button().
 */
#include "ui/session/toolbar/session_toolbar.h"

#include <QHBoxLayout>

#include "ui/session/toolbar/channel_images.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr const char* chat_id = "ChatButton";
constexpr const char* whiteboard_id = "WhiteboardButton";
constexpr const char* record_id = "SessionRecordingButton";

}  // namespace

session_toolbar_t::session_toolbar_t(app::i_ui_texts_t& texts, toolbar_numbers_t& numbers,
                                     std::function<toolbar_switches_t()> switches,
                                     const menus_t& menus, QWidget* parent)
    : lazy_toolbar_t(QStringLiteral("session"), "session_toolbar_t", numbers, parent),
      texts_(texts),
      switches_(std::move(switches)) {
  add_button("AddressBookButton", "tq.menu.address_book", &hooks_t::address_book);
  // Without a tooltip key add_button() sets no text, so the dot is the whole label.
  add_button("RelayConnectionState", nullptr, &hooks_t::relay_status)
      ->setText(QStringLiteral("\u25cf"));
  cell_ = new status_cell_t(texts_, this);
  define_widget("SessionInfo", cell_);
  channels_ = new QWidget(this);
  auto* row = new QHBoxLayout(channels_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  group_.setExclusive(true);
  // idClicked comes from presses, not from setChecked(), so selecting a channel in
  // show_monitor_buttons() does not call the hook. The id is the button's index in the list last
  // shown; negative ids are not list indexes.
  QObject::connect(&group_, &QButtonGroup::idClicked, channels_, [this](int index) {
    if (index >= 0 && hooks_.channel_pressed) hooks_.channel_pressed(index);
  });
  define_widget("Channels", channels_);
  const struct {
    const char* id;
    const char* tooltip;
    QMenu* menu;
  } menu_buttons[] = {{"DisplayButton", "tq.menu.display.tooltip", menus.display},
                      {"ActionsButton", "tq.menu.action.tooltip", menus.actions},
                      {"KeyboardButton", "tq.menu.keyboard.tooltip", menus.keyboard},
                      {"PermissionsButton", "tq.menu.permission.tooltip", menus.permissions}};
  add_button(chat_id, "tq.chat.tooltip", &hooks_t::chat);
  for (const auto& entry : menu_buttons) {
    // No hook is passed, so apply_enabled() judges these buttons by whether they have a menu.
    QToolButton* b = add_button(entry.id, entry.tooltip, nullptr);
    if (entry.menu != nullptr) {
      b->setMenu(entry.menu);
      b->setPopupMode(QToolButton::InstantPopup);
    }
  }
  QToolButton* record = add_button(record_id, nullptr, &hooks_t::toggle_recording);
  record->setCheckable(true);
  record->setText(ui_text(texts_, "tq.main_bar.start_recording"));
  // Comes after setCheckable() and reads the unchecked state, which gives the "start" tooltip.
  // Later updates change this tooltip but leave the button's text alone.
  restore_tooltip(record_id);
  add_button(whiteboard_id, "tq.menu.whiteboard.tooltip", &hooks_t::whiteboard)->setCheckable(true);
  add_button("accountButton", "tq.account.title", &hooks_t::account);
  add_button("NewTabButton", "tq.menu.new_tab", &hooks_t::new_tab);
  QToolButton* hamburger = add_button("HamburgerButton", nullptr, nullptr);
  hamburger->setText(QStringLiteral("\u2630"));
  if (menus.hamburger != nullptr) {
    hamburger->setMenu(menus.hamburger);
    hamburger->setPopupMode(QToolButton::InstantPopup);
  }
  // Has to come last, as menus are attached after add_button() returns. The hooks are still empty
  // here, so buttons that rely on one start disabled until set_hooks().
  for (const auto& [id, b] : buttons_) apply_enabled(id);
}

// Replaces the whole set: a hook left empty in the new one disables its button, even if the old
// set had it.
void session_toolbar_t::set_hooks(hooks_t hooks) {
  hooks_ = std::move(hooks);
  for (const auto& [id, b] : buttons_) apply_enabled(id);
}

void session_toolbar_t::apply_enabled(const QString& id) {
  QToolButton* b = button(id);
  if (b == nullptr) return;
  const auto hook = hook_of_.find(id);
  // A button registered with a hook is judged by that hook alone, the others by their menu.
  const bool acts =
      hook != hook_of_.end() ? static_cast<bool>(hooks_.*(hook->second)) : b->menu() != nullptr;
  const auto state = available_.find(id);
  // No entry in available_ counts as allowed. With a hook and no entry the result is true; with an
  // entry of true but no hook it is false.
  const bool enabled = acts && (state == available_.end() || state->second);
  b->setEnabled(enabled);
  // The overflow menu shows the item's action: disabled with the button.
  if (QAction* item = defined_item(id)) item->setEnabled(enabled);
}

// `hook` names a member of hooks_t, not a function. The click handler reads that member from
// hooks_ when the press comes, so set_hooks() takes effect without connecting again.
QToolButton* session_toolbar_t::add_button(const QString& id, const char* tooltip_key,
                                           std::function<void()> hooks_t::*hook) {
  auto* b = new QToolButton(this);
  b->setAutoRaise(true);
  b->setObjectName(id);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  if (tooltip_key != nullptr) {
    b->setText(ui_text(texts_, tooltip_key));
    b->setToolTip(b->text());
  }
  if (hook != nullptr) {
    hook_of_[id] = hook;
    QObject::connect(b, &QToolButton::clicked, this, [this, hook] {
      if (hooks_.*hook) (hooks_.*hook)();
    });
  }
  buttons_[id] = b;
  define_widget(id, b);
  return b;
}

QToolButton* session_toolbar_t::button(const QString& id) const {
  const auto found = buttons_.find(id);
  return found == buttons_.end() ? nullptr : found->second;
}

std::map<QString, bool> session_toolbar_t::visible_items_for(int setup) {
  const QStringList shown =
      toolbar_visible_items(setup, switches_ ? switches_() : toolbar_switches_t{});
  std::map<QString, bool> table;
  // The four known setups get an entry for every default item, true or false. Another number gives
  // an empty table, which shows no items.
  if (setup == setup_remote_screen || setup == setup_dialog || setup == setup_side_view ||
      setup == setup_playback) {
    for (const QString& id : toolbar_default_items()) table[id] = shown.contains(id);
  }
  cell_->show_indicators(toolbar_shows_indicators(setup));
  return table;
}

void session_toolbar_t::update_items_for_setup(int setup) {
  recent_setup_ = setup;
  const std::map<QString, bool> table = visible_items_for(setup);
  remove_all_items();
  // Goes through the default list and not through the table, because the map is sorted by id:
  // "ActionsButton" would come before "AddressBookButton".
  for (const QString& id : toolbar_default_items()) {
    const auto found = table.find(id);
    if (found != table.end() && found->second) append_item(id);
  }
}

void session_toolbar_t::update_object(const QString& key, const QVariant& value) {
  // Missing keys read as disabled and as an empty tooltip. "active" is different: without the key
  // it stays unset, so that update_button() leaves the checked state alone.
  const auto state_of = [&value] {
    const QVariantMap map = value.toMap();
    button_state_t state;
    state.enabled = map.value("enabled").toBool();
    state.tooltip = map.value("tooltip").toString();
    if (map.contains("active")) state.active = map.value("active").toBool();
    return state;
  };
  if (key == "hasNetworkActivity") {
    cell_->set_network_activity(value.toBool());
  } else if (key == "hasDiskActivity") {
    cell_->set_disk_activity(value.toBool());
  } else if (key == "hasDirectConnection") {
    cell_->set_direct_connection(value.toBool());
  } else if (key == "remoteUser") {
    set_remote_user(value.toString());
  } else if (key == "hasPrivacyMode") {
    cell_->set_privacy(value.toBool());
  } else if (key == "hasSessionRecordingActivity") {
    cell_->set_recording(value.toBool());
  } else if (key == "fileProgress") {
    cell_->file_progress(value.toUInt());
  } else if (key == "receivedFiles") {
    // The value is not read; the arrival of the key is the message.
    cell_->received_files();
  } else if (key == "whitebordButton") {
    update_button(whiteboard_id, state_of());
  } else if (key == "sessionRecordingButton") {
    update_button(record_id, state_of());
  } else if (key == "chatButton") {
    update_button(chat_id, state_of());
  }
}

// Ids other than these three keep the tooltip they have.
void session_toolbar_t::restore_tooltip(const QString& id) {
  QToolButton* b = button(id);
  if (b == nullptr) return;
  if (id == chat_id) {
    b->setToolTip(ui_text(texts_, "tq.chat.tooltip"));
  } else if (id == whiteboard_id) {
    b->setToolTip(ui_text(texts_, "tq.menu.whiteboard.tooltip"));
  } else if (id == record_id) {
    b->setToolTip(ui_text(
        texts_, b->isChecked() ? "tq.main_bar.stop_recording" : "tq.main_bar.start_recording"));
  }
}

void session_toolbar_t::update_button(const QString& id, const button_state_t& state) {
  QToolButton* b = button(id);
  if (b == nullptr) return;
  available_[id] = state.enabled;
  apply_enabled(id);
  // Must come before the tooltip is restored, since restore_tooltip() chooses by isChecked():
  // active = true with an empty tooltip has to end as "stop recording". setChecked() emits no
  // click, so the recording hook is not called.
  if (id == record_id && state.active) b->setChecked(*state.active);
  if (!state.tooltip.isEmpty()) {
    b->setToolTip(state.tooltip);
  } else {
    restore_tooltip(id);
  }
  // Asks the button and not state.enabled, so a whiteboard button that is off for want of a hook
  // is unchecked too.
  if (id == whiteboard_id && !b->isEnabled()) b->setChecked(false);
}

void session_toolbar_t::set_remote_user(const QString& name) {
  cell_->set_remote_user(truncated_remote_user(name));
}

// `selected` is a channel id, while a press reports an index. For the ids -2, 0, 1, selecting 1
// checks the third button, and pressing the second one reports index 1.
void session_toolbar_t::show_monitor_buttons(const std::vector<channel_button_t>& channels,
                                             std::int32_t selected) {
  for (QToolButton* b : channel_buttons_) {
    // The old buttons live on until their deferred deletion, so they leave the group now; the new
    // ones take the same ids from 0 up.
    group_.removeButton(b);
    // A press may rebuild the segments from within the pressed one's click.
    b->hide();
    channels_->layout()->removeWidget(b);
    b->deleteLater();
  }
  channel_buttons_.clear();
  // The toolbar shows its widgets by their actions.
  QAction* item = defined_item("Channels");
  // With fewer than two channels there is nothing to choose, so the row is hidden. The old buttons
  // are already gone by then.
  if (channels.size() < 2) {
    item->setVisible(false);
    return;
  }
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const channel_button_t& channel = channels[i];
    auto* b = new QToolButton(channels_);
    b->setCheckable(true);
    b->setAutoRaise(true);
    // As wide as its text ("File transfer" read "tran" at a fixed 24 px).
    b->setMinimumWidth(16 + 8);
    // Ids count from 0, labels from 1: channel 0 without a label reads "1".
    b->setText(channel.label.isEmpty() ? QString::number(channel.id + 1) : channel.label);
    b->setIcon(channel_icon(channel.id));
    b->setIconSize(QSize(channel_image_side, channel_image_side));
    b->setEnabled(channel.enabled);
    b->setToolTip(channel.tooltip);
    b->setProperty("channel_id", channel.id);
    const std::int32_t id = channel.id;
    QObject::connect(b, &QToolButton::toggled, b,
                     [b, id](bool on) { b->setProperty("image", channel_image_name(id, on)); });
    b->setChecked(channel.id == selected);
    // setChecked(false) on a new button changes nothing and emits no toggled signal, so the first
    // picture name is set by hand.
    b->setProperty("image", channel_image_name(id, b->isChecked()));
    group_.addButton(b, static_cast<int>(i));
    channels_->layout()->addWidget(b);
    channel_buttons_.push_back(b);
  }
  item->setVisible(true);
}

void session_toolbar_t::update_chat_button(bool unread, bool window_focused) {
  QToolButton* b = button(chat_id);
  if (!unread) {
    chat_image_ = QStringLiteral("chat");
  } else if (window_focused && chat_image_ != QStringLiteral("chat_message")) {
    return;
  } else {
    chat_image_ = QStringLiteral("chat_message");
  }
  if (b != nullptr) {
    const QString label = ui_text(texts_, "tq.chat.tooltip");
    b->setText(chat_image_ == "chat" ? label : label + QStringLiteral(" \u2022"));
    b->update();
  }
}

}  // namespace ui
