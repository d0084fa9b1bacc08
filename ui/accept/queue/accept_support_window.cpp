/*
 * Takes one support request from the opening of the window to the end of the process. The
 * constructor checks the request id, attaches two bridges to the model and starts it; after that
 * the model's changes lead to on_update() and its answers to on_reply(). on_update() gathers the
 * model's data and the window's own flags, has app::accept_view decide what shows, and copies the
 * result into the widgets. The buttons send permit, reject or report through the model. Closing
 * the window counts as a refusal, and finish() is the one place that calls the quit hook, at most
 * once.
 */
#include "ui/accept/queue/accept_support_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

#include "app/frontend/open_request.h"
#include "base/logging/logger.h"
#include "supportqueue/request_times.h"
#include "ui/accept/queue/accept_support_menu.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// The reply kinds on_reply() tells apart. They must match the numbers the model puts into
// reply.kind, or an answer falls into the default branch and is ignored.
constexpr std::uint32_t op_accept = 1;
constexpr std::uint32_t op_permit = 2;
constexpr std::uint32_t op_reject = 4;
constexpr std::uint32_t op_report_abuse = 11;
// Sent with the user's refusal and with the rejection that follows an abuse report.
constexpr std::uint8_t reject_reason = 2;

base::logger_t& logger() {
  static base::logger_t log("support_queue");
  return log;
}

QPushButton* link_button(QWidget* parent, const QString& text, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("color: #2f7fd8; text-decoration: underline"));
  return button;
}

}  // namespace

