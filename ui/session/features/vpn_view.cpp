#include "ui/session/features/vpn_view.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

const char* vpn_error_key(std::int32_t code) {
  static constexpr const char* keys[] = {"tq.vpn.error.no_ip_found",
                                         "tq.vpn.error.tun_device",
                                         "tq.vpn.error.not_supported_tun_local",
                                         "tq.vpn.error.not_supported_client",
                                         "tq.vpn.error.remote_error",
                                         "tq.vpn.error.ip_rejected",
                                         "tq.vpn.error.preparation_failed_local",
                                         "tq.vpn.error.already_in_use"};
  return code >= 1 && code <= 8 ? keys[code - 1] : nullptr;
}

namespace {

QString address_text(const base::ip_address_t& address) {
  return QString::fromUtf8(address.to_string().c_str());
}

QString bytes_text(std::uint64_t bytes) {
  return QLocale::c().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeIecFormat);
}

}  // namespace

vpn_settings_view_t::vpn_settings_view_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent),
      auto_(new QCheckBox(ui_text(texts, "tq.cfg.vpn.auto_start"), this)),
      pages_(new QStackedWidget(this)),
      start_(new QLineEdit),
      auto_mask_(new QLineEdit),
      client_(new QLineEdit),
      server_(new QLineEdit),
      manual_mask_(new QLineEdit) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(auto_);
  auto* zero = new QWidget;
  auto* zero_form = new QFormLayout(zero);
  zero_form->addRow(ui_text(texts, "tq.cfg.vpn.start_ip"), start_);
  zero_form->addRow(ui_text(texts, "tq.cfg.vpn.default_subnet"), auto_mask_);
  auto* custom = new QWidget;
  auto* custom_form = new QFormLayout(custom);
  custom_form->addRow(ui_text(texts, "tq.vpn.client_ip"), client_);
  custom_form->addRow(ui_text(texts, "tq.vpn.server_ip"), server_);
  custom_form->addRow(ui_text(texts, "tq.cfg.vpn.default_subnet"), manual_mask_);
  pages_->addWidget(zero);
  pages_->addWidget(custom);
  layout->addWidget(pages_);
  pages_->hide();
  connect(auto_, &QCheckBox::clicked, this, [this](bool on) {
    if (session_ == nullptr) return;
    session_->set_vpn_auto_config(on);
    redraw();
  });
  for (QLineEdit* field : {start_, auto_mask_, client_, server_, manual_mask_}) {
    connect(field, &QLineEdit::editingFinished, this, [this, field] { address_entered(field); });
  }
}

int vpn_settings_view_t::page() const { return pages_->isHidden() ? -1 : pages_->currentIndex(); }

void vpn_settings_view_t::redraw() {
  pages_->hide();
  if (session_ == nullptr) return;
  const bool automatic = session_->vpn_auto_config();
  pages_->setCurrentIndex(automatic ? 0 : 1);
  pages_->show();
  auto_->setChecked(automatic);
  const QString mask = address_text(session_->vpn_default_netmask());
  start_->setText(address_text(session_->vpn_start_ip()));
  auto_mask_->setText(mask);
  client_->setText(address_text(session_->vpn_client_ip()));
  server_->setText(address_text(session_->vpn_server_ip()));
  manual_mask_->setText(mask);
}

void vpn_settings_view_t::address_entered(QLineEdit* field) {
  if (session_ == nullptr) return;
  base::ip_address_t address;
  if (!address.parse(base::string_t(field->text().toUtf8().constData()))) {
    redraw();
    return;
  }
  if (field == start_) {
    session_->set_vpn_start_ip(address);
  } else if (field == auto_mask_ || field == manual_mask_) {
    session_->set_vpn_default_netmask(address);
  } else if (field == client_) {
    session_->set_vpn_client_ip(address);
  } else if (field == server_) {
    session_->set_vpn_server_ip(address);
  }
}

vpn_view_t::vpn_view_t(app::i_ui_texts_t& texts, platform::main_queue_t& queue, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      queue_(queue),
      self_(std::make_shared<vpn_view_t*>(this)),
      status_(new QLabel(this)),
      info_(new QWidget(this)),
      local_value_(new QLabel),
      remote_value_(new QLabel),
      sent_value_(new QLabel),
      received_value_(new QLabel),
      button_(new QPushButton(this)),
      settings_(new vpn_settings_view_t(texts, this)) {
  setObjectName("vpn_view");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  auto* title = new QLabel(ui_text(texts, "tq.vpn.title"), this);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title);
  layout->addWidget(status_);
  auto* form = new QFormLayout(info_);
  form->addRow(ui_text(texts, "tq.vpn.client_ip"), local_value_);
  form->addRow(ui_text(texts, "tq.vpn.server_ip"), remote_value_);
  form->addRow(ui_text(texts, "tq.vpn.rcvd"), received_value_);
  form->addRow(ui_text(texts, "tq.vpn.sent"), sent_value_);
  layout->addWidget(info_);
  layout->addWidget(settings_);
  layout->addWidget(button_, 0, Qt::AlignLeft);
  layout->addStretch(1);
  connect(button_, &QPushButton::clicked, this, [this] { toggle(); });
  button_->installEventFilter(this);
  redraw();
}

