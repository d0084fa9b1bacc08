/*
 * Shows one connection of the accept window and turns clicks on its controls into commands for the
 * session behind it. obj_ is the connection on show, or null; set_up_view_contents_with() changes
 * it and refills the labels, profiles and boxes, and the connection's state then decides which
 * buttons are visible. Handlers of the view's controls ask window_.remote_event() before acting,
 * and commands reach the session through with_commands(), which reports whether there was a
 * session to run them on. What must outlast a change of connection, such as unread chat or a
 * running transfer, is kept on the connection and not in the widgets.
 */
#include "ui/accept/connection_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

#include "protocol/records/permission.h"
#include "service/security/permission_profiles.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

// The tag of the one box whose state depends on the others; box_toggled() treats it apart.
constexpr std::uint32_t modify_forbidden_windows = 16;
// These two session kinds have their own connecting texts and permission checks; all other kinds
// share the general ones.
constexpr std::uint32_t kind_file_transfer = 10;
constexpr std::uint32_t kind_vpn = 200;

// The picture in a circle.
QPixmap round_picture(const QImage& image, int size) {
  QPixmap out(size, size);
  // A new pixmap's content is undefined, and the corners outside the circle are never painted.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  // The half-pixel inset centres the 1px outline on whole pixels: at size 72 the circle runs from
  // 0.5 to 71.5.
  circle.addEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  painter.setClipPath(circle);
  painter.drawImage(QRect(0, 0, size, size), image);
  // The outline follows the clip path itself, so with clipping still on its outer half would be
  // cut away.
  painter.setClipping(false);
  painter.setPen(QPen(QColor(229, 229, 229), 1));
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  return out;
}

// A label that reports clicks (the picture toggles the users column).
class click_label_t : public QLabel {
 public:
  // May be left empty; a click then does nothing.
  std::function<void()> clicked;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && clicked) clicked();
  }
};

// The colour goes into the style sheet as a hex name, so QColor(46, 151, 62) becomes #2e973e.
// Disabled buttons are grey whatever their colour.
QPushButton* coloured_button(const QString& title, const QColor& colour, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: "
                                       "5px; padding: 5px 14px; } QPushButton:disabled { "
                                       "background: #9a9a9a; }")
                            .arg(colour.name()));
  return button;
}

// Gives 1 when there are no settings, no such key or no leading number. Comparing `end` with the
// start tells a stored "0", which is returned as 0, from text such as "abc", which falls back to
// 1.
std::uint32_t audio_transmit_mode(config::config_provider_t* settings) {
  base::string_t value;
  if (settings == nullptr || !settings->get("tq.audio.transmit_mode", value)) return 1;
  char* end = nullptr;
  const unsigned long mode = std::strtoul(value.c_str(), &end, 10);
  if (end == value.c_str()) return 1;
  return static_cast<std::uint32_t>(mode);
}

}  // namespace