accept_support_window_t::accept_support_window_t(sq_env_t env, accept_support_hooks_t hooks)
    : env_(std::move(env)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("sq_accept_window"));
  setWindowTitle(QStringLiteral("Korvane"));
  code_ = new QLabel(this);
  code_->setObjectName(QStringLiteral("code"));
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("title"));
  QFont big = title_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.4);
  title_->setFont(big);
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setWordWrap(true);
  alert_ = new QLabel(this);
  alert_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  description_ = new QLabel(this);
  description_->setObjectName(QStringLiteral("description"));
  description_->setWordWrap(true);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 0);
  progress_->setMaximumHeight(6);
  progress_->setTextVisible(false);
  accept_ = new QPushButton(this);
  accept_->setObjectName(QStringLiteral("agree"));
  accept_->setDefault(true);
  deny_ = new QPushButton(this);
  deny_->setObjectName(QStringLiteral("cancel"));
  terms_ = link_button(this, env_.text("tq.session_queue.accept_request_dlg.terms"), "terms");
  privacy_ = link_button(this, env_.text("tq.session_queue.accept_request_dlg.privacy"), "privacy");
  report_ =
      link_button(this, env_.text("tq.session_queue.accept_request_dlg.report_abuse"), "report");
  connect(accept_, &QPushButton::clicked, this, [this] { agree(); });
  connect(deny_, &QPushButton::clicked, this, [this] { deny(); });
  connect(report_, &QPushButton::clicked, this, [this] { report_abuse(); });
  connect(terms_, &QPushButton::clicked, this, [this] { show_terms(); });
  connect(privacy_, &QPushButton::clicked, this, [this] { show_privacy(); });

  // The relay link's mark: shown while the link is down; it opens the
  // link's popover.
  const QString disconnected = env_.text("tq.status.app.disconnected");
  disconnected_button_ = new QPushButton(this);
  disconnected_button_->setObjectName(QStringLiteral("disconnected"));
  disconnected_button_->setFlat(true);
  disconnected_button_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  disconnected_button_->setToolTip(disconnected);
  disconnected_label_ = new QLabel(disconnected, this);
  disconnected_label_->setObjectName(QStringLiteral("disconnected_text"));
  disconnected_label_->setToolTip(disconnected);
  connect(disconnected_button_, &QPushButton::clicked, this, [this] {
    if (hooks_.toggle_relay_status) hooks_.toggle_relay_status(disconnected_button_);
  });

  accept_support_menu_hooks_t menu_hooks;
  menu_hooks.about = hooks_.about;
  menu_hooks.minimize = [this] { showMinimized(); };
  // Quitting closes the window, which rejects the request first.
  menu_hooks.quit = [this] { close(); };
  menu_hooks.help_page = hooks_.help_page;
  menu_hooks.permissions = hooks_.show_permissions;
  menu_ = make_accept_support_menu(*env_.texts, std::move(menu_hooks), this);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu_);
  layout->setContentsMargins(24, 20, 24, 16);
  auto* top = new QHBoxLayout;
  top->addWidget(disconnected_button_);
  top->addWidget(disconnected_label_);
  top->addStretch(1);
  top->addWidget(code_);
  layout->addLayout(top);
  layout->addWidget(title_);
  layout->addWidget(subtitle_);
  auto* warning = new QHBoxLayout;
  warning->addWidget(alert_, 0, Qt::AlignTop);
  warning->addWidget(description_, 1);
  layout->addLayout(warning);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(deny_);
  buttons->addWidget(accept_);
  layout->addLayout(buttons);
  auto* links = new QHBoxLayout;
  links->addWidget(terms_);
  links->addWidget(privacy_);
  links->addStretch(1);
  links->addWidget(report_);
  layout->addLayout(links);
  spacer_ = new QWidget(this);
  layout->addWidget(spacer_);
  resize(460, 340);

  // Limits the wait begun in deny(): without an answer in time the process still ends, with status
  // 1.
  reject_wait_.setSingleShot(true);
  connect(&reject_wait_, &QTimer::timeout, this, [this] {
    logger().warning("The service did not answer the rejection: the process ends");
    finish(1);
  });

  disconnected_button_->hide();
  disconnected_label_->hide();
  // The link's state is polled through a hook, so the mark can lag about a second behind a change.
  connection_clock_.setInterval(1000);
  connect(&connection_clock_, &QTimer::timeout, this, [this] { refresh_connection(); });
  connection_clock_.start();

  // Made after the widgets, because both callbacks can reach on_update(), which writes to the
  // labels and buttons.
  replies_ = std::make_unique<sq_reply_bridge_t>(
      this, [this](const app::session_queue_reply_packet_t& reply) { on_reply(reply); });
  changes_ = std::make_unique<sq_change_bridge_t>(this, [this] { on_update(); });
  const app::session_queue_cmd_t command = env_.model->command();
  request_id_ = command.request_id;
  code_->setText(QString::fromUtf8(request_id_.c_str()));
  // The id came from the command line: checked again here before it
  // reaches the service.
  const std::string id(request_id_.c_str(), request_id_.length());
  if (command.type != app::session_queue_cmd_t::accept_request || !app::is_support_request_id(id)) {
    logger().error("The accept window has no well-formed request id");
    // The model is neither started nor listened to in this case. error_ makes on_update() report
    // it as initialised, so the view is not left waiting for a start that never comes.
    error_ = true;
  } else {
    // The target first: the accept goes out as soon as the start is answered.
    env_.model->set_command_reply_target(replies_.get());
    env_.model->add_listener(changes_.get());
    env_.model->start(false);
  }
  // The first fill of the widgets is done by hand, since in the error case no listener is
  // registered that could trigger it.
  on_update();
  refresh_connection();
}

accept_support_window_t::~accept_support_window_t() {
  // The model was given raw pointers to both bridges, so they are detached here, before the
  // members are destroyed. The model therefore has to outlive the window.
  env_.model->set_command_reply_target(nullptr);
  env_.model->cancel_replies(replies_.get());
  env_.model->remove_listener(changes_.get());
}

