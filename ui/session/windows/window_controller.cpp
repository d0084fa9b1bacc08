#include "ui/session/windows/window_controller.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "channels/input/key_codes.h"
#include "session/outgoing/session_actions.h"
#include "ui/files/file_manager_window.h"
#include "ui/session/panel/session_panel.h"

#include "ui/session/windows/zoom_frame.h"
#include "ui/widgets/ui_text.h"

namespace ui {

window_controller_t::window_controller_t(platform::main_queue_t& queue, app::i_ui_texts_t& texts,
                                         keyboard_grab_t& grab, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      texts_(texts),
      panel_(new panel_view_t(texts)),
      view_(new remote_view_t(queue)),
      scroll_bars_(new remote_scroll_bars_t(view_)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbars_ = new QStackedWidget(this);
  toolbars_->hide();
  layout->addWidget(toolbars_);
  layout->addWidget(panel_, 1);
  panel_->stack().set_page(content_mode_t::remote, scroll_bars_);
  auto* idle = new QLabel(ui_text(texts, "tq.connect.title"));
  idle->setAlignment(Qt::AlignCenter);
  panel_->stack().set_page(content_mode_t::none, idle);
  setWindowTitle(ui_text(texts, "tq.connect.title"));
  pointer_ = std::make_unique<pointer_input_t>(
      nullptr, [this](std::int32_t& x, std::int32_t& y) { return map_ ? map_(x, y) : false; });
  view_->set_pointer_input(pointer_.get());
  pointer_->set_scroll_target(scroll_bars_);
  keyboard_ = std::make_unique<keyboard_capture_t>(
      grab, [this](QKeyEvent* key) { view_->forward_key(key); });
  QObject::connect(&panel_->stack(), &QStackedWidget::currentChanged, this, [this] {
    if (whiteboard_) {
      whiteboard_->set_over_remote_screen(panel_->stack().current_mode() == content_mode_t::remote);
    }
    open_file_manager_page();
    update_capture();
    update_toolbars();
    if (on_content_) on_content_();
  });
  link_ = std::make_unique<controller_link_t>(
      [this](std::function<void()> work) { return runner_ ? runner_(std::move(work)) : false; });
  sysinfo_receiver_ = std::make_shared<system_info_request_t::receiver_t>(
      [this](const system_info_t& info) { receive_system_info(info); });
  link_->set_system_information_listener(
      std::make_shared<system_info_request_t>(queue_, sysinfo_receiver_));
  // The palette's choices go to whichever session holds the window.
  struct whiteboard_link_t final : i_whiteboard_session_t {
    explicit whiteboard_link_t(app::i_session_input_t*& input) : input(input) {}
    void set_whiteboard_tool(std::uint8_t tool) override {
      if (input != nullptr) input->set_whiteboard_tool(tool);
    }
    void set_whiteboard_colour(std::uint32_t colour) override {
      if (input != nullptr) input->set_whiteboard_colour(colour);
    }
    app::i_session_input_t*& input;
  };
  whiteboard_link_ = std::make_unique<whiteboard_link_t>(input_);
  whiteboard_ = std::make_unique<whiteboard_panel_t>(panel_);
  whiteboard_->set_session(whiteboard_link_.get());
  session_panel_hooks_t hooks;
  hooks.show_whiteboard = [this] { whiteboard_->show_whiteboard(); };
  hooks.has_panel = [this] { return claimed(); };
  hooks.inputs = [this] { return feature_inputs(); };
  // The session draws its picture again for the new layout, after the view
  // mode it was just sent (both on its thread, in that order).
  hooks.relayout = [this] {
    if (runner_ && resized_) runner_(resized_);
  };
  hooks.drawing_area = [this]() -> std::optional<QRect> {
    if (!view_->isVisible()) return std::nullopt;
    const qreal ratio = view_->devicePixelRatioF();
    return QRect(0, 0, static_cast<int>(view_->width() * ratio),
                 static_cast<int>(view_->height() * ratio));
  };
  hooks.backing_scale = [this] { return view_->devicePixelRatioF(); };
  hooks.show_elevation = [this] {
    if (requests_.elevation) requests_.elevation();
  };
  hooks.show_switch_sides = [this] {
    if (requests_.switch_sides) requests_.switch_sides();
  };
  hooks.show_tcp_tunnel = [this] {
    if (requests_.tunnel) requests_.tunnel();
  };
  hooks.show_restart = [this] {
    if (requests_.restart) requests_.restart();
  };
  hooks.channel_index = [this](std::int32_t id) {
    const std::vector<std::int32_t>& ids = channels_.ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) return static_cast<int>(i);
    }
    return -1;
  };
  hooks.select_channel = [this](int index) {
    const std::vector<std::int32_t>& ids = channels_.ids();
    if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return;
    logger_.info("Channel %d chosen in the menu", ids[static_cast<std::size_t>(index)]);
    if (chooser_) chooser_(ids[static_cast<std::size_t>(index)]);
    // The menu's choice shows its content as a press of its segment does.
    show_channel_content(ids[static_cast<std::size_t>(index)]);
  };
  hooks.open_vpn_view = [this] { open_vpn_page(); };
  hooks.disconnect = [this] {
    if (listener_) listener_->close(true, true);
    ask_comment([this, claim = claim_] { comment_answered(claim); });
  };
  hooks.clipboard_text = [] { return QGuiApplication::clipboard()->text(); };
  hooks.current_modifiers = [this] {
    if (!held_keys_tried_) {
      held_keys_tried_ = true;
      held_keys_ = platform::make_x11_held_keys();
    }
    const auto held = held_keys_ ? held_keys_->held() : std::nullopt;
    // Unreadable: every remembered modifier counts as let go.
    held_modifiers_ = held ? remote_view_t::modifier_bits(*held) : 0;
    return held_modifiers_;
  };
  hooks.take_sent_modifiers = [this] { return view_->take_sent_modifiers(held_modifiers_); };
  hooks.clipboard_files_cancelled = [this] {
    if (toolbar_) toolbar_->clipboard_files_cancelled();
  };
  commands_ = std::make_shared<session_commands_t>(*link_, texts_, std::move(hooks));
  // The panel titles its view; the window shows it.
  QObject::connect(panel_, &QWidget::windowTitleChanged, this, [this](const QString& title) {
    setWindowTitle(title);
    if (toolbar_) toolbar_->set_remote_user(title);
  });
  quiet_.setSingleShot(true);
  quiet_.setInterval(activity_quiet_ms);
  QObject::connect(&quiet_, &QTimer::timeout, this, [this] {
    activity_shown_ = false;
    if (toolbar_) toolbar_->update_object("hasNetworkActivity", false);
  });
  view_->set_present_handler([this] {
    scroll_bars_->refresh();
    picture_arrived();
  });
  panel_->set_compose_hook([this] { update_string_compose(); });
  panel_->set_tool_hook([this](std::uint8_t tool) {
    if (claimed()) whiteboard_->on_tool_updated(tool);
  });
  // The dialogs' chat button opens this window's chat; a played file that
  // cannot be shown takes the window back to its connection panel.
  dialog_view_t::window_hooks_t dialog_hooks;
  dialog_hooks.show_chat = [this] { show_chat(); };
  // The session's chat opens once the session gave the window its chat.
  dialog_hooks.chat_available = [this](QString& tip) {
    QToolButton* chat = toolbar_ != nullptr ? toolbar_->button("ChatButton") : nullptr;
    if (chat != nullptr) tip = chat->toolTip();
    return static_cast<bool>(chat_opener_);
  };
  dialog_hooks.force_close = [this] {
    logger_.info("The played file cannot be shown: the window shows its connection panel");
    panel_->stack().reset();
  };
  panel_->dialog().set_window_hooks(std::move(dialog_hooks));
  panel_->set_permission_hook([this](std::uint32_t permission) {
    refresh_feature_buttons();
    permission_changed(permission);
    if (permission == app::permission_sysinfo) sysinfo_permission_changed();
    if (on_permission_) on_permission_();
    if (info_popover_) info_popover_->refresh();
  });
  view_->set_hover_handler([this](bool over) {
    if (on_hover_ && claimed()) on_hover_(over);
  });
  panel_view_t::channel_hooks_t channel_hooks;
  channel_hooks.registered = [this](std::int32_t id, const QString& name) {
    channel_registered(id, name);
  };
  channel_hooks.shown = [this](std::int32_t id) {
    current_channel_ = id;
    refresh_channel_buttons();
  };
  panel_->set_channel_hooks(std::move(channel_hooks));
  panel_->set_recording_hook([this](bool on) {
    if (toolbar_ == nullptr || !claimed()) return;
    logger_.info("The status strip shows the recording %s", on ? "on" : "off");
    toolbar_->update_object("hasSessionRecordingActivity", on);
    refresh_feature_buttons();
  });
  // Never larger than the screen it opens on: a remote picture of the
  // screen's size then shows whole at 1:1.
  QSize size(1024, 700);
  if (const QScreen* shown_on = screen()) size = size.boundedTo(shown_on->availableSize());
  resize(size);
  default_size_ = size;
}

