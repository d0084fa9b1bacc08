/*
 * Shows the incoming sessions in a list, one of them in full in the connection and chat panes, and
 * keeps both in step with what the acceptors report. Reports are moved to the main thread, where
 * the connection is looked up again, its fields are updated, and the panes or the list are
 * redrawn. A row in the list is the index into connections_, so the two must change together. A
 * timer copies the controls' screen rectangles under areas_mutex_, and filter_pointer judges
 * injected clicks from that copy without touching a widget.
 */
#include "ui/accept/accept_window.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <future>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "service/security/permission_profiles.h"
#include "ui/accept/control_places.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

constexpr int user_row_height = 76;
constexpr int areas_refresh_ms = 100;

QString to_qt(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

// Profiles that leave no choice: when one of these is selected, on_selected_profile cuts the
// offered list down to it.
bool single_profile(const base::string_t& name) {
  return base::string_t::equals_text("_file_transfer", name) ||
         base::string_t::equals_text("_scam_protection", name) ||
         base::string_t::equals_text("_assist", name);
}

struct scheme_t {
  QColor window, text, base, alternate, button, placeholder, disabled;
};

QPalette palette_of(const scheme_t& c) {
  QPalette p;
  p.setColor(QPalette::Window, c.window);
  p.setColor(QPalette::WindowText, c.text);
  p.setColor(QPalette::Base, c.base);
  p.setColor(QPalette::AlternateBase, c.alternate);
  p.setColor(QPalette::Text, c.text);
  p.setColor(QPalette::Button, c.button);
  p.setColor(QPalette::ButtonText, c.text);
  p.setColor(QPalette::ToolTipBase, c.base);
  p.setColor(QPalette::ToolTipText, c.text);
  p.setColor(QPalette::PlaceholderText, c.placeholder);
  p.setColor(QPalette::Highlight, QColor(47, 127, 216));
  p.setColor(QPalette::HighlightedText, Qt::white);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, c.disabled);
  return p;
}

}  // namespace

// Picks the scheme opposite to the desktop's: a desktop window colour of (50, 50, 50) has
// lightness 50, below 128, and gives the light palette; (236, 236, 236) gives the dark one.
QPalette contrasting_palette(const QPalette& desktop) {
  const bool dark_desktop = desktop.color(QPalette::Window).lightness() < 128;
  if (dark_desktop) {
    return palette_of({QColor(236, 236, 236), QColor(16, 16, 16), Qt::white, QColor(245, 245, 245),
                       QColor(224, 224, 224), QColor(128, 128, 128), QColor(160, 160, 160)});
  }
  return palette_of({QColor(50, 50, 50), QColor(240, 240, 240), QColor(38, 38, 38),
                     QColor(46, 46, 46), QColor(60, 60, 60), QColor(160, 160, 160),
                     QColor(128, 128, 128)});
}

// The panes are built from env_, since env has been moved from by then. handle_ reads env_ too, so
// env_ has to be declared before it in the class. env_.view.texts is dereferenced here and must
// not be null.
accept_window_t::accept_window_t(accept_window_env_t env)
    : env_(std::move(env)), handle_(env_.acceptor.main_loop, this) {
  frame_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  frame_->setWindowTitle(QStringLiteral("Korvane"));
  frame_->setPalette(contrasting_palette(QApplication::palette()));
  split_ = new QSplitter(Qt::Horizontal, frame_.get());
  split_->setChildrenCollapsible(true);
  users_ = new QListWidget;
  users_->setMinimumWidth(80);
  users_->setIconSize(QSize(40, 40));
  view_ = new connection_view_t(env_.view, *this);
  chat_ = new accept_chat_pane_t(*env_.view.texts, *this);
  // The pane_ constants are positions in the splitter, so the order of these three calls has to
  // match them.
  split_->addWidget(users_);
  split_->addWidget(view_);
  split_->addWidget(chat_);
  split_->setStretchFactor(pane_users, 0);
  split_->setStretchFactor(pane_connection, 1);
  split_->setStretchFactor(pane_chat, 0);
  auto* layout = new QHBoxLayout(frame_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split_);
  users_->hide();
  chat_->hide();
  QObject::connect(users_, &QListWidget::currentRowChanged, users_, [this](int row) {
    // Set while the code itself changes the list, whose signal would otherwise refresh the panes
    // in the middle of the change.
    if (skip_selection_) return;
    if (row >= 0 && row < static_cast<int>(connections_.size())) {
      refresh(connections_[static_cast<std::size_t>(row)].get());
    }
  });
  QObject::connect(&areas_timer_, &QTimer::timeout, frame_.get(),
                   [this] { update_secure_areas(); });
  areas_timer_.start(areas_refresh_ms);
  handle_.start();
}

