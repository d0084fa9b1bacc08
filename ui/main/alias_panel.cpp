/*
 * Runs the dialog in which a user claims an alias for the machine. Typed text is checked locally
 * first, then the service is asked whether the alias is free, and its answer switches the register
 * button. Service callbacks and setting changes go through a listener that posts them to the main
 * queue, where they reach the panel through a weak reference. A change of relay state or stored
 * alias can lock the form at any time before a claim succeeds. After a success the registered flag
 * makes later answers and state changes leave the form alone.
 */
#include "ui/main/alias_panel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <utility>

#include "account/alias.h"
#include "app/client/service_client.h"
#include "app/client/service_listeners.h"
#include "base/logging/logger.h"
#include "base/net/host_info.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_item.h"
#include "config/store/derived_settings.h"
#include "platform/main_queue.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

const QColor k_error_colour(255, 128, 128);
const QColor k_success_colour(88, 194, 104);

bool ends_with_suffix(const QString& text) {
  return text.endsWith(QString::fromLatin1(account::alias_suffix));
}

// The entry as the answers name it: "@tq" added when it holds no "@".
base::string_t answered_alias(const QString& entry) {
  QString text = entry;
  // "ann" becomes "ann@tq", while text that already has a namespace stays as typed. The result
  // must equal the address in an answer exactly, or peer_answer drops that answer.
  if (!text.contains(QLatin1Char('@'))) text += QString::fromLatin1(account::alias_suffix);
  return base::string_t(text.toUtf8().constData());
}

}  // namespace

// What posted work reaches: gone with the panel, so a late answer does
// nothing.
struct alias_panel_t::shared_t {
  // The panel owns the shared_t and the listener has only a weak reference, so a successful lock
  // means the panel still exists. This relies on the queue running its work on the thread that
  // destroys the panel.
  alias_panel_t* panel;
};

// Turns callbacks into work for the main queue. It touches no widget itself, so the callbacks may
// arrive on another thread.
class alias_panel_t::listener_t : public app::i_peer_listener_t {
 public:
  listener_t(std::weak_ptr<shared_t> shared, platform::main_queue_t& queue,
             config::config_provider_t* provider)
      : shared_(std::move(shared)),
        queue_(queue),
        logger_("alias_panel"),
        alias_(provider, config::config_location_system, "tq.tqnet.alias",
               base::ret_method_t<void>([this] { queue_update(); })),
        relay_state_(provider, config::config_location_system, "tq.tqnet.relay.state",
                     base::ret_method_t<void>([this] { queue_update(); })) {}

  void on_peer(const result_t& result, const tqnet::peer_info_t& peer,
               const tqnet::net_address_t& address) override {
    const bool success = result_is_success(result);
    // The arguments are references that need not outlive the call, so the values the posted work
    // needs are copied out here.
    const std::uint32_t id = peer.client_id;
    const base::string_t text = address.to_string();
    queue_.post([weak = shared_, success, id, text] {
      if (const auto shared = weak.lock()) shared->panel->peer_answer(success, id, text);
    });
  }
  void on_alias(const result_t& result, const base::string_t& alias) override {
    const bool success = result_is_success(result);
    if (success) {
      // Set before the result is posted. An answer or state update already waiting in the queue
      // then sees the flag and cannot overwrite the success message or enable the form again.
      registered.store(true);
      logger_.info("The alias %s is claimed", alias.c_str());
    } else {
      logger_.warning("The alias claim was refused: %s", result_to_string(result).c_str());
    }
    const QString text = QString::fromUtf8(alias.c_str());
    queue_.post([weak = shared_, success, text] {
      if (const auto shared = weak.lock()) shared->panel->claimed(success, text);
    });
  }

  std::atomic<bool> registered{false};

 private:
  void queue_update() {
    queue_.post([weak = shared_] {
      if (const auto shared = weak.lock()) shared->panel->update_state();
    });
  }

  // This and the queue are declared before the two config items, so they are ready when a change
  // callback runs and are destroyed after the items that use them.
  std::weak_ptr<shared_t> shared_;
  platform::main_queue_t& queue_;
  base::logger_t logger_;
  // Both items serve only as change notifications. Their values are not read here; update_state
  // fetches the current ones itself.
  config::config_item_t<base::string_t> alias_;
  config::config_item_t<std::uint32_t> relay_state_;
};