window_controller_t::~window_controller_t() {
  view_->set_present_handler(nullptr);
  view_->set_resize_handler(nullptr);
  view_->set_hover_handler(nullptr);
  keyboard_->release();
  view_->set_pointer_input(nullptr);
  view_->set_key_session(nullptr);
  // The page goes with the children, after this object's members.
  if (files_ != nullptr) files_->actions_changed = nullptr;
}

std::uint64_t window_controller_t::claim(app::i_session_input_t* input,
                                         app::panel_listener_t* listener,
                                         pointer_input_t::mapper_t map,
                                         std::function<void()> lost) {
  // Closed while the previous session can still hear it.
  whiteboard_->close_whiteboard();
  if (lost_) {
    std::function<void()> previous = std::move(lost_);
    previous();
  }
  claim_ = ++claims_;
  lost_ = std::move(lost);
  input_ = input;
  runner_ = nullptr;
  resized_ = nullptr;
  content_view_ = nullptr;
  requests_ = {};
  link_->set_session(nullptr, nullptr);
  listener_ = listener;
  comment_hook_ = nullptr;
  close_file_manager_page();
  controller_ = nullptr;
  chooser_ = nullptr;
  chat_opener_ = nullptr;
  reset_channels();
  map_ = std::move(map);
  view_->set_resize_handler(nullptr);
  scroll_bars_->set_scroller({});
  pointer_->set_session(input);
  view_->set_key_session(input);
  update_capture();
  return claim_;
}