void accept_support_window_t::on_update() {
  app::session_queue_frontend_t::request_ref_t record;
  if (!request_id_.empty()) record = env_.model->find_request(request_id_);
  app::accept_inputs_t in;
  in.initialised = error_ || env_.model->is_ready();
  in.request = record.get();
  in.error = error_;
  in.reported = reported_;
  // A missing hook counts as not granted, as in agree(), so the view and a click judge by the same
  // rule.
  in.permissions_granted = hooks_.permissions_granted && hooks_.permissions_granted();
  in.show_terms = env_.model->show_terms();
  in.show_privacy = env_.model->show_privacy();
  in.show_report = env_.model->show_report();
  in.now_ms = env_.now();
  view_ = app::accept_view(in, expired_);
  // Kept between calls: the value goes back into the next accept_view, and on_reply() can set it
  // too when the service answers that the request has expired.
  expired_ = view_.expired;

  title_->setText(QString::fromUtf8(view_.title.c_str()));
  title_->setToolTip(title_->text());
  title_->setVisible(view_.title_shown);
  subtitle_->setText(env_.text(view_.subtitle));
  subtitle_->setVisible(view_.subtitle_shown);
  description_->setText(env_.text(view_.description));
  description_->setVisible(view_.description_shown);
  alert_->setVisible(view_.alert_shown);
  status_->setText(env_.line_text(view_.status, true));
  status_->setVisible(view_.status_shown);
  const QString agree = env_.text("tq.session_queue.accept_request_dlg.agree");
  if (view_.accept_warns) {
    accept_->setText(QString::fromUtf8("\u26a0\ufe0f ") + agree);
    accept_->setToolTip(env_.text("tq.cfg.sec.perm.osx_config_descr"));
  } else {
    accept_->setText(agree);
    accept_->setToolTip(QString());
  }
  deny_->setText(env_.text("tq.session_queue.accept_request_dlg.cancel"));
  accept_->setVisible(view_.buttons_shown);
  deny_->setVisible(view_.buttons_shown);
  terms_->setVisible(view_.terms_shown);
  privacy_->setVisible(view_.privacy_shown);
  report_->setVisible(view_.report_shown);
  spacer_->setFixedHeight(view_.deny_spacing - 8);
  progress_->setVisible(view_.loading);
  log_places();
}

void accept_support_window_t::refresh_connection() {
  // Without a hook the link counts as connected; with one, only state 2 does. The close hook runs
  // on every tick while connected, so it has to cope with no popover being open.
  const bool connected = !hooks_.relay_state || hooks_.relay_state() == 2;
  disconnected_button_->setVisible(!connected);
  disconnected_label_->setVisible(!connected);
  if (connected && hooks_.close_relay_status) hooks_.close_relay_status();
}

void accept_support_window_t::log_places() {
  // Only once the server shows the window where it was placed.
  if (!isVisible() || windowHandle() == nullptr || !windowHandle()->isExposed()) return;
  // The first match wins: a request that has failed while the view is loading is logged as
  // "loading".
  const char* state = view_.loading         ? "loading"
                      : reported_           ? "reported"
                      : error_              ? "failed"
                      : view_.expired       ? "expired"
                      : view_.buttons_shown ? "asking"
                      : view_.status_shown  ? "answered"
                                            : "empty";
  std::string places = std::string(state);
  for (const auto& [name, button] : {std::pair{"agree", accept_}, std::pair{"cancel", deny_}}) {
    if (!button->isVisible()) continue;
    const QPoint centre = button->mapToGlobal(button->rect().center());
    places += " " + std::string(name) + "=" + std::to_string(centre.x()) + "," +
              std::to_string(centre.y());
  }
  // Repaints and moves call this again and again, so a line equal to the last one logged is
  // dropped.
  if (places == places_logged_) return;
  places_logged_ = places;
  logger().info("The accept-support window of %s: %s", request_id_.c_str(), places.c_str());
}

// Calls from on_update() can come before the window is exposed and then log nothing; a later paint
// catches up.
void accept_support_window_t::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  log_places();
}

void accept_support_window_t::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  log_places();
}

// The grant is checked at the click and not taken from the last view, so one made in between
// counts. Without it the permissions window opens, nothing is sent, and the user can click again
// afterwards.
void accept_support_window_t::agree() {
  if (!(hooks_.permissions_granted && hooks_.permissions_granted())) {
    if (hooks_.show_permissions) hooks_.show_permissions();
    return;
  }
  env_.model->permit(request_id_, replies_.get());
}