alias_panel_t::alias_panel_t(env_t env, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), shared_(std::make_shared<shared_t>(shared_t{this})) {
  setObjectName("aliasPanel");
  setModal(true);
  app::i_ui_texts_t& texts = *env_.texts;
  setWindowTitle(ui_text(texts, "tq.alias.title"));
  listener_ = std::make_unique<listener_t>(shared_, *env_.queue, env_.provider);

  // The widgets below are created without a parent; adding them to this layout hands them to the
  // dialog, which then deletes them.
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(ui_text(texts, "tq.alias.title"));
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title_->setFont(bold);
  info_ = new QLabel(format_ui_text(texts, "tq.inst.alias.description3",
                                    {ui_text(texts, "tq.connect.share.myid")}));
  info_->setWordWrap(true);
  entry_ = new QLineEdit;
  entry_->setObjectName("aliasEntry");
  hint_ = new QLabel(ui_text(texts, "tq.alias.hint"));
  hint_->setWordWrap(true);
  result_ = new QLabel;
  result_->setObjectName("aliasResult");
  result_->setWordWrap(true);
  result_->hide();
  auto* link = new link_label_t(ui_text(texts, "tq.connect.webhelp"));
  link->set_appearance(link_label_t::underlined);
  const QUrl page = ui_link(texts, "tq.alias.backup_alias.href");
  link->set_link(page);
  if (env_.open_url) link->set_click_handler([this, page] { env_.open_url(page); });
  link_ = link;
  claimed_hint_ = new QLabel(ui_text(texts, "tq.alias.claimed_hint"));
  claimed_hint_->setObjectName("aliasClaimedHint");
  claimed_hint_->setWordWrap(true);
  claimed_hint_->hide();
  register_ = new QPushButton(ui_text(texts, "tq.alias.claim_alias"));
  register_->setObjectName("aliasRegister");
  // Makes Return in the entry act as a click on this button, as long as the button is enabled.
  register_->setDefault(true);
  cancel_ = new QPushButton(ui_text(texts, "tq.about.close"));
  cancel_->setObjectName("aliasCancel");
  layout->addWidget(title_);
  layout->addWidget(info_);
  layout->addWidget(entry_);
  layout->addWidget(hint_);
  layout->addWidget(result_);
  layout->addWidget(claimed_hint_);
  layout->addWidget(link_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(register_);
  layout->addLayout(buttons);

  // textEdited fires for typing but not for setText, so the proposal set below needs its own
  // validate_entry call.
  connect(entry_, &QLineEdit::textEdited, this, [this] { validate_entry(); });
  connect(register_, &QPushButton::clicked, this, [this] { claim(entry_->text()); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  // Registered before the proposal is validated, so that the answer to that first lookup is heard.
  if (env_.service != nullptr) env_.service->add_peer_info_listener(listener_.get());

  // The proposal: the host name's alias without its namespace.
  QString proposal = QString::fromUtf8(
      (env_.host_alias ? env_.host_alias() : base::make_host_alias("", "")).c_str());
  // "desk@tq" is shortened to "desk". With no "@", or one in first place, the text stays whole, so
  // the cut never leaves an empty entry.
  if (const qsizetype at = proposal.indexOf(QLatin1Char('@')); at > 0) proposal.truncate(at);
  entry_->setText(proposal);
  validate_entry();
  // Comes after validate_entry so that the offline or already registered message has the last word
  // over a validation error.
  update_state();
}

// The listener leaves the service before it is freed, so the service keeps no dangling pointer.
// Resetting shared_ turns calls still in the queue into no-ops.
alias_panel_t::~alias_panel_t() {
  if (env_.service != nullptr) env_.service->remove_peer_info_listener(listener_.get());
  shared_.reset();
  listener_.reset();
}

// True only after a claim made through this panel succeeded. An alias stored earlier does not
// count; update_state deals with that one.
bool alias_panel_t::registered() const { return listener_->registered.load(); }

base::string_t alias_panel_t::full_alias(const QString& entry) {
  QString text = entry;
  // Looks for the whole suffix, so "ann" gives "ann@tq" and "ann@tq" is not given a second one.
  if (!ends_with_suffix(text)) text += QString::fromLatin1(account::alias_suffix);
  return base::string_t(text.toUtf8().constData());
}

void alias_panel_t::show_result(const QString& text, bool error) {
  result_->setVisible(true);
  QPalette palette = result_->palette();
  palette.setColor(QPalette::WindowText, error ? k_error_colour : k_success_colour);
  result_->setPalette(palette);
  result_->setText(text);
}

// Handles the local half of the check. Invalid text shows its error at once and turns the button
// off; valid text only starts a lookup, and peer_answer later sets the button from the result.
void alias_panel_t::validate_entry() {
  const QString text = entry_->text();
  if (text.isEmpty()) {
    result_->hide();
    return;
  }
  const base::string_t raw(text.toUtf8().constData());
  const std::uint32_t check = account::validate_alias(raw);
  if (check != account::alias_valid) {
    show_result(QString::fromUtf8(account::alias_error_text(check, *env_.texts).c_str()), true);
    register_->setEnabled(false);
    return;
  }
  if (env_.service != nullptr) env_.service->validate_alias(full_alias(text));
}

// Can only lock the form, never unlock it. It runs at the end of construction and again on the
// main queue whenever the stored alias or the relay state changes.
void alias_panel_t::update_state() {
  if (registered()) return;
  const std::uint32_t state = env_.relay_state ? env_.relay_state() : 0;
  if (state != relay_online) {
    show_result(ui_text(*env_.texts, "tq.alias.offline"), true);
    register_->setEnabled(false);
    entry_->setEnabled(false);
    return;
  }
  // Online with an alias claimed before: this machine has one already.
  if (!entry_->text().isEmpty() && app::has_full_alias(env_.provider)) {
    base::string_t stored;
    env_.provider->get("tq.tqnet.alias", stored);
    // Names the stored alias, which may differ from the one in the entry.
    show_result(format_ui_text(*env_.texts, "tq.alias.already_registered",
                               {QString::fromUtf8(stored.c_str())}),
                true);
    register_->setEnabled(false);
    entry_->setEnabled(false);
  }
}

void alias_panel_t::claim(const QString& entry) {
  if (registered() || env_.service == nullptr) return;
  // Checked again because the text passed in need not be what validate_entry last accepted.
  if (account::validate_alias(base::string_t(entry.toUtf8().constData())) != account::alias_valid)
    return;
  // If the service does not take the request no answer will follow, so the controls keep their
  // state. Otherwise all three stay off until claimed() turns them on again.
  if (!env_.service->claim_alias(full_alias(entry))) return;
  entry_->setEnabled(false);
  register_->setEnabled(false);
  cancel_->setEnabled(false);
}

void alias_panel_t::peer_answer(bool success, std::uint32_t client_id,
                                const base::string_t& address) {
  if (registered()) return;
  // Drops answers to earlier text. If "ann" was looked up and the entry now reads "anna", the
  // answer for "ann@tq" does not match "anna@tq" and must not decide the button.
  if (entry_->text().isEmpty() || answered_alias(entry_->text()) != address) return;
  // A lookup that fails, or finds client id 0, means no peer holds the alias. Success with id 5,
  // say, means it is taken.
  const bool free = !success || client_id == 0;
  show_result(ui_text(*env_.texts, free ? "tq.alias.free" : "tq.alias.taken"), !free);
  register_->setEnabled(free);
  // A later answer is what enables the entry again after an offline spell.
  entry_->setEnabled(true);
}

void alias_panel_t::claimed(bool success, const QString& alias) {
  if (success) {
    claimed_hint_->show();
    show_result(format_ui_text(*env_.texts, "tq.alias.registered", {alias}), false);
    register_->setEnabled(false);
    entry_->setEnabled(false);
    // claim() turned this button off, so both outcomes have to turn it on again.
    cancel_->setEnabled(true);
    // Called last, when the form already shows its final state. The callback is optional.
    if (on_registered) on_registered(alias);
    return;
  }
  // After a refusal the message names the typed text, and the form opens again so another alias
  // can be tried.
  show_result(format_ui_text(*env_.texts, "tq.alias.already_registered", {entry_->text()}), true);
  register_->setEnabled(true);
  entry_->setEnabled(true);
  cancel_->setEnabled(true);
}

void alias_panel_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  base::logger_t("alias_panel").info("The alias sheet shows");
  // Tied to the show event and not to construction, so showing the same panel again reports again.
  if (env_.report_usage) env_.report_usage("claim_alias_panel");
}

}  // namespace ui