namespace {

constexpr const char* frame_key = "tq.ui.window_frame.v7frame";

}  // namespace

void window_controller_t::restore_frame(config::config_provider_t* settings) {
  if (settings == nullptr) return;
  base::string_t text;
  if (!settings->get(frame_key, text)) return;
  // Qt reads its own form and refuses what is not.
  restoreGeometry(QByteArray::fromBase64(QByteArray(text.c_str())));
}

void window_controller_t::save_frame(config::config_provider_t* settings) const {
  if (settings == nullptr) return;
  settings->set(config::config_location_user, frame_key,
                base::string_t(saveGeometry().toBase64().constData()));
}

void window_controller_t::set_capture_settings(const capture_settings_t& settings) {
  capture_ = settings;
  if (!keyboard_->captured()) return;
  keyboard_->release();
  update_capture();
}

bool window_controller_t::set_session_view(std::uint64_t claim, pointer_input_t::mapper_t map,
                                           std::function<void()> resized,
                                           view_scroller_t scroller) {
  if (claim == 0 || claim != claim_) return false;
  map_ = std::move(map);
  resized_ = resized;
  view_->set_resize_handler([this, resized = std::move(resized)] {
    if (resized) resized();
    view_resized();
  });
  scroll_bars_->set_scroller(std::move(scroller));
  view_resized();
  return true;
}

bool window_controller_t::set_content_view(std::uint64_t claim, content_view_t source) {
  if (claim == 0 || claim != claim_) return false;
  content_view_ = std::move(source);
  return true;
}

