/*
 * Carries chat lines between a session's chat and the pane that shows them. A line arrives at the
 * bridge as a listener, moves to the main thread if needed, passes through the chat object, which
 * adds the peer's name, and ends as a row in the view's table. A typed line goes the other way
 * through send() and is shown when the chat hands it back. The bridge's peer, sender and joined
 * chat are changed on the main thread, so they need no lock.
 */
#include "ui/accept/session_chat.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

#include "ui/accept/remote_connection.h"

namespace ui {
namespace {

QString utf8(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

// An identity's alias is "-" until the peer names one.
QString address_text(const app::user_identity_t& identity) {
  // A client 5 with the alias "-" or none is shown as "5"; with the id 0 as well, the dash is what
  // remains.
  if (!identity.alias.empty() && identity.alias != "-") return utf8(identity.alias);
  if (identity.client_id != 0) return QString::number(identity.client_id);
  return QStringLiteral("-");
}

}  // namespace

void chat_object_t::set_peer(i_chat_peer_t* peer) {
  peer_ = peer;
  set_user_name_and_image();
}

void chat_object_t::set_user_name_and_image() {
  // A null peer leaves the last name and picture in place, so lines already shown keep a matching
  // title.
  if (peer_ == nullptr) return;
  const app::user_identity_t remote = peer_->remote_identity();
  user_name_ = address_text(remote);
  QImage picture;
  if (remote.has_picture()) {
    picture.loadFromData(remote.picture.data(), static_cast<int>(remote.picture.size()), "PNG");
  }
  // Covers both a peer without a picture and one whose data does not load as PNG.
  user_image_ = picture.isNull() ? default_user_picture() : picture;
  if (delegate != nullptr) delegate->set_remote_user(user_name_, user_image_);
}

void chat_object_t::message_from_remote_user(const QString& text, bool chat, bool remote) {
  if (delegate != nullptr) delegate->message_received(text, user_name_, remote, chat);
  // Status lines and the local user's own lines leave the last message as it was.
  if (chat && remote) last_message_ = text;
}

void chat_object_t::update_chat_button_state(bool unread) {
  if (delegate != nullptr) delegate->update_chat_button_state(unread);
}

session_chat_bridge_t::session_chat_bridge_t(chat_object_t& object, base::i_msg_loop_t* main_loop,
                                             std::function<bool()> on_main_thread)
    : object_(object), on_main_thread_(std::move(on_main_thread)), handle_(main_loop, this) {
  handle_.start();
}

session_chat_bridge_t::~session_chat_bridge_t() {
  // Posted calls hold `this`, so the handle stops before the rest of the bridge is taken down.
  handle_.stop();
  leave();
}

void session_chat_bridge_t::set_frontend_controller(i_chat_peer_t* peer) {
  // Off the main thread the call posts itself and runs again there. The peer must therefore stay
  // alive until the posted call has run.
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>([this, peer] { set_frontend_controller(peer); }), this);
    return;
  }
  // A new or null peer ends the old join first; naming the same peer again keeps it, so its lines
  // are not replayed.
  if (peer != peer_) leave();
  peer_ = peer;
  object_.set_peer(peer);
  join_when_ready();
}

void session_chat_bridge_t::set_chat_sender(app::i_chat_sender_t* sender) {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>([this, sender] { set_chat_sender(sender); }), this);
    return;
  }
  sender_ = sender;
  join_when_ready();
}

void session_chat_bridge_t::join_when_ready() {
  // Both setters end here, and whichever comes second makes the join. A chat already joined stops
  // a repeat.
  if (joined_ != nullptr || peer_ == nullptr || sender_ == nullptr) return;
  app::chat_session_t* chat = peer_->chat();
  if (chat == nullptr) return;
  // Set before the listener is added, because the replay calls back into a bridge that should
  // already count as joined.
  joined_ = chat;
  ++joins_;
  // Registering replays the lines so far.
  chat->add_listener(this);
}