// A refusal happens once: denied_ stops a second rejection, for instance when the window is closed
// while an answer is awaited. The window hides at once, and the process lives on unseen until
// on_reply() or the timer calls finish().
void accept_support_window_t::deny() {
  if (denied_) return;
  denied_ = true;
  hide();
  // There is no waiting without a usable request or when reject() returns 0. The status is 1 after
  // an error and 0 otherwise: cancelling with a malformed id ends with 1.
  if (request_id_.empty() || error_ ||
      env_.model->reject(request_id_, reject_reason, replies_.get()) == 0) {
    finish(error_ ? 1 : 0);
    return;
  }
  // The process ends with the service's answer, or after the wait.
  reject_wait_.start(reject_wait_ms);
}

void accept_support_window_t::report_abuse() {
  env_.model->report_abuse(request_id_, "", replies_.get());
}

void accept_support_window_t::open_link(const char* key) {
  // An invalid address or another scheme such as http is logged and goes no further; an unset hook
  // drops the click silently.
  const QUrl url = ui_link(*env_.texts, key);
  // Only web pages of our own table open, and only over https.
  if (!url.isValid() || url.scheme() != QStringLiteral("https")) {
    logger().info("The link %s is not an https address: not opened", key);
    return;
  }
  if (hooks_.open_url) hooks_.open_url(url);
}

void accept_support_window_t::show_terms() { open_link("tq.assist.terms.href"); }
void accept_support_window_t::show_privacy() { open_link("tq.assist.privacy.href"); }

// Runs for the menu's quit too, which calls close(). Once finish() has run the outcome is settled
// and no rejection is sent.
void accept_support_window_t::closeEvent(QCloseEvent* event) {
  if (!finished_) deny();
  event->accept();
}

// The first status wins: a successful answer stops the timer and ends with 0, and a later call
// with 1 changes nothing.
void accept_support_window_t::finish(int status) {
  if (finished_) return;
  finished_ = true;
  reject_wait_.stop();
  if (hooks_.quit) hooks_.quit(status);
}

void accept_support_window_t::on_reply(const app::session_queue_reply_packet_t& reply) {
  switch (reply.kind) {
    case op_accept:
      if (reply.result == app::sq_success) {
        on_update();
      } else if (reply.result == app::sq_expired) {
        expired_ = true;
        on_update();
      } else if (reply.result == app::sq_not_found) {
        // A true result means the hook took over, so no error is shown and the quit hook is not
        // called from here.
        if (hooks_.leave_support_mode && hooks_.leave_support_mode()) {
          logger().info("The service does not know request %s: back to the normal start",
                        request_id_.c_str());
        } else {
          logger().info("The service does not know request %s", request_id_.c_str());
          env_.model->show_error(app::session_queue_frontend_t::op_accept, reply.result);
        }
      } else {
        logger().info("Accepting request %s failed: %s", request_id_.c_str(),
                      app::result_name(reply.result));
        env_.model->show_error(app::session_queue_frontend_t::op_accept, reply.result);
        error_ = true;
        on_update();
      }
      break;
    case op_permit:
      // Success leaves the window as it is. A failure sets error_, after which deny() ends with
      // status 1 without sending a rejection.
      if (reply.result == app::sq_success) {
        logger().info("The supporter of request %s may connect", request_id_.c_str());
      } else {
        env_.model->show_error(app::session_queue_frontend_t::op_permit, reply.result);
        logger().error("Permitting the supporter failed with %u", reply.result);
        error_ = true;
        on_update();
      }
      break;
    case op_reject:
      // The rejection after an abuse report keeps the window.
      if (!reported_) finish(reply.result == app::sq_success ? 0 : 1);
      break;
    case op_report_abuse:
      // Set before the rejection goes out, so that an answer to it finds the flag and leaves the
      // window open.
      reported_ = true;
      env_.model->reject(request_id_, reject_reason, nullptr);
      on_update();
      break;
    default:
      break;
  }
}

}  // namespace ui