accept_window_t::~accept_window_t() {
  // Posts and the timer stop first, so that neither reaches the connections or widgets while they
  // are being taken down.
  handle_.stop();
  areas_timer_.stop();
  connections_.clear();
  frame_.reset();
}

bool accept_window_t::on_main() const {
  return env_.acceptor.on_main_thread ? env_.acceptor.on_main_thread()
                                      : QThread::currentThread() == qApp->thread();
}

// Runs the work at once on the main thread, before returning; from another thread it is queued and
// the caller goes on. Work must therefore capture by value whatever may be gone by the time it
// runs.
void accept_window_t::on_main_thread(std::function<void()> work) {
  if (on_main()) {
    work();
    return;
  }
  handle_.post(base::ret_method_t<void>([work = std::move(work)] { work(); }), this);
}

// Compares addresses and never reads the argument, which lets queued work look up an acceptor that
// may have been destroyed since. Null means that no connection has it.
remote_connection_t* accept_window_t::find(const app::session_acceptor_t* acceptor) const {
  for (const auto& connection : connections_) {
    if (&connection->acceptor() == acceptor) return connection.get();
  }
  return nullptr;
}

int accept_window_t::index_of(const remote_connection_t* connection) const {
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i].get() == connection) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<app::session_acceptor_t> accept_window_t::add_connection(
    app::i_acceptor_session_t& session) {
  // The main thread adds directly: it would wait below for work that only its own loop can run.
  if (on_main()) return add_on_main(session);
  if (!handle_.is_active()) return nullptr;
  auto made = std::make_shared<std::promise<std::shared_ptr<app::session_acceptor_t>>>();
  std::future<std::shared_ptr<app::session_acceptor_t>> result = made->get_future();
  handle_.post(
      base::ret_method_t<void>([this, &session, made] { made->set_value(add_on_main(session)); }),
      this);
  // A shut-down window drops the post: the promise goes with it.
  try {
    return result.get();
  } catch (const std::future_error&) {
    return nullptr;
  }
}

std::shared_ptr<app::session_acceptor_t> accept_window_t::add_on_main(
    app::i_acceptor_session_t& session) {
  auto acceptor = std::make_shared<app::session_acceptor_t>(env_.acceptor, &session, this);
  // Stored before the list is filled and the row selected, as both read connections_. With two
  // connections already there the new one gets index 2 and becomes the shown one, whatever was
  // shown before.
  connections_.push_back(std::make_unique<remote_connection_t>(acceptor));
  bring_to_front();
  fill_users_list();
  select_connection(static_cast<int>(connections_.size()) - 1);
  show_hide_users_column();
  changed();
  return acceptor;
}

void accept_window_t::bring_to_front() {
  on_main_thread([this] {
    if (frame_->size().isEmpty() || !frame_->isVisible()) frame_->adjustSize();
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
    // Taken now, so that filter_pointer knows the window's controls at once and not from the next
    // timer tick.
    update_secure_areas();
  });
}

void accept_window_t::shut_down() {
  handle_.stop();
  areas_timer_.stop();
}

void accept_window_t::fill_users_list() {
  // clear() and setCurrentRow() both move the current row, and its signal would refresh the panes
  // while the list is half built.
  skip_selection_ = true;
  const int selected = users_->currentRow();
  users_->clear();
  // The list is as wide as its widest name with its picture: no name is cut.
  int widest = 80;
  for (const auto& connection : connections_) {
    const QString name = connection->user_name +
                         (connection->is_session_recorded ? QStringLiteral(" \u25CF") : QString());
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(connection->user_image)), name);
    QStyleOptionViewItem option;
    option.initFrom(users_);
    option.text = name;
    option.icon = item->icon();
    option.decorationSize = users_->iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const int width = users_->style()
                          ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), users_)
                          .width();
    widest = std::max(widest, width);
    item->setSizeHint(QSize(width, user_row_height));
    users_->addItem(item);
  }
  users_->setMinimumWidth(widest + 2 * users_->frameWidth());
  // The row is restored by number, not by connection. With row 2 selected before and two
  // connections left, nothing is selected here; remove_connection selects a row afterwards.
  if (selected >= 0 && selected < users_->count()) users_->setCurrentRow(selected);
  skip_selection_ = false;
}