void session_chat_bridge_t::leave() {
  if (joined_ == nullptr) return;
  app::chat_session_t* chat = joined_;
  // Cleared before the call out, so the bridge no longer counts as joined while the chat removes
  // it.
  joined_ = nullptr;
  chat->remove_listener(this);
}

bool session_chat_bridge_t::send(const QString& text) {
  if (joined_ == nullptr || text.isEmpty()) return false;
  joined_->send_message(base::string_t(text.toUtf8().constData()));
  return true;
}

void session_chat_bridge_t::on_message(const app::chat_message_t& message) {
  // The session's chat may run on a thread of its own.
  if (!on_main_thread_()) {
    // The reference is good for this call alone, so the posted one owns a copy.
    auto copy = std::make_shared<app::chat_message_t>(message);
    handle_.post(base::ret_method_t<void>([this, copy] { on_message(*copy); }), this);
    return;
  }
  // A line posted before a detach can arrive after it, and is dropped here.
  if (peer_ == nullptr) return;
  // The flag marks a line as the peer's for text alone; a status line is passed on as not remote
  // whatever its flag.
  object_.message_from_remote_user(utf8(message.text), message.kind == app::chat_text,
                                   message.flag == 1 && message.kind == app::chat_text);
}

void session_chat_bridge_t::on_peer_message() {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>([this] { on_peer_message(); }), this);
    return;
  }
  object_.update_chat_button_state(true);
}

void session_chat_bridge_t::on_detached() {
  if (!on_main_thread_()) {
    handle_.post(base::ret_method_t<void>([this] { on_detached(); }), this);
    return;
  }
  // The chat has let go by itself, so there is no listener to remove.
  joined_ = nullptr;
}

session_chat_view_t::session_chat_view_t(session_chat_bridge_t& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge) {
  table_ = new chat_table_t(194, this);
  field_ = new QLineEdit(this);
  send_ = new QPushButton(QStringLiteral("\u27A4"), this);
  lay_out_chat_pane(this, table_, field_, send_, [this] { send_message(); });
  resize(300, 420);
}

void session_chat_view_t::message_received(const QString& text, const QString& user, bool remote,
                                           bool chat) {
  chat_line_t line;
  line.name = user;
  line.message = text;
  line.date = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
  // `chat` is tested first: a status line is a system line whatever `remote` says.
  line.user_type = !chat ? chat_system : (remote ? chat_remote : chat_local);
  line.key = next_key_++;
  // Works on a copy of the rows and hands the whole list back, since append_chat_line() needs the
  // earlier rows beside the new one.
  std::vector<chat_line_t> lines = table_->lines();
  append_chat_line(lines, std::move(line));
  table_->set_lines(std::move(lines), false);
  table_->scroll_to_end();
}

void session_chat_view_t::set_remote_user(const QString& name, const QImage&) {
  remote_name_ = name;
  setWindowTitle(name);
}

void session_chat_view_t::update_chat_button_state(bool unread) {
  if (chat_button) chat_button(unread, window()->isActiveWindow());
}

void session_chat_view_t::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The same event type comes when the window loses activation, hence the second test.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    update_chat_button_state(false);
}

void session_chat_view_t::send_message() {
  const QString text = field_->text();
  if (text.isEmpty()) return;
  // The line comes back through the chat as the local user's.
  bridge_.send(text);
  field_->clear();
}

QString chat_history_path(config::config_provider_t* settings, std::uint32_t peer_id) {
  // Only the default (1) and a custom (2) folder keep a log to open; any
  // other value, or none, keeps none.
  base::string_t cfg;
  if (settings == nullptr || !settings->get("tq.privacy.chat.path_cfg", cfg)) return QString();
  if (!base::string_t::equals_text("1", cfg) && !base::string_t::equals_text("2", cfg))
    return QString();
  app::chat_log_t log(settings);
  const base::string_t path = log.path(peer_id);
  if (path.empty()) return QString();
  struct stat info {};
  // A missing file, or a folder of that name, counts as no log.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return QString();
  return utf8(path);
}

}  // namespace ui
