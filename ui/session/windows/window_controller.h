#pragma once
// One window of the frontend: the session panel's content stack with the
// remote view as its remote page, and the keyboard held while the remote
// screen shows in the active window. Sessions come and go in it: each
// claims the window while it lasts, and the window stays open after its
// session has gone (with nothing to show until the next one). Closing it
// ends the session it shows. Main thread only.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/input/held_keys.h"
#include "platform/input/keyboard_layout.h"
#include "platform/main_queue.h"
#include "session/outgoing/session_interfaces.h"
#include "ui/session/features/whiteboard_palette.h"
#include "ui/session/info/info_popover.h"
#include "ui/session/info/relay_popover.h"
#include "ui/session/info/system_info_request.h"
#include "ui/session/menus/controller_link.h"
#include "ui/session/menus/file_menu.h"
#include "ui/session/menus/session_commands.h"
#include "ui/session/panel/panel_view.h"
#include "ui/session/toolbar/feature_inputs.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/keyboard_capture.h"
#include "ui/session/windows/pointer_input.h"
#include "ui/session/windows/remote_scroll_bars.h"
#include "ui/session/windows/remote_view.h"

class QMenuBar;
class QStackedWidget;

namespace ui {

class fm_file_manager_t;

class window_controller_t : public QWidget {
 public:
  // `grab` is shared by every window and outlives them.
  window_controller_t(platform::main_queue_t& queue, app::i_ui_texts_t& texts,
                      keyboard_grab_t& grab, QWidget* parent = nullptr);
  ~window_controller_t() override;

  panel_view_t& panel_view() { return *panel_; }
  // The whiteboard palette of the claim's session.
  whiteboard_panel_t& whiteboard() { return *whiteboard_; }
  remote_view_t& remote_view() { return *view_; }
  remote_scroll_bars_t& remote_scroll_bars() { return *scroll_bars_; }
  keyboard_capture_t& keyboard() { return *keyboard_; }

  // The address a session was opened for here; new sessions that ask for
  // a tab of their own go to the window of their address.
  const std::string& remote_address() const { return address_; }
  void set_remote_address(const std::string& address) { address_ = address; }
  // The kind of session opened here (125 desktop, 10 files, 200 tunnel; 0
  // none yet): a link to the same address and kind comes back to this
  // window while it shows that session.
  std::uint32_t session_type() const { return session_type_; }
  void set_session_type(std::uint32_t type) { session_type_ = type; }
  // Brings the window forward and opens its session's chat through the
  // toolbar's chat item; false when that item opens nothing.
  bool show_chat();
  // Taken the next time the keyboard is captured (at once when it is now).
  void set_capture_settings(const capture_settings_t& settings);
  // At original size the pointer scrolls the picture near the view's edges
  // (true) or across the whole view, the picture following it.
  void set_edge_scroll(bool on) { pointer_->set_edge_scroll(on); }