void window_controller_t::zoom() {
  if (isFullScreen()) return;
  // The desktop's maximise asks for a zoom: the window leaves that state
  // first, and takes its frame once the desktop has put it back.
  const bool maximized = isMaximized();
  const QRect current = maximized && normalGeometry().isValid() ? normalGeometry() : geometry();
  auto apply = [this, maximized](const QRect& frame) {
    if (!maximized) {
      setGeometry(frame);
      return;
    }
    setWindowState(windowState() & ~Qt::WindowMaximized);
    QTimer::singleShot(0, this, [this, frame] { setGeometry(frame); });
  };
  if (unzoomed_ && current == zoomed_) {
    logger_.info("The window zooms back to %dx%d", unzoomed_->width(), unzoomed_->height());
    apply(*unzoomed_);
    unzoomed_.reset();
    return;
  }
  // The panel's size as the window lays it out now; the content fills it.
  if (layout() != nullptr) {
    layout()->invalidate();
    layout()->activate();
  }
  zoom_inputs_t in;
  in.geometry = current;
  in.decorations = frameGeometry().size() - geometry().size();
  in.remote_shown = content() == content_mode_t::remote;
  in.chrome = in.remote_shown ? size() - panel_->size() : QSize();
  if (const QScreen* shown_on = screen()) in.available = shown_on->availableGeometry();
  std::int32_t width = 0, height = 0;
  bool stretched = false;
  if (in.remote_shown && content_view_ && content_view_(width, height, stretched)) {
    in.content = QSize(width, height);
    in.stretched = stretched;
  }
  in.default_size = default_size_;
  unzoomed_ = current;
  zoomed_ = zoom_frame(in);
  apply(zoomed_);
  logger_.info("The window zooms to %dx%d for a picture of %dx%d%s", zoomed_.width(),
               zoomed_.height(), width, height, in.stretched ? ", stretched" : "");
}

bool window_controller_t::set_comment_hook(std::uint64_t claim, comment_hook_t hook) {
  if (claim == 0 || claim != claim_) return false;
  comment_hook_ = std::move(hook);
  return true;
}

bool window_controller_t::set_chat_opener(std::uint64_t claim, std::function<void()> open) {
  if (claim == 0 || claim != claim_) return false;
  chat_opener_ = std::move(open);
  return true;
}

bool window_controller_t::set_channel_chooser(std::uint64_t claim, channel_chooser_t chooser) {
  if (claim == 0 || claim != claim_) return false;
  chooser_ = std::move(chooser);
  return true;
}

void window_controller_t::reset_channels() {
  recording_asked_ = false;
  channels_ = channel_list_t();
  current_channel_ = -1;
  refresh_channel_buttons();
  // Nor does a recording outlast its session in the strip.
  if (toolbar_ && toolbar_->status_cell().recording())
    toolbar_->update_object("hasSessionRecordingActivity", false);
}

void window_controller_t::channel_registered(std::int32_t id, const QString& name) {
  // The session starts its file manager after the window took it, before
  // its monitors register: offered with them.
  if (id != channel_file_manager && controller_ != nullptr && controller_->file_manager()) {
    channel_registered(channel_file_manager, QString());
  }
  if (!claimed() || !channels_.register_channel(id, name)) return;
  // One refresh after the registrations queued with this one.
  if (channel_refresh_posted_) return;
  channel_refresh_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    channel_refresh_posted_ = false;
    refresh_channel_buttons();
  });
}

void window_controller_t::refresh_channel_buttons() {
  if (toolbar_ == nullptr) return;
  // Behind a dialog the segments wait for the next content.
  if (panel_->stack().current_mode() == content_mode_t::dialog) return;
  channels_.move_file_channel_first();
  const feature_inputs_t inputs = feature_inputs();
  std::vector<channel_button_t> buttons;
  std::string shown;
  for (const std::int32_t id : channels_.ids()) {
    channel_button_t b;
    b.id = id;
    if (id == channel_file_manager) {
      b.label = b.tooltip = ui_text(texts_, "tq.menu.action.file_manager");
      // Off while the peer does not allow it, saying so. Its capability is
      // not asked: a peer running as the superuser announces none, and its
      // file manager still serves.
      b.enabled = inputs.allowed(app::permission_file_manager) &&
                  inputs.supported(app::permission_file_manager);
      if (!b.enabled && inputs.has_session) {
        b.tooltip = format_ui_text(texts_, "tq.status.sess.remote.perm.is_not_allowed", {b.label});
      }
    } else if (id == channel_vpn) {
      b.label = b.tooltip = ui_text(texts_, "tq.menu.pie.tooltip.vpn");
      b.enabled = inputs.allowed(app::permission_vpn) && inputs.supported(app::permission_vpn);
    } else {
      const QString n = QString::number(static_cast<std::uint32_t>(id) + 1);
      b.label = n;
      b.tooltip = format_ui_text(texts_, "tq.menu.pie.tooltip.monitor_n", {n}) +
                  QStringLiteral(" (Host+%1)").arg(n);
    }
    buttons.push_back(b);
    shown += (shown.empty() ? "" : " ") + std::to_string(id);
  }
  toolbar_->show_monitor_buttons(buttons, current_channel_);
  if (buttons.size() >= 2) {
    shown += " (" + std::to_string(current_channel_) + " shown)";
  } else {
    shown.clear();
  }
  if (shown != channels_logged_) {
    channels_logged_ = shown;
    if (!shown.empty()) logger_.info("The session toolbar shows channels %s", shown.c_str());
  }
  segments_placed_ = toolbar_->channel_buttons().empty();
  if (!segments_placed_) toolbar_->channel_buttons().front()->installEventFilter(this);
  if (on_channels_) on_channels_();
}