// env.texts must not be null, as the labels are read from it at once. The window is held by
// reference and has to outlive the view.
connection_view_t::connection_view_t(connection_view_env_t env, i_accept_window_ops_t& window,
                                     QWidget* parent)
    : QWidget(parent), env_(std::move(env)), window_(window) {
  app::i_ui_texts_t& texts = *env_.texts;
  auto* avatar = new click_label_t;
  avatar->clicked = [this] {
    if (window_.remote_event()) return;
    window_.toggle_sidebar();
  };
  avatar_ = avatar;
  avatar_->setParent(this);
  avatar_->setFixedSize(72, 72);
  name_ = new QLabel(this);
  QFont big = name_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  name_->setFont(big);
  address_ = new QLabel(this);
  state_text_ = new QLabel(this);
  time_ = new QLabel(this);
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  time_->setFont(digits);
  recording_ = new QLabel(QStringLiteral("\u25CF REC"), this);
  recording_->setStyleSheet(QStringLiteral("color: #d03030;"));
  recording_->setToolTip(ui_text(texts, "tq.status.tooltip.recording"));
  cipher_ = new QLabel(QStringLiteral("TLS"), this);
  cipher_->setStyleSheet(QStringLiteral("color: #2e973e; font-weight: bold;"));
  connection_type_ = new QLabel(this);

  accept_ = coloured_button(ui_text(texts, "tq.accept.btn.accept"), QColor(46, 151, 62), this);
  decline_ = coloured_button(ui_text(texts, "tq.accept.btn.dismiss"), QColor(239, 68, 59), this);
  // The decline button is shown in each state, so Escape dismisses, disconnects or closes
  // according to what the button means at that moment.
  decline_->setShortcut(QKeySequence(Qt::Key_Escape));
  switch_sides_ = new QPushButton(QStringLiteral("\u21C4"), this);
  switch_sides_->setToolTip(ui_text(texts, "tq.accept.btn.switch_sides"));
  chat_ = new QPushButton(this);
  chat_->setToolTip(ui_text(texts, "tq.accept.chat.tooltip"));
  files_ = new QPushButton(ui_text(texts, "tq.accept.btn.files"), this);
  files_->setToolTip(ui_text(texts, "tq.accept.file_from_clipboard"));
  warning_ = new QPushButton(QString::fromUtf8("\u26a0\ufe0f"), this);
  warning_->setFlat(true);
  warning_->hide();
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->hide();
  permissions_ = new QPushButton(ui_text(texts, "tq.accept.permissions"), this);
  permissions_->setCheckable(true);
  profile_label_ = new QLabel(ui_text(texts, "tq.cfg.sec.perm.profile"), this);
  profiles_ = new QComboBox(this);
  placeholder_ = new QWidget(this);
  boxes_ = new permissions_view_t(texts, true, true, placeholder_);
  auto* box_layout = new QVBoxLayout(placeholder_);
  box_layout->setContentsMargins(0, 0, 0, 0);
  box_layout->addWidget(boxes_);
  // Folded away at first, in step with the unchecked permissions button;
  // toggle_permissions_visible() shows it.
  placeholder_->hide();

  QObject::connect(accept_, &QPushButton::clicked, this, [this] { accept_pressed(); });
  QObject::connect(decline_, &QPushButton::clicked, this, [this] { decline_pressed(); });
  QObject::connect(switch_sides_, &QPushButton::clicked, this, [this] { switch_sides(); });
  QObject::connect(chat_, &QPushButton::clicked, this, [this] { show_hide_chat(); });
  QObject::connect(files_, &QPushButton::clicked, this, [this] { accept_file(); });
  QObject::connect(warning_, &QPushButton::clicked, this, [this] {
    if (window_.remote_event()) return;
    if (env_.show_permissions) env_.show_permissions();
  });
  QObject::connect(permissions_, &QPushButton::clicked, this,
                   [this] { toggle_permissions_visible(); });
  // activated fires only for a choice made by the user, not for setCurrentIndex(), so filling the
  // list does not select a profile.
  QObject::connect(profiles_, &QComboBox::activated, this,
                   [this](int index) { select_profile(index); });
  boxes_->toggled = [this](QCheckBox* box) { box_toggled(box); };

  auto* head = new QHBoxLayout;
  head->addWidget(avatar_);
  auto* who = new QVBoxLayout;
  who->addWidget(name_);
  who->addWidget(address_);
  who->addWidget(state_text_);
  head->addLayout(who, 1);
  auto* marks = new QVBoxLayout;
  marks->addWidget(time_, 0, Qt::AlignRight);
  auto* icons = new QHBoxLayout;
  icons->addWidget(recording_);
  icons->addWidget(cipher_);
  icons->addWidget(connection_type_);
  marks->addLayout(icons);
  head->addLayout(marks);

  auto* tools = new QHBoxLayout;
  tools->addWidget(switch_sides_);
  tools->addWidget(chat_);
  tools->addWidget(files_);
  tools->addWidget(warning_);
  tools->addWidget(progress_, 1);
  tools->addStretch(1);

  auto* profile_row = new QHBoxLayout;
  profile_row->addWidget(profile_label_);
  profile_row->addWidget(profiles_, 1);
  profile_row->addWidget(permissions_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(decline_, 1);
  buttons->addWidget(accept_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addLayout(tools);
  layout->addLayout(profile_row);
  layout->addWidget(placeholder_);
  layout->addStretch(1);
  layout->addLayout(buttons);
  setMinimumSize(400, 260);
  // This calls window_.unread_changed(), so the window must be ready for that call while the view
  // is still being built.
  update_chat_button(false);
  files_available(false);
}

connection_view_t::~connection_view_t() = default;

// Without a callback every permission counts as installed, so an environment that does not care
// can leave it out.
bool connection_view_t::installed(std::uint32_t permission) const {
  return !env_.installed || env_.installed(permission);
}

// A missing callback counts as yes here too.
bool connection_view_t::feature(std::uint32_t permission) const {
  return !env_.feature || env_.feature(permission);
}

// Makes `connection` the one on show and refills the view from it. With null only the chat button
// is disabled and the rest stays as it was; the click handlers then stop at their null check.
void connection_view_t::set_up_view_contents_with(remote_connection_t* connection) {
  obj_ = connection;
  chat_->setEnabled(connection != nullptr);
  if (connection == nullptr) return;
  update_profiles_dropdown();
  avatar_->setPixmap(round_picture(connection->user_image, 72));
  const app::user_identity_t& remote = connection->acceptor().remote_user();
  const QString id = QString::number(remote.client_id);
  QString address = QString::fromUtf8(remote.alias.c_str());
  // The alias comes first, then the client id, then a dash for id 0. The name falls back to the id
  // as well, so client 5 with neither alias nor name reads "5" on both lines.
  if (address.isEmpty()) address = remote.client_id != 0 ? id : QStringLiteral("-");
  address_->setText(address);
  name_->setText(connection->user_name.isEmpty() ? id : connection->user_name);
  name_->setToolTip(id);
  avatar_->setToolTip(id);
  set_session_time(QString());
  update_state();
  // Until a profile has been selected there is nothing to work the boxes out from, so they are
  // left alone.
  if (!connection->selected_profile_name.isEmpty()) {
    set_up_check_boxes();
    update_profiles_dropdown();
  }
  // A trial format shows whether there is a cipher to name. If the answer is empty the tooltip is
  // cleared, so that it does not keep the previous connection's cipher.
  const bool cipher = !connection->acceptor().encryption_text(base::string_t("%s %s")).empty();
  cipher_->setToolTip(cipher ? QString::fromUtf8(connection->acceptor()
                                                     .encryption_text(env_.texts->translate(
                                                         "tq.status.tooltip.cipher"))
                                                     .c_str())
                             : QString());
  switch (connection->acceptor().connection_type()) {
    case 1:
      connection_type_->setText(QStringLiteral("\u2194"));
      connection_type_->setToolTip(ui_text(*env_.texts, "tq.status.tooltip.direct_conn"));
      break;
    case 2:
      connection_type_->setText(QStringLiteral("\u21BB"));
      connection_type_->setToolTip(ui_text(*env_.texts, "tq.status.tooltip.tunnel_conn"));
      break;
    // Other types clear the mark, which may still be that of the connection shown before.
    default:
      connection_type_->clear();
      connection_type_->setToolTip(QString());
      break;
  }
  // With the chat open its messages are on screen, so they count as read. This has to come before
  // the button is drawn from has_message.
  if (connection->has_message && !window_.chat_collapsed()) connection->has_message = false;
  update_chat_button(connection->has_message);
  check_system_permissions();
  files_available(connection->has_file);
  progress_->setVisible(connection->is_transfering);
  recording_->setVisible(connection->is_session_recorded);
}

// Gives at most one warning, for the first missing grant that matters to this kind of session. VPN
// sessions need none, file transfers only full disk access, and the others screen recording first
// and then accessibility. Accepting stays possible either way: only texts and the warning button
// change.
void connection_view_t::check_system_permissions() {
  app::i_ui_texts_t& texts = *env_.texts;
  // Asked afresh for each connection: what an earlier one warned of goes.
  accept_->setText(ui_text(texts, "tq.accept.btn.accept"));
  accept_->setToolTip(QString());
  warning_->hide();
  if (env_.probe == nullptr || obj_ == nullptr) return;
  const auto warn = [this, &texts](const char* tooltip) {
    warning_->setToolTip(ui_text(texts, tooltip));
    warning_->show();
  };
  const std::uint32_t kind = obj_->session_kind();
  if (kind == kind_vpn) return;
  if (kind == kind_file_transfer) {
    if (!env_.probe->granted(platform::permission_t::full_disk_access)) {
      warn("tq.system_permissions.full_disk_access.description");
    }
    return;
  }
  if (!env_.probe->granted(platform::permission_t::screen_recording)) {
    accept_->setText(QString::fromUtf8("\u26a0\ufe0f ") + ui_text(texts, "tq.accept.btn.accept"));
    accept_->setToolTip(ui_text(texts, "tq.cfg.sec.perm.osx_config_descr"));
    // Without screen recording the accept button itself carries the warning, and accessibility is
    // not asked about.
    return;
  }
  if (!env_.probe->granted(platform::permission_t::accessibility)) {
    warn("tq.cfg.sec.perm.osx_config_descr");
  }
}

// Brings buttons and state text in line with obj_->state; a state not listed leaves them as they
// are.
void connection_view_t::update_state() {
  if (obj_ == nullptr) return;
  switch (obj_->state) {
    case connection_connecting:
      connecting_state();
      break;
    case connection_connected:
      connected_state();
      break;
    case connection_disconnected:
      disconnected_state();
      break;
    default:
      break;
  }
}

// Reads obj_ unchecked, so it may only be called with a connection on show, as the three state
// methods below do through update_state().
QString connection_view_t::state_text() const {
  app::i_ui_texts_t& texts = *env_.texts;
  switch (obj_->state) {
    case connection_disconnected:
      return ui_text(texts, obj_->acceptor().sub_state() == app::session_acceptor_t::sub_canceled
                                ? "tq.accept.canceled"
                                : "tq.accept.disconnected");
    case connection_connected:
      return ui_text(texts, "tq.accept.connected");
    case connection_connecting: {
      const std::uint32_t kind = obj_->session_kind();
      if (kind == kind_vpn) return ui_text(texts, "tq.accept.connecting.vpn");
      if (kind == kind_file_transfer) return ui_text(texts, "tq.accept.connecting.filetransfer");
      return ui_text(texts, "tq.accept.connecting");
    }
    default:
      return QString();
  }
}

// The session time is cleared because none has run yet for a connection still waiting.
void connection_view_t::connecting_state() {
  state_text_->setText(state_text());
  accept_->show();
  decline_->show();
  decline_->setText(ui_text(*env_.texts, "tq.accept.btn.dismiss"));
  switch_sides_->hide();
  set_session_time(QString());
}

void connection_view_t::connected_state() {
  state_text_->setText(state_text());
  accept_->hide();
  decline_->show();
  decline_->setText(ui_text(*env_.texts, "tq.accept.btn.disconnect"));
  // Asked of the acceptor each time this state is drawn, so a changed answer shows up only at the
  // next update.
  switch_sides_->setVisible(obj_->acceptor().switch_sides_allowed());
}

// The session may end while its scam sheet is still up, so the sheet is taken down here. The time
// label is not touched and keeps the last time set.
void connection_view_t::disconnected_state() {
  state_text_->setText(state_text());
  accept_->hide();
  decline_->show();
  decline_->setText(ui_text(*env_.texts, "tq.accept.btn.close"));
  switch_sides_->hide();
  dismiss_scam_warning();
  update();
}

// Puts the scam sheet in front of a suspect connection that is still connecting; otherwise it only
// updates the state. Once risk_accepted is set the connection no longer gets the sheet.
void connection_view_t::check_connection_state() {
  if (obj_ == nullptr) return;
  if (obj_->scam_suspect && !obj_->risk_accepted && obj_->state == connection_connecting) {
    // Repeated calls while the sheet is up must not stack a second one on it.
    if (scam_ != nullptr) return;
    // While the sheet is up the pending state waits behind it.
    accept_->hide();
    // The environment can supply its own ticker; without one the Qt ticker is used.
    std::unique_ptr<i_second_ticker_t> ticker =
        env_.make_ticker ? env_.make_ticker() : std::make_unique<qt_second_ticker_t>();
    scam_ = new scam_warning_t(*env_.texts, std::move(ticker), this);
    // A sheet of the window looks like it.
    scam_->setPalette(window()->palette());
    scam_->accepted_risk = [this] {
      dismiss_scam_warning();
      if (obj_ == nullptr) return;
      obj_->risk_accepted = true;
      // With risk_accepted set this second pass goes on to update_state(), which brings back the
      // accept button hidden above.
      check_connection_state();
    };
    scam_->refused_risk = [this] {
      dismiss_scam_warning();
      if (obj_ != nullptr) window_.decline_or_disconnect(obj_);
    };
    window()->raise();
    window()->activateWindow();
    scam_->show();
    return;
  }
  update_state();
}

// Called from the sheet's own callbacks, so the sheet may still be running code: deleteLater()
// destroys it only once control is back in the event loop. scam_ is cleared first so that a
// further call finds nothing to do.
void connection_view_t::dismiss_scam_warning() {
  if (scam_ == nullptr) return;
  scam_warning_t* sheet = scam_;
  scam_ = nullptr;
  sheet->hide();
  sheet->deleteLater();
}

// filling_ makes select_profile() ignore changes made here. A selected name missing from the list
// shows the first entry, without changing the name stored on the connection.
void connection_view_t::update_profiles_dropdown() {
  if (obj_ == nullptr) return;
  filling_ = true;
  profiles_->clear();
  profiles_->addItems(obj_->localized_profile_names);
  const int index = obj_->profile_names.indexOf(obj_->selected_profile_name);
  profiles_->setCurrentIndex(index < 0 ? 0 : index);
  profiles_->setEnabled(obj_->can_switch_profile);
  filling_ = false;
}

// The permission tags in the order of the boxes. current_box_states() walks the same list, so
// index i means the same box in both, and the rule functions depend on that.
std::vector<std::uint32_t> connection_view_t::box_order() const {
  std::vector<std::uint32_t> order;
  for (QCheckBox* box : boxes_->checkboxes())
    order.push_back(permissions_view_t::permission_of(box));
  return order;
}

std::vector<box_state_t> connection_view_t::current_box_states() const {
  std::vector<box_state_t> out;
  for (QCheckBox* box : boxes_->checkboxes()) out.push_back({box->isChecked(), box->isEnabled()});
  return out;
}

// Works out every box from the selected profile, what is installed and what the session allows.
// The profile comes from the settings, except for "_previous_session", which the connection
// carries itself.
void connection_view_t::set_up_check_boxes() {
  if (obj_ == nullptr || obj_->selected_profile_name.isEmpty()) return;
  const bool previous = obj_->selected_profile_name == QLatin1String("_previous_session");
  // Declared outside the branch because `profile` may point to it until the states are computed.
  app::permission_profile_t loaded;
  const app::permission_profile_t* profile = nullptr;
  if (previous) {
    profile = &obj_->previous_session_profile;
  } else {
    loaded = load_profile_by_name(env_.settings,
                                  base::string_t(obj_->selected_profile_name.toUtf8().constData()));
    profile = &loaded;
  }
  box_rule_inputs_t in;
  in.installed = [this](std::uint32_t t) { return installed(t); };
  in.feature = [this](std::uint32_t t) { return feature(t); };
  in.audio_transmit_mode = audio_transmit_mode(env_.settings);
  in.profile_name = base::string_t(obj_->selected_profile_name.toUtf8().constData());
  in.profile = profile;
  const std::vector<std::uint32_t> order = box_order();
  std::vector<box_state_t> states;
  // The session's answers are read while it is held; it may end meanwhile.
  const bool attached = obj_->with_commands([&](app::i_accept_commands_t& session) {
    // This lambda refers to the session, which is valid only inside with_commands(), so it is
    // dropped again before the callback ends.
    in.allowed = [&session](std::uint32_t t) { return session.permission_allowed(t); };
    in.session_kind = session.session_kind();
    states = permission_box_states(order, in);
    in.allowed = nullptr;
  });
  // With no session to ask, the states are computed as if nothing were allowed, so the boxes still
  // follow the profile.
  if (!attached) {
    in.allowed = [](std::uint32_t) { return false; };
    in.session_kind = 1;
    states = permission_box_states(order, in);
  }
  const std::vector<QCheckBox*>& boxes = boxes_->checkboxes();
  for (std::size_t i = 0; i < boxes.size() && i < states.size(); ++i) {
    // Without the blocker setChecked() would come back as a user's toggle and send a permission
    // command for each box that changed.
    const QSignalBlocker quiet(boxes[i]);
    boxes[i]->setChecked(states[i].on);
    boxes[i]->setEnabled(states[i].enabled);
  }
}

// Sends the new value first and puts the box back if it could not be sent, so a box does not show
// a permission the session was never told about. Then the modify_forbidden_windows box is
// adjusted: switching a box on may unlock it, switching one off clears and locks it.
void connection_view_t::box_toggled(QCheckBox* box) {
  const std::uint32_t tag = permissions_view_t::permission_of(box);
  const bool on = box->isChecked();
  const bool sent = obj_ != nullptr && !window_.remote_event() &&
                    obj_->with_commands([tag, on](app::i_accept_commands_t& session) {
                      session.set_permission(tag, on);
                    });
  // The box has already flipped when this runs, so flipping it once more restores the old value;
  // the blocker keeps that from arriving as another toggle.
  if (!sent) {
    const QSignalBlocker quiet(box);
    box->setChecked(!box->isChecked());
    return;
  }
  QCheckBox* last = boxes_->checkbox_for(modify_forbidden_windows);
  if (last == nullptr) return;
  if (on) {
    if (box == last) return;
    const base::string_t profile(obj_->selected_profile_name.toUtf8().constData());
    // The states are read after the toggle, so they include the box just switched on.
    if (modify_forbidden_windows_unlocked(box_order(), current_box_states(), profile)) {
      last->setEnabled(true);
    }
  } else {
    const QSignalBlocker quiet(last);
    // Switching off another box while this one is on sends two commands: the other tag off, then
    // this one off. If this box was itself the one toggled, its command has already gone out.
    if (last != box && last->isChecked()) {
      obj_->with_commands([](app::i_accept_commands_t& session) {
        session.set_permission(modify_forbidden_windows, false);
      });
    }
    last->setChecked(false);
    last->setEnabled(false);
  }
}

void connection_view_t::set_session_time(const QString& text) { time_->setText(text); }

void connection_view_t::files_available(bool available) {
  files_->setEnabled(available);
  files_->setStyleSheet(available ? QStringLiteral("color: #f08000;") : QString());
}

// Besides drawing the dot this tells the window that the unread state may have changed, so
// has_message on the connection should be set before the call.
void connection_view_t::update_chat_button(bool has_message) {
  const QString title = ui_text(*env_.texts, "tq.accept.btn.chat");
  chat_->setText(has_message ? title + QStringLiteral(" \u2022") : title);
  window_.unread_changed();
}

// The bar runs from 0 to 100; QProgressBar ignores a value outside that range.
void connection_view_t::show_progress(int percent) {
  progress_->show();
  progress_->setValue(percent);
}

void connection_view_t::hide_progress() { progress_->hide(); }

// Each check leaves the connection as it was. A second click stops at the state test, since the
// first has already set it to connected.
void connection_view_t::accept_pressed() {
  if (obj_ == nullptr || window_.remote_event()) return;
  if (obj_->state != connection_connecting) return;
  // A suspected scam is accepted only after its sheet.
  if (obj_->scam_suspect && !obj_->risk_accepted) return;
  if (obj_->acceptor().session() == nullptr) return;
  obj_->state = connection_connected;
  // Selecting a connection can change obj_, so the accepted one is kept here for the command that
  // follows. The state is set before the selection so that the redraw already shows it as
  // connected.
  remote_connection_t* accepted = obj_;
  window_.select_connection(window_.index_of(obj_));
  accepted->with_commands([](app::i_accept_commands_t& session) { session.accept(); });
}

// One button with two meanings: an ended connection is removed from the window, a live or waiting
// one is declined or disconnected.
void connection_view_t::decline_pressed() {
  if (obj_ == nullptr || window_.remote_event()) return;
  if (obj_->state == connection_disconnected) {
    window_.remove_connection(obj_);
    return;
  }
  window_.decline_or_disconnect(obj_);
}

void connection_view_t::switch_sides() {
  if (obj_ == nullptr || window_.remote_event()) return;
  obj_->with_commands([](app::i_accept_commands_t& session) { session.switch_sides(); });
}

// The messages count as read whether the click opens the chat or closes it.
void connection_view_t::show_hide_chat() {
  if (obj_ == nullptr || window_.remote_event()) return;
  obj_->has_message = false;
  update_chat_button(false);
  window_.toggle_chat();
}

void connection_view_t::open_chat() {
  if (obj_ == nullptr || window_.remote_event()) return;
  window()->raise();
  window()->activateWindow();
  obj_->has_message = false;
  // Only a collapsed chat is toggled, so asking for an open one leaves it open.
  if (window_.chat_collapsed()) window_.toggle_chat();
  update_chat_button(false);
}

void connection_view_t::accept_file() {
  if (obj_ == nullptr || window_.remote_event()) return;
  // Checked before the bar is shown, or it would stand there for a transfer nobody can start.
  if (obj_->acceptor().session() == nullptr) return;
  progress_->show();
  // Kept on the connection so that set_up_view_contents_with() can bring the bar back when the
  // user returns to it.
  obj_->is_transfering = true;
  obj_->with_commands([](app::i_accept_commands_t& session) { session.accept_files(); });
}

// A refused or out-of-range choice refills the list, which puts the displayed entry back to the
// profile still in force.
void connection_view_t::select_profile(int index) {
  if (filling_ || obj_ == nullptr) return;
  if (window_.remote_event() || index < 0 || index >= obj_->profile_names.size()) {
    update_profiles_dropdown();
    return;
  }
  set_profile(obj_->profile_names.at(index));
}

// Stores the name and tells the session, but leaves the boxes alone; they follow when
// set_up_check_boxes() next runs.
void connection_view_t::set_profile(const QString& name) {
  obj_->selected_profile_name = name;
  const base::string_t profile(name.toUtf8().constData());
  obj_->with_commands(
      [&profile](app::i_accept_commands_t& session) { session.select_profile(profile); });
}

void connection_view_t::toggle_permissions_visible() {
  // A checkable button flips before it reports the click, so a refused click has to be flipped
  // back, quietly.
  if (window_.remote_event()) {
    const QSignalBlocker quiet(permissions_);
    permissions_->setChecked(!permissions_->isChecked());
    return;
  }
  placeholder_->setVisible(permissions_->isChecked());
}

// The list is written out by hand: a control added to this view that acts on the session must be
// added here too. The boxes come from the permissions view, so new ones are included without a
// change.
std::vector<QWidget*> connection_view_t::secure_controls() const {
  std::vector<QWidget*> out;
  for (QCheckBox* box : boxes_->checkboxes()) out.push_back(box);
  out.push_back(decline_);
  out.push_back(profiles_);
  // Every other control changes the session too.
  out.push_back(accept_);
  out.push_back(switch_sides_);
  out.push_back(chat_);
  out.push_back(files_);
  out.push_back(warning_);
  out.push_back(permissions_);
  out.push_back(avatar_);
  return out;
}

}  // namespace ui