void accept_window_t::reload_users_list() { fill_users_list(); }

void accept_window_t::changed() {
  if (connections_changed) connections_changed();
}

void accept_window_t::select_connection(int index) {
  if (connections_.empty()) return;
  // Brings the index into range: removing the first connection asks for -1 and gets 0.
  if (index < 0) index = 0;
  if (index >= static_cast<int>(connections_.size()))
    index = static_cast<int>(connections_.size()) - 1;
  skip_selection_ = true;
  users_->setCurrentRow(index);
  skip_selection_ = false;
  // Called directly because the signal is held off, and would not come anyway when the row is
  // already the current one.
  refresh(connections_[static_cast<std::size_t>(index)].get());
}

void accept_window_t::refresh(remote_connection_t* connection) {
  chat_->set_connection(connection);
  chat_->scroll_to_last_message();
  view_->set_up_view_contents_with(connection);
  view_->check_connection_state();
}

bool accept_window_t::pane_collapsed(int pane) const {
  QWidget* widget = split_->widget(pane);
  // isHidden is the pane's own flag, so an open pane counts as open even while the whole window is
  // hidden or minimized.
  return widget == nullptr || widget->isHidden();
}

void accept_window_t::set_collapsed(int pane, bool collapsed) {
  QWidget* widget = split_->widget(pane);
  if (widget == nullptr) return;
  widget->setVisible(!collapsed);
  frame_->adjustSize();
}

void accept_window_t::toggle_sidebar() { set_collapsed(pane_users, !pane_collapsed(pane_users)); }

void accept_window_t::toggle_chat() {
  const bool open = pane_collapsed(pane_chat);
  if (open) chat_->scroll_to_last_message();
  set_collapsed(pane_chat, !open);
  // An opened chat takes the typing.
  if (open) chat_->field()->setFocus(Qt::OtherFocusReason);
}

bool accept_window_t::chat_collapsed() const { return pane_collapsed(pane_chat); }

void accept_window_t::show_hide_users_column() {
  // Opened by the second connection, closed when one is left; a sidebar
  // the user opened stays with three or more.
  const std::size_t count = connections_.size();
  // Runs after additions and removals alike: going from three to two also opens a list the user
  // had closed. With no connections left nothing changes here.
  if (count == 2 && pane_collapsed(pane_users)) set_collapsed(pane_users, false);
  if (count == 1 && !pane_collapsed(pane_users)) set_collapsed(pane_users, true);
}

void accept_window_t::remove_connection(remote_connection_t* connection) {
  const int index = index_of(connection);
  if (index < 0) return;
  if (connection == view_->connection()) view_->dismiss_scam_warning();
  // Kept alive to the end of the method: the panes may still point to it, and have to be given
  // null before it is destroyed.
  std::unique_ptr<remote_connection_t> gone =
      std::move(connections_[static_cast<std::size_t>(index)]);
  connections_.erase(connections_.begin() + index);
  gone->state = connection_disconnected;
  if (view_->connection() == gone.get()) view_->set_up_view_contents_with(nullptr);
  if (chat_->connection() == gone.get()) chat_->set_connection(nullptr);
  fill_users_list();
  // Shows the neighbour before: index 2 leads to 1, index 0 to -1, which select_connection raises
  // to 0.
  if (!connections_.empty()) select_connection(index - 1);
  show_hide_users_column();
  if (connections_.empty()) frame_->hide();
  changed();
}