std::vector<file_menu_channel_t> window_controller_t::menu_channels() const {
  std::vector<file_menu_channel_t> out;
  for (const std::int32_t id : channels_.ids()) {
    file_menu_channel_t c;
    c.id = static_cast<std::uint32_t>(id);
    if (id == channel_file_manager) {
      c.title = ui_text(texts_, "tq.menu.action.file_manager");
    } else if (id == channel_vpn) {
      c.title = ui_text(texts_, "tq.menu.pie.tooltip.vpn");
    } else {
      c.title = format_ui_text(texts_, "tq.menu.pie.tooltip.monitor_n",
                               {QString::number(static_cast<std::uint32_t>(id) + 1)});
    }
    c.selected = id == current_channel_;
    out.push_back(c);
  }
  return out;
}

bool window_controller_t::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && !segments_placed_ && toolbar_ != nullptr &&
      !toolbar_->channel_buttons().empty() && watched == toolbar_->channel_buttons().front()) {
    segments_placed_ = true;
    std::string places;
    std::string on_screen;
    for (const QToolButton* b : toolbar_->channel_buttons()) {
      const QPoint centre = b->mapTo(this, b->rect().center());
      places += " " + std::to_string(centre.x()) + "," + std::to_string(centre.y());
      const QPoint global = b->mapToGlobal(b->rect().center());
      on_screen += " " + std::to_string(global.x()) + "," + std::to_string(global.y());
    }
    logger_.info("The channel segments are at%s", places.c_str());
    // The same on the screen, for input made on the screen itself.
    logger_.info("The channel segments show on the screen at%s", on_screen.c_str());
  }
  return QWidget::eventFilter(watched, event);
}

void window_controller_t::toggle_recording() {
  app::session_actions_t* actions = controller_ ? controller_->session_actions() : nullptr;
  if (actions == nullptr) return;
  // This window's own recording: the strip's indicator also shows the
  // peer's, which no press here can stop.
  recording_asked_ = !recording_asked_;
  logger_.info("Recording %s asked for", recording_asked_ ? "start" : "stop");
  if (recording_asked_) {
    actions->start_recording();
  } else {
    actions->stop_recording();
  }
  refresh_feature_buttons();
}

void window_controller_t::set_window_actions(window_actions_t actions) {
  actions_ = std::move(actions);
  if (toolbar_ == nullptr) return;
  session_toolbar_t::hooks_t hooks = toolbar_->hooks();
  hooks.new_tab = actions_.new_tab;
  hooks.account = actions_.account;
  hooks.address_book = actions_.address_book;
  toolbar_->set_hooks(std::move(hooks));
}

bool window_controller_t::ask_comment(std::function<void()> done) {
  return comment_hook_ && comment_hook_(std::move(done));
}

bool window_controller_t::comment_answered(std::uint64_t claim) {
  if (claimed() && claim_ != claim) return false;
  panel_->dialog().dismiss_all();
  panel_->stack().reset();
  return true;
}

void window_controller_t::view_resized() {
  // The pointer's edge zones follow the view, in backing pixels.
  const platform::rect_t area = view_->bounds();
  pointer_->set_view_size(area.right - area.left, area.bottom - area.top);
  scroll_bars_->refresh();
}

void window_controller_t::unclaim(std::uint64_t claim) {
  if (claim != claim_ || claim == 0) return;
  whiteboard_->close_whiteboard();
  // The session that ended no longer names the window.
  setWindowTitle(ui_text(texts_, "tq.connect.title"));
  claim_ = 0;
  lost_ = nullptr;
  listener_ = nullptr;
  comment_hook_ = nullptr;
  controller_ = nullptr;
  input_ = nullptr;
  runner_ = nullptr;
  resized_ = nullptr;
  content_view_ = nullptr;
  requests_ = {};
  link_->set_session(nullptr, nullptr);
  chooser_ = nullptr;
  chat_opener_ = nullptr;
  reset_channels();
  map_ = nullptr;
  view_->set_resize_handler(nullptr);
  scroll_bars_->set_scroller({});
  pointer_->set_session(nullptr);
  view_->set_key_session(nullptr);
  update_capture();
}