void vpn_view_t::set_session(i_vpn_session_t* session) {
  session_ = session;
  settings_->set_session(session);
  settings_->redraw();
}

void vpn_view_t::set_state(std::int32_t state, std::int32_t error, bool local) {
  queue_.post([weak = std::weak_ptr<vpn_view_t*>(self_), state, error, local] {
    if (auto self = weak.lock()) {
      vpn_view_t& view = **self;
      view.state_ = state;
      view.error_ = error;
      view.local_ = local;
      view.redraw();
    }
  });
}

void vpn_view_t::add_bytes(std::uint64_t sent, std::uint64_t received) {
  queue_.post([weak = std::weak_ptr<vpn_view_t*>(self_), sent, received] {
    if (auto self = weak.lock()) {
      vpn_view_t& view = **self;
      view.sent_ += sent;
      view.received_ += received;
      view.redraw();
    }
  });
}

void vpn_view_t::set_addresses(const base::ip_address_t& local, const base::ip_address_t& remote) {
  queue_.post([weak = std::weak_ptr<vpn_view_t*>(self_), local, remote] {
    if (auto self = weak.lock()) {
      vpn_view_t& view = **self;
      view.local_address_ = local;
      view.remote_address_ = remote;
      view.redraw();
    }
  });
}

void vpn_view_t::toggle() {
  if (session_ == nullptr) return;
  if (state_ == connected) {
    session_->stop_vpn();
  } else {
    session_->start_vpn();
  }
}

void vpn_view_t::redraw() {
  const char* error_key = vpn_error_key(error_);
  const QString error_text = error_key != nullptr ? ui_text(texts_, error_key) : QString();
  QString text = error_text;
  QColor colour = palette().color(QPalette::WindowText);
  const char* button_key = "tq.vpn.start";
  bool enabled = true;
  bool show_info = true;
  switch (state_) {
    case off:
      text = ui_text(texts_, "tq.vpn.state.offline");
      colour = palette().color(QPalette::PlaceholderText);
      show_info = false;
      break;
    case connecting:
      text = ui_text(texts_, "tq.vpn.state.connecting");
      enabled = false;
      break;
    case connected:
      text = ui_text(texts_, "tq.vpn.state.connected");
      colour = QColor(40, 160, 60);
      button_key = "tq.vpn.stop";
      break;
    case failed:
      colour = QColor(220, 40, 40);
      show_info = false;
      break;
    default:
      button_key = nullptr;
      break;
  }
  status_->setText(text);
  QPalette p = status_->palette();
  p.setColor(QPalette::WindowText, colour);
  status_->setPalette(p);
  button_->setText(button_key != nullptr ? ui_text(texts_, button_key) : QString());
  button_->setEnabled(enabled);
  sent_value_->setText(bytes_text(sent_));
  received_value_->setText(bytes_text(received_));
  local_value_->setText(address_text(local_address_));
  remote_value_->setText(address_text(remote_address_));
  info_->setVisible(show_info);
  settings_->setVisible(!show_info);
  if (!show_info) settings_->redraw();
  log_shown();
}

void vpn_view_t::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The button's place is known once the layout has settled.
  QTimer::singleShot(0, this, [this] { log_shown(); });
}

bool vpn_view_t::eventFilter(QObject* watched, QEvent* event) {
  if (watched == button_ && event->type() == QEvent::Paint) log_shown();
  return QWidget::eventFilter(watched, event);
}

void vpn_view_t::log_shown() {
  if (!isVisible()) return;
  const QPoint centre = button_->mapToGlobal(button_->rect().center());
  const QString line = QStringLiteral("%1; local %2; remote %3; sent %4; received %5; button=%6,%7")
                           .arg(status_->text(), local_value_->text(), remote_value_->text())
                           .arg(sent_)
                           .arg(received_)
                           .arg(centre.x())
                           .arg(centre.y());
  if (line == logged_) return;
  logged_ = line;
  logger_.info("The VPN view shows: %s", line.toUtf8().constData());
}

}  // namespace ui