  // A session takes the window: the previous one's `lost` runs first (it
  // lets go of the view), then input goes to `input` with view points
  // mapped by `map`, and closing the window ends the session through
  // `listener`. Gives the claim's number.
  std::uint64_t claim(app::i_session_input_t* input, app::panel_listener_t* listener,
                      pointer_input_t::mapper_t map, std::function<void()> lost);
  // The session's map of view points, its redraw after the view changed
  // size and its picture's scrolling at original size, for a claim that
  // still holds; false when it no longer does.
  bool set_session_view(std::uint64_t claim, pointer_input_t::mapper_t map,
                        std::function<void()> resized, view_scroller_t scroller = {});
  // The claim's remote monitor size in pixels and whether it is stretched
  // to the view (false: no picture yet); false when the claim no longer
  // holds.
  using content_view_t =
      std::function<bool(std::int32_t& width, std::int32_t& height, bool& stretched)>;
  bool set_content_view(std::uint64_t claim, content_view_t source);
  // Zooms the window to `zoom_frame`'s frame, and back to the one it had
  // when zoomed again; the desktop's maximise zooms it too.
  void zoom();
  // What the toolbar's feature buttons read of the claim's session (null:
  // nothing); false when the claim no longer holds.
  bool set_controller(std::uint64_t claim, app::frontend_controller_t* controller);
  // An unread chat line, or none, shown on the dialog's chat button while
  // a dialog covers the panel, else on the toolbar's.
  void chat_unread(bool unread, bool window_focused);
  // The chat, whiteboard and record buttons anew from the session's
  // answers (all off without a session).
  void refresh_feature_buttons();
  // Asks the claim's session panel for the comment on a local close (true:
  // it shows, and `done` runs after its answer); false when the claim no
  // longer holds.
  using comment_hook_t = std::function<bool(std::function<void()> done)>;
  bool set_comment_hook(std::uint64_t claim, comment_hook_t hook);
  // Where the claim's session takes the channel the user chose on the
  // toolbar; false when the claim no longer holds.
  using channel_chooser_t = std::function<void(std::int32_t channel)>;
  bool set_channel_chooser(std::uint64_t claim, channel_chooser_t chooser);
  // What the toolbar's chat button opens for the claim's session.
  bool set_chat_opener(std::uint64_t claim, std::function<void()> open);
  // The display channels the claim's session registered, in toolbar order,
  // and the one it shows (-1 none).
  const std::vector<std::int32_t>& channel_ids() const { return channels_.ids(); }
  std::int32_t current_channel() const { return current_channel_; }
  // That claim ends (a later one stays): input goes nowhere.
  void unclaim(std::uint64_t claim);
  bool claimed() const { return claim_ != 0; }
  // The claim the window is held by; 0 when none.
  std::uint64_t current_claim() const { return claim_; }

  // The window's frame as the user left it, kept in the user's settings
  // (Qt's own geometry form, base64); a missing or unreadable one keeps the
  // frame the window has. Both do nothing without settings.
  void restore_frame(config::config_provider_t* settings);
  void save_frame(config::config_provider_t* settings) const;

  // What the window shows while no session has it (taken by the window):
  // the page in place of the empty one and the toolbar above it.
  void set_idle_page(QWidget* page, QWidget* toolbar);
  // The toolbar above a session's content (taken by the window); the
  // window sets its items for the content, its remote user and its network
  // activity while pictures arrive, and its buttons reach the session.
  // The toolbar's own hooks stay where the window has none of its own.
  void set_session_toolbar(session_toolbar_t* toolbar,
                           std::function<toolbar_switches_t()> switches = nullptr);
  // What the toolbar's new-tab, account and address-book buttons do
  // (none: disabled).
  struct window_actions_t {
    std::function<void()> new_tab;
    std::function<void()> account;
    std::function<void()> address_book;
  };
  void set_window_actions(window_actions_t actions);
  session_toolbar_t* session_toolbar() { return toolbar_; }
  // The toolbar setup of a content mode.
  static int setup_for(content_mode_t mode);
  // Pictures arriving keep the network indicator on this long.
  static constexpr int activity_quiet_ms = 1500;

  // Called when the window becomes the active window.
  void set_activate_handler(std::function<void()> handler) { on_activate_ = std::move(handler); }