void window_controller_t::set_idle_page(QWidget* page, QWidget* toolbar) {
  panel_->stack().set_page(content_mode_t::none, page);
  if (idle_toolbar_) delete idle_toolbar_.data();
  idle_toolbar_ = toolbar;
  if (toolbar != nullptr) toolbars_->addWidget(toolbar);
  update_toolbars();
}

void window_controller_t::set_session_toolbar(session_toolbar_t* toolbar,
                                              std::function<toolbar_switches_t()> switches) {
  delete toolbar_;
  toolbar_ = toolbar;
  switches_ = std::move(switches);
  if (toolbar_ == nullptr) return;
  toolbars_->addWidget(toolbar_);
  status_cell_t::actions_t actions;
  actions.disconnect = [this] {
    if (listener_) listener_->close(true, true);
    // The window stays and returns to its empty view after the comment.
    ask_comment([this, claim = claim_] { comment_answered(claim); });
  };
  actions.session_info = [this] { toggle_info_popover(); };
  toolbar_->status_cell().set_actions(std::move(actions));
  session_toolbar_t::hooks_t hooks = toolbar_->hooks();
  hooks.relay_status = [this] { toggle_relay_popover(); };
  refresh_relay_button();
  hooks.toggle_recording = [this] { toggle_recording(); };
  hooks.whiteboard = [this] {
    if (claimed()) whiteboard_->show_whiteboard();
  };
  hooks.chat = [this] {
    if (chat_opener_) chat_opener_();
  };
  hooks.channel_pressed = [this](int index) {
    const std::vector<std::int32_t>& ids = channels_.ids();
    if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return;
    const std::int32_t id = ids[static_cast<std::size_t>(index)];
    logger_.info("Channel %d pressed", id);
    if (chooser_) chooser_(id);
    show_channel_content(id);
  };
  if (actions_.new_tab) hooks.new_tab = actions_.new_tab;
  if (actions_.account) hooks.account = actions_.account;
  if (actions_.address_book) hooks.address_book = actions_.address_book;
  toolbar_->set_hooks(std::move(hooks));
  update_toolbars();
}

int window_controller_t::setup_for(content_mode_t mode) {
  switch (mode) {
    case content_mode_t::remote:
      return setup_remote_screen;
    case content_mode_t::vpn:
    case content_mode_t::file_manager:
      return setup_side_view;
    default:
      return setup_dialog;
  }
}

void window_controller_t::update_toolbars() {
  const content_mode_t mode = panel_->stack().current_mode();
  const bool idle = mode == content_mode_t::none;
  if (mode == content_mode_t::remote) remote_seen_ = true;
  if (idle) remote_seen_ = false;
  QWidget* shown = idle ? idle_toolbar_.data() : static_cast<QWidget*>(toolbar_);
  toolbars_->setVisible(shown != nullptr);
  if (shown != nullptr) toolbars_->setCurrentWidget(shown);
  if (toolbar_ != nullptr) {
    const int setup = idle ? -1 : setup_for(mode);
    if (setup != shown_setup_) {
      shown_setup_ = setup;
      if (idle) {
        quiet_.stop();
        activity_shown_ = false;
        toolbar_->update_object("hasNetworkActivity", false);
        logger_.info("The window shows the connection panel");
      } else {
        toolbar_->update_items_for_setup(setup);
        logger_.info("The session toolbar shows setup %d", setup);
      }
      refresh_feature_buttons();
      refresh_channel_buttons();
    }
  } else if (idle && idle_toolbar_) {
    logger_.info("The window shows the connection panel");
  }
}

bool window_controller_t::set_controller(std::uint64_t claim,
                                         app::frontend_controller_t* controller) {
  if (claim == 0 || claim != claim_) return false;
  if (controller != controller_) close_file_manager_page();
  controller_ = controller;
  link_->set_session(controller, controller ? input_ : nullptr);
  // A session that runs the file manager offers it as its first channel.
  if (controller != nullptr && controller->file_manager()) {
    channel_registered(channel_file_manager, QString());
  }
  open_file_manager_page();
  refresh_feature_buttons();
  return true;
}

