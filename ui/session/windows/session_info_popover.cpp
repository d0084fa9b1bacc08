#include "ui/session/windows/session_info_popover.h"

#include <QPointer>
#include <QVBoxLayout>

#include "session/out/session_actions.h"

namespace ui {

// The peer's answer comes on the session's thread; the popover reads it on
// its own.
class session_info_popover_t::answers_t final : public app::i_system_information_listener_t {
 public:
  explicit answers_t(session_info_popover_t* owner) : owner_(owner) {}
  void on_system_information(std::uint32_t first, std::uint32_t second) override {
    QPointer<session_info_popover_t> owner = owner_;
    QMetaObject::invokeMethod(
        owner_.data(),
        [owner, first, second] {
          if (owner) owner->system_->setText(QStringLiteral("%1 / %2").arg(first).arg(second));
        },
        Qt::QueuedConnection);
  }

 private:
  QPointer<session_info_popover_t> owner_;
};

QString elapsed_text(std::uint64_t duration_us) {
  const long long seconds = static_cast<long long>(duration_us / 1'000'000);
  return QString::asprintf("%02lli:%02lli:%02lli", seconds / 3600, (seconds / 60) % 60,
                           seconds % 60);
}

session_info_popover_t::session_info_popover_t(QWidget* parent)
    : QFrame(parent, Qt::Popup), answers_(std::make_unique<answers_t>(this)) {
  // A press outside closes it and goes no further: the information
  // button's press that closes it does not open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  setFrameShape(QFrame::StyledPanel);
  peer_ = new QLabel(this);
  time_ = new QLabel(this);
  system_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(peer_);
  layout->addWidget(time_);
  layout->addWidget(system_);
}

session_info_popover_t::~session_info_popover_t() = default;

void session_info_popover_t::set_controller(app::frontend_controller_t* controller) {
  controller_ = controller;
  if (controller == nullptr) hide();
}

bool session_info_popover_t::toggle(QWidget* anchor) {
  if (isVisible()) {
    hide();
    return false;
  }
  if (controller_ != nullptr) {
    const app::user_identity_t peer = controller_->remote_identity();
    // "-" stands for no name.
    const auto named = [](const base::string_t& text) {
      const QString name = QString::fromUtf8(text.c_str());
      return name == QLatin1String("-") ? QString() : name;
    };
    QString name = named(controller_->peer_display_name());
    if (name.isEmpty()) name = named(peer.alias);
    if (name.isEmpty() && peer.client_id != 0) name = QString::number(peer.client_id);
    peer_->setText(name.isEmpty() ? QStringLiteral("-") : name);
    time_->setText(elapsed_text(controller_->session_time_us()));
  } else {
    peer_->setText(QStringLiteral("-"));
    time_->setText(elapsed_text(0));
  }
  adjustSize();
  if (anchor != nullptr) move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  show();
  app::session_actions_t* actions = controller_ ? controller_->session_actions() : nullptr;
  if (actions != nullptr && actions->request_system_information(answers_.get())) ++requests_;
  return true;
}

}  // namespace ui