  // The session menus' answers and commands for this window's session.
  std::shared_ptr<i_menu_delegate_t> menu_delegate() { return commands_; }
  session_commands_t& commands() { return *commands_; }
  // The claim's commands run on its session's thread through `run`; false
  // when the claim no longer holds.
  bool set_session_runner(std::uint64_t claim, controller_link_t::runner_t run);
  // The panel's request dialogs for the claim's session.
  struct request_hooks_t {
    std::function<void()> elevation, switch_sides, restart;
    // The peer's TCP tunnel rules dialog (the Actions menu).
    std::function<void()> tunnel;
  };
  bool set_request_hooks(std::uint64_t claim, request_hooks_t hooks);
  // What the window shows now, and a call after each change of it.
  content_mode_t content() const;
  bool shows_playback();
  void set_content_handler(std::function<void()> handler) { on_content_ = std::move(handler); }
  // The pointer came over the remote screen (true) or left it.
  void set_hover_handler(std::function<void(bool)> handler) { on_hover_ = std::move(handler); }
  // A permission of the claim's session changed.
  void set_permission_handler(std::function<void()> handler) {
    on_permission_ = std::move(handler);
  }
  // The window went to or left full screen, however it got there.
  void set_full_screen_handler(std::function<void(bool)> handler) {
    on_full_screen_ = std::move(handler);
  }
  // The channel list changed: the File menu's channel items anew.
  void set_channels_handler(std::function<void()> handler) { on_channels_ = std::move(handler); }
  // The File menu's channel items of this window, as its segments show.
  std::vector<file_menu_channel_t> menu_channels() const;
  // The application's menu bar over the window's content (taken).
  void set_menu_bar(QMenuBar* bar);
  // Where the relay button and its popover read the frontend's relay link.
  void set_relay_source(relay_source_t source);
  // The relay state changed: the button's colour anew.
  void refresh_relay_button();
  // The frontend's link to the relays changed (state or status): the
  // button's colour and a shown popover's rows anew.
  void relay_changed();
  // The toolbar's relay popover and the status strip's information popover,
  // each toggled by its button (null until first opened).
  // `anchor`: the button it opens at (the connection panel's when idle);
  // null: the session toolbar's.
  void toggle_relay_popover(QWidget* anchor = nullptr);
  void toggle_info_popover();
  // The peer's system information arrived (main thread).
  void receive_system_info(const system_info_t& info);
  // The peer allowed its system information again (asked anew) or took
  // the permission back (the shown record is dropped).
  void sysinfo_permission_changed();
  // The session's link or its peer's state changed: the status strip and
  // a made information popover show them anew.
  void session_info_changed();
  relay_popover_t* relay_popover() { return relay_popover_; }
  info_popover_t* info_popover() { return info_popover_; }

  // The file manager's side of the main menu: the settings its panels read
  // and write (built-in values without), the focused panel's action and
  // navigation bits (0 while no panel is focused or the page is not made)
  // with a call when they change, and the page (null until first shown).
  void set_file_manager_settings(std::function<config::config_provider_t*()> settings) {
    files_settings_ = std::move(settings);
  }
  void set_file_actions_handler(std::function<void()> handler) {
    on_file_actions_ = std::move(handler);
  }
  std::uint32_t file_actions() const { return file_actions_; }
  std::uint32_t file_navigations() const { return file_navigations_; }
  fm_file_manager_t* file_manager() const { return files_; }

 protected:
  bool event(QEvent* event) override;
  // Tells where the channel segments landed once they first paint.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void open_file_manager_page();
  // The file manager's channel shows content view 3; a monitor's returns.
  void show_channel_content(std::int32_t id);
  // The Actions menu's VPN item: the VPN's channel, offered from now on,
  // and its view over the picture.
  void open_vpn_page();
  void close_file_manager_page();
  // Holds the keyboard exactly while the remote screen shows in the active
  // window.
  void update_capture();
  void update_toolbars();
  void picture_arrived();
  // The view has a new size: the pointer and the scroll bars take it.
  void view_resized();
  void channel_registered(std::int32_t id, const QString& name);
  // The channel segments anew from the list and the shown channel.
  void refresh_channel_buttons();
  void toggle_recording();
  // A claim's start and end: no channels, no recording asked or shown.
  void reset_channels();
  // The comment dialog after a local close, when the session asks for one.
  bool ask_comment(std::function<void()> done);
  // Leaves the answered comment for the window's empty view, unless a
  // later session than the asking `claim` took the window meanwhile (then
  // false).
  bool comment_answered(std::uint64_t claim);
  feature_inputs_t feature_inputs() const;