void accept_window_t::decline_or_disconnect(remote_connection_t* connection) {
  if (connection == nullptr) return;
  const bool pending = connection->acceptor().state() == app::session_acceptor_t::state_pending;
  connection->with_commands([pending](app::i_accept_commands_t& session) {
    if (pending) {
      session.close(result_t::from_desk_rt_code(desk_rt_rejected));
      return;
    }
    // A running session is marked before it is closed, so the mark is already there when the close
    // takes effect. A declined request is closed as rejected and gets no mark.
    session.mark_closed_by_user();
    session.close(result_t::from_desk_rt_code(desk_rt_user_close));
  });
}

void accept_window_t::wait_for_other_apps(platform::i_window_stack_t& stack,
                                          std::function<void(bool quit)> answered,
                                          std::unique_ptr<i_second_ticker_t> ticker) {
  if (!ticker) ticker = std::make_unique<qt_second_ticker_t>();
  auto* sheet =
      new waiting_other_apps_t(*env_.view.texts, stack, static_cast<std::uint64_t>(frame_->winId()),
                               std::move(ticker), frame_.get());
  sheet->setPalette(frame_->palette());
  sheet->answered = [sheet, answered = std::move(answered)](bool quit) {
    // This runs inside a function the sheet owns, so the sheet is deleted later from the event
    // loop and not under its own call.
    sheet->deleteLater();
    if (answered) answered(quit);
  };
  sheet->show();
}

void accept_window_t::show_first_unread() {
  // Stops at the first unread connection in list order, whichever message came first; with none
  // unread nothing changes.
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    if (!connections_[i]->has_message) continue;
    select_connection(static_cast<int>(i));
    connections_[i]->has_message = false;
    view_->update_chat_button(false);
    if (chat_collapsed()) toggle_chat();
    changed();
    return;
  }
}

// The acceptors' reports.

void accept_window_t::on_state_changed(app::session_acceptor_t& acceptor) {
  // The posted work carries the address as a key for find, not the reference, since the connection
  // may be removed before the work runs. on_chat_activity and tick do the same.
  app::session_acceptor_t* key = &acceptor;
  on_main_thread([this, key] {
    if (remote_connection_t* connection = find(key)) state_changed(*connection);
  });
}

void accept_window_t::state_changed(remote_connection_t& connection) {
  const app::session_acceptor_t& acceptor = connection.acceptor();
  switch (acceptor.state()) {
    case app::session_acceptor_t::state_ended:
      connection.state = connection_disconnected;
      break;
    case app::session_acceptor_t::state_running:
      connection.state = connection_connected;
      if (connection.scam_suspect && view_->connection() == &connection) {
        view_->dismiss_scam_warning();
      }
      break;
    case app::session_acceptor_t::state_pending:
      connection.state = connection_connecting;
      // Set anew with each pending report and left alone by the other cases, so state_running can
      // still tell that the request had been under suspicion and take the warning down.
      connection.scam_suspect = acceptor.sub_state() == app::session_acceptor_t::sub_scam_suspect;
      break;
    default:
      break;
  }
  changed();
  // Only the shown connection's panes change; another one's row does.
  if (view_->connection() != &connection) {
    fill_users_list();
    return;
  }
  chat_->scroll_to_last_message();
  view_->set_up_view_contents_with(&connection);
  view_->check_connection_state();
}

void accept_window_t::on_chat_activity(app::session_acceptor_t& acceptor, bool received) {
  app::session_acceptor_t* key = &acceptor;
  on_main_thread([this, key, received] {
    if (remote_connection_t* connection = find(key)) chat_activity(*connection, received);
  });
}

void accept_window_t::chat_activity(remote_connection_t& connection, bool received) {
  // Marked unread first; for the shown connection the mark is then replaced by whether its chat is
  // out of sight. An open chat in a visible window gives false, a minimized window gives true. The
  // value of received has no influence on this.
  connection.has_message = true;
  if (chat_->connection() != &connection) {
    fill_users_list();
    changed();
    return;
  }
  chat_->scroll_to_last_message();
  (void)received;
  const bool hidden = chat_collapsed() || frame_->isMinimized() || !frame_->isVisible();
  connection.has_message = hidden;
  view_->update_chat_button(hidden);
  changed();
}

void accept_window_t::on_switch_sides_allowed(app::session_acceptor_t& acceptor, bool) {
  app::session_acceptor_t* key = &acceptor;
  on_main_thread([this, key] {
    remote_connection_t* connection = find(key);
    if (connection != nullptr && view_->connection() == connection) {
      view_->check_connection_state();
    }
  });
}