bool window_controller_t::set_session_runner(std::uint64_t claim, controller_link_t::runner_t run) {
  if (claim == 0 || claim != claim_) return false;
  runner_ = std::move(run);
  return true;
}

bool window_controller_t::set_request_hooks(std::uint64_t claim, request_hooks_t hooks) {
  if (claim == 0 || claim != claim_) return false;
  requests_ = std::move(hooks);
  return true;
}

void window_controller_t::show_channel_content(std::int32_t id) {
  content_stack_t& stack = panel_->stack();
  // The VPN view and the file manager take each other's place over the
  // picture; a monitor's channel returns to it.
  const content_mode_t shown = stack.current_mode();
  if ((id == channel_vpn && shown == content_mode_t::file_manager) ||
      (id != channel_vpn && shown == content_mode_t::vpn)) {
    stack.pop();
  }
  if (id == channel_vpn) {
    if (stack.current_mode() == content_mode_t::remote) stack.push(content_mode_t::vpn);
    current_channel_ = id;
    refresh_channel_buttons();
    return;
  }
  if (id == channel_file_manager) {
    if (stack.current_mode() == content_mode_t::remote) stack.push(content_mode_t::file_manager);
    current_channel_ = id;
    refresh_channel_buttons();
  } else if (id >= 0 && stack.current_mode() == content_mode_t::file_manager) {
    stack.pop();
  }
}

void window_controller_t::open_vpn_page() {
  if (!claimed() || controller_ == nullptr) return;
  logger_.info("The VPN view is asked for");
  channel_registered(channel_vpn, QString());
  if (chooser_) chooser_(channel_vpn);
  show_channel_content(channel_vpn);
  link_->view_opened(channel_vpn);
}

void window_controller_t::open_file_manager_page() {
  if (files_ != nullptr || controller_ == nullptr || closing_files_) return;
  if (panel_->stack().current_mode() != content_mode_t::file_manager) return;
  fm_file_manager_t::options_t options;
  options.settings = files_settings_ ? files_settings_() : nullptr;
  auto* files = new fm_file_manager_t(texts_, std::move(options));
  files->actions_changed = [this](std::uint32_t actions, std::uint32_t navigations) {
    file_actions_ = actions;
    file_navigations_ = navigations;
    if (on_file_actions_) on_file_actions_();
  };
  files->assign_to_session(controller_);
  if (!files->bound()) {
    delete files;
    return;
  }
  files_ = files;
  panel_->stack().set_page(content_mode_t::file_manager, files);
  panel_->stack().setCurrentWidget(files);
  link_->view_opened(channel_file_manager);
}

void window_controller_t::close_file_manager_page() {
  if (files_ == nullptr) return;
  files_->reset_session();
  files_ = nullptr;
  file_actions_ = file_navigations_ = 0;
  if (on_file_actions_) on_file_actions_();
  // The stack deletes the old page.
  closing_files_ = true;
  panel_->stack().set_page(content_mode_t::file_manager, new QWidget);
  closing_files_ = false;
}

content_mode_t window_controller_t::content() const { return panel_->stack().current_mode(); }

bool window_controller_t::shows_playback() {
  return claimed() && controller_ != nullptr && controller_->is_playback();
}

void window_controller_t::set_menu_bar(QMenuBar* bar) {
  bar->setParent(this);
  layout()->setMenuBar(bar);
}

bool window_controller_t::show_chat() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  if (toolbar_ == nullptr || !toolbar_->hooks().chat) {
    logger_.info("The session's chat was asked for, but this window has no chat to show");
    return false;
  }
  toolbar_->hooks().chat();
  return true;
}

feature_inputs_t window_controller_t::feature_inputs() const {
  panel_facts_t facts;
  const content_mode_t mode = panel_->stack().current_mode();
  facts.dialog_shown = mode == content_mode_t::dialog;
  // The remote screen showed: its primary channel is known.
  facts.primary_channel = remote_seen_ ? 0 : -1;
  facts.current_channel = mode == content_mode_t::remote ? std::max(current_channel_, 0) : -1;
  facts.file_manager_view = mode == content_mode_t::file_manager;
  const toolbar_switches_t switches = switches_ ? switches_() : toolbar_switches_t{};
  facts.recording_setting = switches.recording;
  facts.incoming_allowed = switches.incoming;
  facts.recording = recording_asked_;
  return feature_inputs_from(claimed() ? controller_ : nullptr, facts);
}