  platform::main_queue_t& queue_;
  base::logger_t logger_{"window"};
  // The panel's toolbar or the session's, one place of one height: the
  // view keeps its size when the window switches between them.
  QStackedWidget* toolbars_;
  QPointer<QWidget> idle_toolbar_;
  session_toolbar_t* toolbar_ = nullptr;
  QTimer quiet_;
  bool activity_shown_ = false;
  app::frontend_controller_t* controller_ = nullptr;
  // The session's file manager, content view 3, made when first shown.
  fm_file_manager_t* files_ = nullptr;
  // While the file manager's page is being taken down: the stack's change
  // signal must not build a new one in its place.
  bool closing_files_ = false;
  std::function<config::config_provider_t*()> files_settings_;
  std::function<void()> on_file_actions_;
  std::uint32_t file_actions_ = 0;
  std::uint32_t file_navigations_ = 0;
  bool remote_seen_ = false;
  std::function<toolbar_switches_t()> switches_;
  app::i_ui_texts_t& texts_;
  // The setup last applied: -1 the panel, -2 nothing yet.
  int shown_setup_ = -2;
  panel_view_t* panel_;
  remote_view_t* view_;
  remote_scroll_bars_t* scroll_bars_;
  std::unique_ptr<keyboard_capture_t> keyboard_;
  std::unique_ptr<pointer_input_t> pointer_;
  pointer_input_t::mapper_t map_;
  capture_settings_t capture_;
  std::string address_;
  std::uint32_t session_type_ = 0;
  std::uint64_t claim_ = 0;
  std::uint64_t claims_ = 0;
  std::function<void()> lost_;
  app::panel_listener_t* listener_ = nullptr;
  comment_hook_t comment_hook_;
  channel_chooser_t chooser_;
  std::function<void()> chat_opener_;
  channel_list_t channels_;
  std::int32_t current_channel_ = -1;
  bool channel_refresh_posted_ = false;
  window_actions_t actions_;
  // The channels last logged as shown, so that each change is told once.
  std::string channels_logged_;
  bool segments_placed_ = true;
  // The record button started a recording of this claim's session.
  bool recording_asked_ = false;
  std::function<void()> on_activate_;
  std::function<void()> on_content_;
  std::function<void(bool)> on_hover_;
  std::function<void()> on_permission_;
  std::function<void(bool)> on_full_screen_;
  std::function<void()> on_channels_;
  bool full_screen_shown_ = false;
  app::i_session_input_t* input_ = nullptr;
  controller_link_t::runner_t runner_;
  // The session's redraw after its layout changed.
  std::function<void()> resized_;
  content_view_t content_view_;
  // The size the window was made with, and its frame before a zoom.
  QSize default_size_;
  std::optional<QRect> unzoomed_;
  QRect zoomed_;
  request_hooks_t requests_;
  relay_source_t relay_source_;
  QPointer<relay_popover_t> relay_popover_;
  QPointer<info_popover_t> info_popover_;
  // Takes the peer's system information on the main thread; the session's
  // callback reaches it only while this window lives.
  std::shared_ptr<system_info_request_t::receiver_t> sysinfo_receiver_;
  // Writes the session time into the open information popover.
  QTimer info_clock_;
  // The local keyboard's held keys, opened on first use (null: none).
  std::unique_ptr<platform::i_held_keys_t> held_keys_;
  // The local layout, read when the compose field may be needed; opened on
  // first use (null: none).
  std::unique_ptr<platform::i_keyboard_layout_source_t> layouts_;
  bool layouts_opened_ = false;
  void update_string_compose();
  // What a permission the session announced changes beyond the buttons.
  void permission_changed(std::uint32_t permission);
  bool held_keys_tried_ = false;
  std::uint32_t held_modifiers_ = 0;
  bool captured_ = false;
  std::unique_ptr<controller_link_t> link_;
  std::unique_ptr<i_whiteboard_session_t> whiteboard_link_;
  std::unique_ptr<whiteboard_panel_t> whiteboard_;
  std::shared_ptr<session_commands_t> commands_;
};

}  // namespace ui