void accept_window_t::on_connection_type(app::session_acceptor_t& acceptor, std::uint32_t) {
  app::session_acceptor_t* key = &acceptor;
  on_main_thread([this, key] {
    remote_connection_t* connection = find(key);
    if (connection != nullptr && view_->connection() == connection) refresh(connection);
  });
}

void accept_window_t::on_encryption_texts(app::session_acceptor_t& acceptor) {
  on_connection_type(acceptor, 0);
}

void accept_window_t::on_end_result(app::session_acceptor_t&, const result_t&) {}

void accept_window_t::on_object_handed_over(app::session_acceptor_t&,
                                            base::auto_acquire_t<base::acquirable_t>) {}

void accept_window_t::tick(app::session_acceptor_t& acceptor) {
  app::session_acceptor_t* key = &acceptor;
  on_main_thread([this, key] {
    remote_connection_t* connection = find(key);
    if (connection == nullptr || view_->connection() != connection) return;
    if (connection->state != connection_connected) return;
    view_->set_session_time(to_qt(connection->acceptor().duration_text(true)));
  });
}

void accept_window_t::on_peer_value(app::session_acceptor_t& acceptor, std::uint8_t recorded) {
  app::session_acceptor_t* key = &acceptor;
  // Queued even on the main thread, after what the session told before.
  handle_.post(base::ret_method_t<void>([this, key, recorded] {
                 remote_connection_t* connection = find(key);
                 if (connection == nullptr) return;
                 connection->is_session_recorded = recorded != 0;
                 base::logger_t("accept").info(
                     recorded != 0 ? "The accept window shows the session recorded"
                                   : "The accept window shows the session unrecorded");
                 // Comes after the flag is set, as the list draws its recording dot from it. The
                 // loop below then makes this connection the shown one, even if another was shown.
                 fill_users_list();
                 for (std::size_t i = 0; i < connections_.size(); ++i) {
                   if (connections_[i].get() == connection) select_connection(static_cast<int>(i));
                 }
                 changed();
               }),
               this);
}

void accept_window_t::on_files_available(app::i_acceptor_session_t* session, std::uint8_t shown,
                                         std::uint64_t) {
  on_main_thread([this, session, shown] {
    if (shown == 0) return;
    for (const auto& connection : connections_) {
      if (connection->acceptor().session() != session) continue;
      connection->has_file = true;
      if (view_->connection() == connection.get()) view_->files_available(true);
    }
  });
}

void accept_window_t::on_file_progress(std::uint64_t, std::uint64_t done, std::uint64_t total) {
  // Whole percent, rounded down and capped: 199 of 200 gives 99, 250 of 200 gives 100. A total of
  // 0 counts as finished, which also avoids the division.
  const int percent =
      total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
  on_main_thread([this, percent] {
    remote_connection_t* connection = view_->connection();
    view_->show_progress(percent);
    if (percent < 100) return;
    if (connection != nullptr) {
      connection->has_file = false;
      connection->is_transfering = false;
    }
    view_->hide_progress();
    view_->files_available(false);
  });
}

void accept_window_t::on_profiles(app::session_acceptor_t& acceptor,
                                  const std::vector<base::string_t>& profiles) {
  app::session_acceptor_t* key = &acceptor;
  // profiles is copied into the work, because the caller's vector need not outlive the call once
  // this is queued.
  on_main_thread([this, key, profiles] {
    remote_connection_t* connection = find(key);
    if (connection == nullptr) return;
    connection->profile_names.clear();
    connection->localized_profile_names.clear();
    for (const base::string_t& name : profiles) {
      // _previous_session is let through without asking the store; another name stays out unless
      // its profile is shown in the accept window. Both lists get their entry together, so one
      // index serves name and translation.
      if (!base::string_t::equals_text("_previous_session", name) &&
          !load_profile_by_name(env_.acceptor.settings, name).is_shown_in_accept_window()) {
        continue;
      }
      connection->profile_names.push_back(to_qt(name));
      connection->localized_profile_names.push_back(
          to_qt(app::permission_profiles_t::translated_profile_names(name, env_.acceptor.texts)));
    }
    profiles_changed(*connection);
  });
}