void window_controller_t::permission_changed(std::uint32_t permission) {
  const feature_inputs_t inputs = feature_inputs();
  const bool on = inputs.allowed(permission) && inputs.supported(permission);
  if ((permission == app::permission_clipboard || permission == app::permission_clipboard_files) &&
      !on && toolbar_ != nullptr) {
    // The peer took the clipboard away: no file of it is coming.
    toolbar_->clipboard_files_cancelled();
  }
  if (permission == app::permission_file_manager || permission == app::permission_vpn) {
    refresh_channel_buttons();
  }
}

void window_controller_t::refresh_feature_buttons() {
  const feature_inputs_t inputs = feature_inputs();
  const feature_availability_t answers(inputs, texts_);
  // Drawing goes with the permission: the palette closes as it goes.
  if (!answers.whiteboard()) whiteboard_->close_whiteboard();
  if (toolbar_ == nullptr) return;
  toolbar_->update_button("ChatButton", {answers.chat(), QString(), std::nullopt});
  toolbar_->update_button("WhiteboardButton", {answers.whiteboard(), QString(), std::nullopt});
  toolbar_->update_button("SessionRecordingButton", {answers.session_recording(), QString(),
                                                     answers.session_recording_active()});
}

void window_controller_t::chat_unread(bool unread, bool window_focused) {
  if (panel_->stack().current_mode() == content_mode_t::dialog &&
      panel_->dialog().current() != nullptr) {
    panel_->dialog().update_chat_button(unread, window_focused);
    return;
  }
  if (toolbar_ != nullptr) toolbar_->update_chat_button(unread, window_focused);
}

void window_controller_t::picture_arrived() {
  if (toolbar_ == nullptr || !claimed()) return;
  if (!activity_shown_) {
    activity_shown_ = true;
    toolbar_->update_object("hasNetworkActivity", true);
    logger_.info("The status strip shows network activity");
  }
  quiet_.start();
}

void window_controller_t::update_capture() {
  const bool remote = panel_->stack().current_mode() == content_mode_t::remote;
  if (remote && claimed() && isActiveWindow() && isVisible()) {
    keyboard_->capture(this, capture_);
    view_->setFocus();
    // Modifiers let go while another window had the keys go up on the peer.
    if (!captured_) commands_->clear_modifier_key_inputs_if_needed();
    captured_ = true;
  } else {
    keyboard_->release();
    captured_ = false;
  }
}

bool window_controller_t::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show) {
    // A window opened for a session takes the keyboard's focus once the
    // desktop has it mapped.
    QTimer::singleShot(0, this, [this] { activateWindow(); });
  } else if (event->type() == QEvent::WindowActivate) {
    if (on_activate_) on_activate_();
    update_capture();
  } else if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) {
    update_capture();
  } else if (event->type() == QEvent::WindowStateChange && isFullScreen() != full_screen_shown_) {
    // The desktop's own full-screen key as well as the menu's item.
    full_screen_shown_ = isFullScreen();
    if (on_full_screen_) on_full_screen_(full_screen_shown_);
  } else if (event->type() == QEvent::WindowStateChange && isMaximized() && !isFullScreen()) {
    // The desktop's maximise zooms, as the window's own zoom does.
    QTimer::singleShot(0, this, [this] {
      if (isMaximized()) zoom();
    });
  }
  return handled;
}

void window_controller_t::closeEvent(QCloseEvent* event) {
  keyboard_->release();
  if (listener_) listener_->close(false, true);
  // The window stays open for the comment and closes after its answer; the
  // panel asks once, so that close goes through.
  if (ask_comment([this, claim = claim_] {
        if (comment_answered(claim)) close();
      })) {
    event->ignore();
    return;
  }
  // Hidden, not gone: the session's view lives until the session has.
  event->accept();
}

void window_controller_t::update_string_compose() {
  if (!layouts_opened_) {
    layouts_opened_ = true;
    layouts_ = platform::make_x11_keyboard_layout_source();
  }
  const std::uint32_t layout = layouts_ ? app::keyboard_layout_current_id(*layouts_) : 0;
  // One-to-one key mapping sends the keys as they are, composed or not.
  if (commands_->keyboard_mode() != 1 && layout_needs_compose(layout)) {
    view_->enable_string_compose(layout);
  } else {
    view_->disable_string_compose();
  }
}

}  // namespace ui