void accept_window_t::on_selected_profile(app::session_acceptor_t& acceptor,
                                          const base::string_t& profile) {
  app::session_acceptor_t* key = &acceptor;
  on_main_thread([this, key, profile] {
    remote_connection_t* connection = find(key);
    if (connection == nullptr) return;
    connection->selected_profile_name = to_qt(profile);
    app::permission_profile_t selected;
    if (env_.acceptor.settings != nullptr) {
      app::permission_profiles_t store(env_.acceptor.settings);
      if (base::string_t::equals_text("_previous_session", profile)) {
        // Looked up by the remote user's client id, so the same profile name can stand for
        // different permissions with different callers.
        selected = store.previous_session_profile(connection->acceptor().remote_user().client_id);
        connection->previous_session_profile = selected;
      } else {
        selected = load_profile_by_name(env_.acceptor.settings, profile);
      }
    }
    connection->can_switch_profile = selected.can_switch_profile();
    if (single_profile(profile)) {
      // Replaces what on_profiles stored; an on_profiles report coming later would fill the lists
      // again.
      connection->profile_names = QStringList{to_qt(profile)};
      connection->localized_profile_names = QStringList{to_qt(
          app::permission_profiles_t::translated_profile_names(profile, env_.acceptor.texts))};
    }
    profiles_changed(*connection);
  });
}

void accept_window_t::profiles_changed(remote_connection_t& connection) {
  // A connection in the background just keeps its new fields; refresh reads them once it is
  // selected.
  if (view_->connection() == &connection) refresh(&connection);
}

// The injected pointer's filter.

void accept_window_t::update_secure_areas() {
  std::vector<QRect> areas;
  for (const i_secured_input_t* owner : {static_cast<const i_secured_input_t*>(view_),
                                         static_cast<const i_secured_input_t*>(chat_)}) {
    for (QWidget* control : owner->secure_controls()) {
      if (control == nullptr || !control->isVisible()) continue;
      // In screen coordinates, which filter_pointer compares with the injected point. Controls of
      // a closed chat pane are not visible and add no area.
      areas.emplace_back(control->mapToGlobal(QPoint(0, 0)), control->size());
    }
  }
  const bool visible = frame_->isVisible() && !frame_->isMinimized();
  QWidget* focus = QApplication::focusWidget();
  const bool focused =
      visible && frame_->isActiveWindow() && focus != nullptr && focus->window() == frame_.get();
  // Told once the server shows the window where it was placed.
  if (visible && frame_->windowHandle() != nullptr && frame_->windowHandle()->isExposed()) {
    std::string places = control_places(*view_, *chat_);
    if (places != places_logged_) {
      places_logged_ = std::move(places);
      base::logger_t("accept").info("The accept window's controls are at %s",
                                    places_logged_.c_str());
    }
  }
  // Widgets are read before the lock is taken; under it the finished values are just put in place,
  // so filter_pointer gets one consistent set and waits little.
  std::lock_guard<std::mutex> lock(areas_mutex_);
  visible_ = visible;
  frame_area_ = frame_->frameGeometry();
  secure_areas_ = std::move(areas);
  focused_.store(focused);
}

// Returns true to let the event through, which accept_input_guard_t turns round. A press on a
// control sets blocked and returns false; a move there, with buttons 0, also sets blocked but
// returns true.
bool accept_window_t::filter_pointer(int x, int y, std::uint32_t buttons, bool& blocked) {
  blocked = false;
  {
    std::lock_guard<std::mutex> lock(areas_mutex_);
    if (!visible_) return true;
    const QPoint point(x, y);
    // topmost_at is called with areas_mutex_ held, so it must not come back into this method or
    // update_secure_areas. Without it the frame's rectangle alone decides, even where another
    // window covers it.
    const bool over = env_.topmost_at ? env_.topmost_at(x, y) : frame_area_.contains(point);
    if (!over) return true;
    for (const QRect& area : secure_areas_) {
      if (area.contains(point)) {
        blocked = true;
        break;
      }
    }
  }
  // The pointer may still move across the window; no button reaches it.
  return !blocked || buttons == 0;
}

}  // namespace ui
