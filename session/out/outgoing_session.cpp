/*
 * Runs one session from the connect request to its last dialog. Packet handlers on the service
 * link and the session channel store what they learn and tell the user interface; on acceptance,
 * or at once for a playback, start_session() makes the screen, the input and settings parts, the
 * clipboard channel and the sound, and close_step() takes them down again. The state goes from
 * connecting or accepted to running, closing and ended. Plain facts are guarded by lock_, the
 * parts, clipboard channel and audio gate by parts_lock_, and changes of the screen pointer by
 * component_lock_. Where both are held, lock_ is taken inside parts_lock_. With a control loop
 * configured, the start after acceptance and the closing are posted to it.
 */
#include "session/out/outgoing_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "app/ipc/descriptor_handover.h"
#include "base/error/exception.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/config_item.h"
#include "config/store/text_layer.h"
#include "session/out/bandwidth_limit.h"
#include "session/out/input_forwarder.h"
#include "session/out/peer_settings.h"
#include "session/out/pointer_capture.h"
#include "session/out/recording_start.h"
#include "session/out/session_actions.h"
#include "session/out/session_settings.h"
#include "session/out/thumbnail_request.h"

namespace app {
namespace {

// Queue numbers given to send(): requests and answers to the service go on the first, options and
// the thumbnail request on the second, and the third serves chat sent while there are no parts to
// send it.
constexpr std::uint8_t service_queue = 3;
constexpr std::uint8_t option_queue = 0;
constexpr std::uint8_t chat_queue = 5;
// The service takes a recording's descriptor within this.
constexpr int recording_handover_ms = 5000;

// Masks, tested directly against config_.feature_flags. The capability constants further down are
// bit positions instead and go through has_bit(), so the two kinds must not be mixed.
constexpr std::uint32_t feature_screen = 1u << 0;
constexpr std::uint32_t feature_file_manager = 1u << 1;
constexpr std::uint32_t feature_clipboard = 1u << 2;
constexpr std::uint32_t feature_audio = 1u << 4;
constexpr std::uint32_t feature_vpn = 1u << 7;

// Sets or clears one bit and leaves the others of the mode alone, so that text and file
// synchronisation can be changed one after the other on the value read from the clipboard.
clipboard_sync_mode_t with_bit(clipboard_sync_mode_t mode, clipboard_sync_mode_t bit, bool on) {
  return on ? (mode | bit) : (mode & ~bit);
}

// Bit positions, not masks: 14 tests the bit of value 0x4000 in the peer's capability word.
constexpr std::uint32_t capability_remote_restart = 14;
constexpr std::uint32_t capability_volatile_token = 15;

// Codes of the session-end category. The first two are compared only after the result's category
// has been checked, since the same number may mean something else in another category; the third
// is used to build a result when the peer reports its restart.
constexpr std::uint32_t desk_rt_rejected = 6;
constexpr std::uint32_t desk_rt_switched_sides = 9;
constexpr std::uint32_t desk_rt_restarting = 13;

// The position has to be below 64, as a shift by the full width of the word is undefined.
bool has_bit(std::uint64_t bits, std::uint32_t bit) { return ((bits >> bit) & 1u) != 0; }

result_t success() { return result_t::from_result_code(result_success); }

}  // namespace

namespace {

// Texts without a translation: every key as it is.
class key_texts_t final : public i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override { return key; }
  base::url_t link(const char*) override { return base::url_t(); }
  // The interface hands out a reference, so the text has to live in a member; a temporary would be
  // gone when the caller reads it.
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_ = "en";
};

// The chat's texts go out as the session's chat messages.
class chat_sender_t final : public i_chat_sender_t {
 public:
  // The link is borrowed. make_chat() passes the session itself, which also owns this sender, so
  // the pointer lives as long as the sender does.
  explicit chat_sender_t(i_chat_link_t* link) : link_(link) {}
  void send(const base::string_t& text) override { link_->send_chat_message(text); }

 private:
  i_chat_link_t* link_;
};

}  // namespace

// Stand-by settings for a session configured without a provider: one layer with the built-in
// defaults, with no user or system layer added. settings_provider() makes it on first need.
struct outgoing_session_t::own_settings_t {
  own_settings_t() {
    config::config_batch_t batch(provider);
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(defaults.resource()));
  }
  // Declared before the provider, so it is built before the constructor body makes a layer from
  // its resource and is destroyed after the provider that holds that layer.
  config::builtin_text_t defaults = config::config_builtin_defaults();
  config::config_provider_t provider;
};

// Settings followed while the session lives. Each item calls straight back into the session, so
// the destructor drops this object before anything the callbacks reach. It exists only when the
// configuration brings a provider; the stand-by defaults are not watched.
struct outgoing_session_t::watched_t {
  explicit watched_t(outgoing_session_t& s)
      : cursor_option(s.config_.settings, config::config_location_user,
                      setting_keys::cursor_option.global_key,
                      config::config_callback_t(&s, &outgoing_session_t::on_cursor_option_changed)),
        move_size_helper(
            s.config_.settings, config::config_location_user,
            setting_keys::move_size_helper.global_key,
            config::config_callback_t(&s, &outgoing_session_t::on_move_size_helper_changed)),
        show_keyboard(s.config_.settings, 0, setting_keys::show_keyboard.global_key,
                      config::config_callback_t(&s, &outgoing_session_t::on_show_keyboard_changed)),
        suppress_keys(s.config_.settings, config::config_location_user,
                      setting_keys::suppress_keys.global_key,
                      config::config_callback_t(&s, &outgoing_session_t::on_suppress_keys_changed)),
        lock_account(s.config_.settings, config::config_location_system,
                     setting_keys::lock_remote_account.global_key,
                     config::config_callback_t(&s, &outgoing_session_t::on_lock_account_changed)),
        monitor_switch{
            {{s.config_.settings, config::config_location_user, monitor_switch_timeout_keys[0],
              config::config_callback_t(&s, &outgoing_session_t::on_monitor_switch_changed)},
             {s.config_.settings, config::config_location_user, monitor_switch_timeout_keys[1],
              config::config_callback_t(&s, &outgoing_session_t::on_monitor_switch_changed)},
             {s.config_.settings, config::config_location_user, monitor_switch_timeout_keys[2],
              config::config_callback_t(&s, &outgoing_session_t::on_monitor_switch_changed)}}} {}

  config::config_item_t<std::uint32_t> cursor_option;
  config::config_item_t<bool> move_size_helper;
  config::config_item_t<bool> show_keyboard;
  config::config_item_t<bool> suppress_keys;
  config::config_item_t<std::uint32_t> lock_account;
  // Any change of the three gives the remote image all three.
  std::array<config::config_item_t<std::uint64_t>, 3> monitor_switch;
  // Each lock state is reported once.
  std::array<bool, 2> lock_reported{false, false};
};

// The objects that work on a running session. Each is given the ones built before it, and the
// whole set is replaced by build_parts() and dropped by release_parts(), both under parts_lock_.
// The view starts without image and panel; build_parts() fills them in after construction.
struct outgoing_session_t::parts_t {
  parts_t(outgoing_session_t& session, config::config_provider_t* provider, std::uint32_t peer,
          std::function<std::int64_t()> clock)
      : sender(&session.channel_, session.service_link_, session.parts_facts_),
        settings(provider, peer, session.parts_facts_, session.permissions_, sender, view,
                 session.config_.usage, session.config_.clipboard,
                 [&session](bool open) { session.open_clipboard_channel(open); }),
        capture(session.parts_facts_, session.permissions_, sender, settings, view),
        forwarder(session.parts_facts_, session.permissions_, sender, settings, view, capture,
                  sequences, std::move(clock), session.layouts_),
        actions(provider, session.parts_facts_, session.permissions_, sender, settings, view,
                sequences, session.config_.usage) {}

  // The declaration order is the construction order and must stay: settings need the sender and
  // the view, capture needs the settings, and the forwarder needs the capture and the sequences.
  // Destruction runs the other way, so no part outlives one it was given.
  session_sender_t sender;
  session_view_t view;
  // One object shared by the forwarder and the actions, so both draw on the same sequences.
  input_sequences_t sequences;
  session_settings_t settings;
  pointer_capture_t capture;
  input_forwarder_t forwarder;
  session_actions_t actions;
};

// Cuts a trailing "/np" off the typed address and turns it into the no-prompt wish. "123/np" has
// length 6, the text from 3 on matches, and the address becomes "123". The length test comes first
// because n - 3 is unsigned and would wrap for shorter text. "/np" alone leaves an empty address.
typed_address_t split_typed_address(const base::string_t& typed) {
  typed_address_t out;
  out.address = typed;
  const std::uint32_t n = typed.length();
  if (n >= 3 && base::string_t::equals_text("/np", typed.substr(n - 3))) {
    out.address = typed.substr(0, n - 3);
    out.no_prompt = true;
  }
  return out;
}

// Takes what follows the last separator, counting both slash and backslash. For "/a/b.rec" the
// start moves to 1 and then to 3, which gives "b.rec"; a path without a separator is returned
// whole.
base::string_t recording_display_name(const base::string_t& path) {
  const char* text = path.c_str();
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i < path.length(); ++i) {
    if (text[i] == '/' || text[i] == '\\') start = i + 1;
  }
  return path.substr(start);
}

namespace {

// Called while the arguments of the delegated constructor are evaluated, so the link exists before
// any member that is built on it. The flag tells the link whether the session is an accepted one.
std::unique_ptr<session_service_link_t> open_service_link(const outgoing_session_config_t& config,
                                                          const service_address_t& address) {
  return std::make_unique<session_service_link_t>(
      address, config.kind == outgoing_session_config_t::kind_accept);
}

}  // namespace

// Uses a link that belongs to the caller. It has to outlive the session, whose destructor still
// removes its handlers from it.
outgoing_session_t::outgoing_session_t(const outgoing_session_config_t& config,
                                       i_packet_link_t* service_link, i_session_ui_t* ui,
                                       session_screen_factory_t make_screen)
    : outgoing_session_t(config, nullptr, service_link, ui, std::move(make_screen)) {}

// Opens a link of the session's own. start() starts it and the destructor stops it, neither of
// which happens to a borrowed link.
outgoing_session_t::outgoing_session_t(const outgoing_session_config_t& config,
                                       const service_address_t& address, i_session_ui_t* ui,
                                       session_screen_factory_t make_screen)
    : outgoing_session_t(config, open_service_link(config, address), nullptr, ui,
                         std::move(make_screen)) {}

// Both public constructors end here, with either an own link or a borrowed one. service_link_ is
// read from the member own_link_, since the parameter has been moved from by then. The class must
// therefore declare own_link_ before service_link_, and service_link_ before auth_ and channel_,
// which are built with it.
outgoing_session_t::outgoing_session_t(const outgoing_session_config_t& config,
                                       std::unique_ptr<session_service_link_t> own_link,
                                       i_packet_link_t* service_link, i_session_ui_t* ui,
                                       session_screen_factory_t make_screen)
    : logger_("session.out"),
      config_(config),
      own_link_(std::move(own_link)),
      service_link_(own_link_ ? own_link_->link() : service_link),
      ui_(ui),
      make_screen_(std::move(make_screen)),
      stored_tokens_(config.token_directory, "tq.tqnet.auth_tokens"),
      volatile_tokens_(config.token_directory, "tq.tqnet.connect_volatile_tokens"),
      auth_(service_link_, ui, &stored_tokens_, &volatile_tokens_),
      channel_(service_link_, default_channel, false) {
  // Refusing a null link or user interface here is what lets the rest of the class use both
  // without a check.
  if (service_link_ == nullptr || ui_ == nullptr) {
    throw base::construct_exception_t("Service connection failed.");
  }
  if (config_.kind == outgoing_session_config_t::kind_open) {
    typed_address_t typed = split_typed_address(config_.typed_address);
    no_prompt_ = typed.no_prompt;
    peer_address_ = tqnet::net_address_t::from_text(typed.address);
    // Until the peer is described the typed address serves as its name, so the panel title has
    // something to show and reconnect() has an address to pass on.
    remote_user_.alias = peer_address_.to_string();
  } else {
    // Accepted sessions and playbacks do not take the caller's flags. 0x7d has bits 0, 2, 3, 4, 5
    // and 6 set, so of the features named above screen, clipboard and audio are on, while file
    // manager (bit 1) and VPN (bit 7) are off.
    config_.feature_flags = 0x7d;
  }
  if (config_.kind == outgoing_session_config_t::kind_playback) {
    remote_user_.display_name = recording_display_name(config_.recording_path);
    logger_.info("playback of %s", config_.recording_path.c_str());
  }
  // Both values let start() and start_session() run; they differ in the logged word and in what
  // the interface is told.
  facts_.state = config_.kind == outgoing_session_config_t::kind_accept ? state_t::state_accepted
                                                                        : state_t::state_connecting;
  facts_.playback = is_playback();
  facts_.accepted = accepted();
  facts_.feature_flags = config_.feature_flags;
  if (config_.credential.is_valid()) auth_.set_credential(config_.credential);
  if (config_.has_password) auth_.set_password(config_.password);
  // The authentication object has been given both secrets by now, so the session's copy of the
  // configuration stops carrying them. Code after this point must not expect them in config_.
  config_.password = {};
  config_.credential = {};
  auth_.set_two_factor_enabled(config_.two_factor_enabled);
  // Without playback the audio permission starts out disabled, and on_permission() later drops the
  // peer's audio notices in the same mode, so it stays that way.
  if (config_.audio_playback_mode == 0 && config_.kind != outgoing_session_config_t::kind_accept) {
    permission_state_t audio(permission_disabled);
    permissions_.set(permission_audio, audio);
  }
  // At this point the peer's number may still be unknown. on_peer_description() applies the
  // preferences again once it is known, because they can differ from peer to peer.
  apply_local_preferences();
  // Channel handlers go in at construction, while those of the service link wait for start(). The
  // destructor removes both sets.
  install_channel_handlers();
  if (config_.control_loop != nullptr) {
    control_ = std::make_unique<base::msg_loop_handle_t>(config_.control_loop, this);
    control_->start();
  }
  if (own_link_) own_link_->set_close_handler([this] { on_link_closed(); });
  base::event_dispatcher_t* dispatcher = config_.dispatcher;
  // The caller's dispatcher comes first and the own link's is the fallback. With neither there is
  // no sound and no ticker.
  if (dispatcher == nullptr && own_link_) dispatcher = own_link_->dispatcher();
  dispatcher_ = dispatcher;
  const std::int32_t audio_mode = static_cast<std::int32_t>(config_.audio_playback_mode);
  // For any other mode audio_ stays null, which start_audio() and stop_audio() take as nothing to
  // do. Since a dispatcher is required here, an existing audio_ also means that dispatcher_ is
  // set.
  if (dispatcher != nullptr && (audio_mode == 1 || audio_mode == 2)) {
    audio_ = std::make_unique<session_audio_t>(config_.audio_output, dispatcher,
                                               config_.audio_exclusive ? 1 : 0, audio_mode);
  }
  // The ticker is a component of the control thread the start runs on.
  if (dispatcher != nullptr && control_ && config_.control_loop == dispatcher->poster()) {
    ticker_ = std::make_unique<base::periodic_timer_t>(
        dispatcher, 1, base::ret_method_t<void>(this, &outgoing_session_t::on_second));
  }
  make_chat(dispatcher);
  if (config_.settings != nullptr) watched_ = std::make_unique<watched_t>(*this);
  if (config_.main_loop != nullptr && config_.on_main_thread) {
    main_ = std::make_unique<base::msg_loop_handle_t>(config_.main_loop, this);
    main_->start();
  }
}

// Moves a handler to the main thread. True means the call was posted and the caller has to return
// at once; false means it goes on where it is, which is also the answer when no main loop was
// configured. Callers pass a lambda that calls the same method again, and it must capture by value
// because it runs after the caller has returned.
bool outgoing_session_t::posted_to_main(const std::function<void()>& call) {
  // A posted call runs there, whatever the application's test says.
  if (!main_ || std::this_thread::get_id() == main_thread_.load() || config_.on_main_thread()) {
    return false;
  }
  // The posted call notes its thread before it calls the method again. The second pass then finds
  // its own thread in main_thread_ and gets false, so the work is done there and not posted in a
  // circle.
  main_->post(base::ret_method_t<void>([this, call] {
                main_thread_.store(std::this_thread::get_id());
                call();
              }),
              this);
  return true;
}

// The value is read before parts_lock_ is taken. While there are no parts the change is not
// applied here.
void outgoing_session_t::on_cursor_option_changed() {
  try {
    const std::uint32_t option = watched_->cursor_option.get();
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) parts_->settings.apply_cursor_option(option);
  } catch (const base::exception_t&) {
    // The item logged the text that does not convert.
  }
}

void outgoing_session_t::on_move_size_helper_changed() {
  try {
    const bool on = watched_->move_size_helper.get();
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) parts_->settings.apply_move_size_helper(on);
  } catch (const base::exception_t&) {
  }
}

// Reads through the peer's store instead of the watched item, so that the session key counts
// beside the global key. The watched item serves only as the trigger.
void outgoing_session_t::on_show_keyboard_changed() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_) return;
  try {
    parts_->settings.set_show_keyboard(parts_->settings.store().read_bool(
        setting_keys::show_keyboard.global_key, setting_keys::show_keyboard.session_key));
  } catch (const base::exception_t&) {
    logger_.error("the show-keyboard setting does not convert");
  }
}

void outgoing_session_t::on_suppress_keys_changed() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  // The user interface may have no display panel, so the pointer is checked wherever it is used.
  if (!parts_ || parts_->view.panel == nullptr) return;
  peer_settings_t& store = parts_->settings.store();
  // A peer's own value stands.
  if (store.remembering() && store.has_stored_value(setting_keys::suppress_keys.session_key))
    return;
  try {
    parts_->view.panel->set_key_suppression(watched_->suppress_keys.get());
  } catch (const base::exception_t&) {
  }
}

// Brings a changed lock wish to the permission, the usage report, the peer and the listeners. The
// option goes out only if the peer allows the lock, but the wish is kept in the permission either
// way. Switching on, off and on again makes three passes but two usage reports, one for each
// state.
void outgoing_session_t::on_lock_account_changed() {
  std::uint32_t value = 0;
  try {
    value = watched_->lock_account.get();
  } catch (const base::exception_t&) {
    return;
  }
  const bool lock = value != 0;
  permissions_.set_enabled(permission_lock_desk, lock);
  logger_.info(lock ? "lock" : "not lock");
  if (config_.usage != nullptr && !watched_->lock_reported[lock ? 1 : 0]) {
    watched_->lock_reported[lock ? 1 : 0] = true;
    config_.usage->report(3, 1, "lock", lock ? "lock=1" : "lock=0", false);
  }
  if (permissions_.get(permission_lock_desk).is_allowed()) send_option(16, value);
  notify_permission(permission_lock_desk);
}

void outgoing_session_t::on_monitor_switch_changed() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (parts_) parts_->settings.apply_monitor_switch_timeouts();
}

void outgoing_session_t::on_second() { ui_->session_time(session_time_us()); }

// Gives a provider in every case, so callers need no null check. It belongs to the caller or to
// the session, and the pointer must not be kept beyond either.
config::config_provider_t* outgoing_session_t::settings_provider() {
  if (config_.settings != nullptr) return config_.settings;
  if (!own_settings_) own_settings_ = std::make_unique<own_settings_t>();
  return &own_settings_->provider;
}

// Builds the chat on the main loop, or on the control loop when there is no main loop. With
// neither there is no chat: chat_ stays null, and incoming texts are still collected by on_chat().
void outgoing_session_t::make_chat(base::event_dispatcher_t* dispatcher) {
  base::i_msg_loop_t* main_loop =
      config_.main_loop != nullptr ? config_.main_loop : config_.control_loop;
  if (main_loop == nullptr) return;
  std::function<bool()> on_main = config_.on_main_thread;
  // The dispatcher's own thread test may be used only when the chat runs on that dispatcher's
  // loop, hence the comparison with its poster.
  if (!on_main && config_.main_loop == nullptr && dispatcher != nullptr &&
      config_.control_loop == dispatcher->poster()) {
    on_main = [dispatcher] { return dispatcher->is_control_thread(); };
  }
  if (!on_main) {
    // The loop's thread is learnt from the first call posted there: every
    // later call runs behind it, so a posted call never posts itself again.
    auto loop_thread = std::make_shared<std::atomic<std::thread::id>>();
    // The lambda shares ownership of the atomic, so the post may run long after this function has
    // returned.
    main_loop->post(
        base::ret_method_t<void>([loop_thread] { loop_thread->store(std::this_thread::get_id()); }),
        loop_thread.get());
    // Until the posted call has run, the atomic holds the id that stands for no thread, so the
    // answer is false and calls are posted.
    on_main = [loop_thread] { return loop_thread->load() == std::this_thread::get_id(); };
  }
  i_ui_texts_t* texts = config_.texts;
  if (texts == nullptr) {
    own_texts_ = std::make_unique<key_texts_t>();
    texts = own_texts_.get();
  }
  chat_sender_ = std::make_unique<chat_sender_t>(this);
  chat_ = std::make_unique<chat_session_t>(texts, main_loop, std::move(on_main),
                                           settings_provider(), chat_sender_.get());
  chat_->set_session(this);
  chat_->attach();
}

// Cuts off everything that can call into the session before its members go: settings callbacks,
// posts to the main thread, the chat, the own link, control posts and finally the packet handlers.
// Only then are the components taken down. A new source of callbacks has to be stopped before the
// component teardown as well.
outgoing_session_t::~outgoing_session_t() {
  // The settings' callbacks and the main thread's posts go before anything
  // they reach.
  watched_.reset();
  if (main_) main_->stop();
  if (chat_) chat_->detach();
  if (own_link_) own_link_->stop();
  if (control_) control_->stop();
  // The link outlives the session: nothing of it may reach this object.
  remove_service_handlers();
  remove_channel_handlers();
  const auto stop_screen = [this] {
    if (ticker_) ticker_->stop();
    // The parts go before the screen because their view holds a pointer obtained from it.
    release_parts();
    stop_audio();
    take_screen();
  };
  base::i_msg_loop_t* control_loop = config_.control_loop;
  if (control_loop == nullptr && dispatcher_ != nullptr) control_loop = dispatcher_->poster();
  if (control_loop != nullptr) {
    // The ticker and the sound belong to the control thread, so they are stopped there. The
    // function refers to this object, so it is sent and not posted: it has to be done before the
    // members are destroyed.
    control_loop->send(base::ret_method_t<void>(stop_screen));
  } else {
    stop_screen();
  }
}

// The one list of channel handlers, walked both to install and to remove them. A handler added
// here is covered in both directions; one installed elsewhere would stay on the link after the
// session is gone.
template <class fn_t>
void outgoing_session_t::each_channel_handler(fn_t&& fn) {
  fn(&channel_, handler_t<permission_notice_packet_t>(this, &outgoing_session_t::on_permission));
  fn(&channel_, handler_t<session_packet_14_b_t>(this, &outgoing_session_t::on_peer_status));
  fn(&channel_, handler_t<thumbnail_packet_t>(this, &outgoing_session_t::on_thumbnail));
  fn(&channel_, handler_t<session_packet_1b_t>(this, &outgoing_session_t::on_chat));
  fn(&channel_, handler_t<input_feedback_packet_t>(this, &outgoing_session_t::on_input_status));
  fn(&channel_, handler_t<session_packet_1d_t>(this, &outgoing_session_t::on_peer_layout));
  fn(&channel_, handler_t<system_info_packet_t>(this, &outgoing_session_t::on_system_info));
  fn(&channel_, handler_t<terminal_user_packet_t>(this, &outgoing_session_t::on_terminal_users));
  fn(&channel_, handler_t<feature_control_packet_t>(this, &outgoing_session_t::on_feature_control));
  fn(&channel_, handler_t<session_packet_49_t>(this, &outgoing_session_t::on_peer_value));
  fn(&channel_, handler_t<session_packet_52_t>(this, &outgoing_session_t::on_cursor_option));
}

// The same scheme for the handlers that are installed by start(). The list must come out the same
// for installing and removing, so its one condition depends on the kind of session, not on its
// progress.
template <class fn_t>
void outgoing_session_t::each_service_handler(fn_t&& fn) {
  fn(service_link_, handler_t<session_packet_15_t>(this, &outgoing_session_t::on_token));
  fn(service_link_, handler_t<auth_state_packet_t>(this, &outgoing_session_t::on_auth_request));
  fn(service_link_, handler_t<session_packet_14_t>(this, &outgoing_session_t::on_session_event));
  fn(service_link_, handler_t<session_packet_0c_t>(this, &outgoing_session_t::on_peer_description));
  fn(service_link_, handler_t<session_packet_01_t>(this, &outgoing_session_t::on_accepted));
  fn(service_link_, handler_t<session_result_packet_t>(this, &outgoing_session_t::on_result));
  fn(service_link_, handler_t<session_action_packet_t>(this, &outgoing_session_t::on_action));
  fn(service_link_, handler_t<session_refusal_packet_t>(this, &outgoing_session_t::on_refusal));
  fn(service_link_, handler_t<link_state_packet_t>(this, &outgoing_session_t::on_link_state));
  fn(service_link_, handler_t<peer_connection_packet_t>(this, &outgoing_session_t::on_connection));
  fn(service_link_,
     handler_t<peer_capabilities_packet_t>(this, &outgoing_session_t::on_capabilities));
  fn(service_link_,
     handler_t<terminal_user_packet_t>(this, &outgoing_session_t::on_terminal_users));
  fn(service_link_, handler_t<vpn_packet_44_t>(this, &outgoing_session_t::on_vpn_state));
  fn(service_link_, handler_t<session_packet_4e_t>(this, &outgoing_session_t::on_peer_flag));
  fn(service_link_, handler_t<session_packet_1e_t>(this, &outgoing_session_t::on_restart_request));
  fn(service_link_,
     handler_t<session_packet_5a_t>(this, &outgoing_session_t::on_bandwidth_reached));
  // This one sits on the channel although the list is otherwise about the service link: it is
  // installed with the start and not at construction.
  fn(&channel_, handler_t<option_reply_packet_t>(this, &outgoing_session_t::on_option_reply));
  if (is_playback())
    fn(service_link_,
       handler_t<playback_control_packet_t>(this, &outgoing_session_t::on_playback_status));
}

namespace {

// Function objects with a templated call, because every handler in the lists has a type of its
// own. For removal the lists build an equal handler anew; the one that was installed is not kept.
struct install_t {
  template <class handler_class_t>
  void operator()(i_packet_link_t* link, const handler_class_t& handler) const {
    link->set_handler(handler);
  }
};
struct remove_t {
  template <class handler_class_t>
  void operator()(i_packet_link_t* link, const handler_class_t& handler) const {
    link->remove_handler(handler);
  }
};

}  // namespace

void outgoing_session_t::install_channel_handlers() { each_channel_handler(install_t()); }

void outgoing_session_t::remove_channel_handlers() { each_channel_handler(remove_t()); }

void outgoing_session_t::install_service_handlers() {
  // A start again (the panel's retry while connecting) keeps the handlers.
  if (service_handlers_installed_) return;
  service_handlers_installed_ = true;
  each_service_handler(install_t());
}

void outgoing_session_t::remove_service_handlers() {
  // Makes the removal harmless for a session that was never started.
  if (!service_handlers_installed_) return;
  service_handlers_installed_ = false;
  each_service_handler(remove_t());
}

void outgoing_session_t::send_service(const tqnet::packet_t& packet) {
  service_link_->send(packet, service_queue, default_channel);
}

// A playback has no peer to take options, so they are dropped here and callers need not ask first.
void outgoing_session_t::send_option(std::uint8_t option, std::uint32_t value) {
  if (is_playback()) return;
  channel_.send(session_option_packet_t(option, static_cast<std::int32_t>(value)), option_queue,
                default_channel);
}

// Writes one usage line, such as "featflag=125,quality=2,qmode=adaptive,conflag=0,contype=1".
// Lossless wins over adaptive, and with neither the qmode piece is missing. The two locks are
// taken one after the other. Without parts the quality is 0, so callers report before they release
// the parts.
void outgoing_session_t::report_session_settings() {
  if (config_.usage == nullptr) return;
  std::uint32_t flags = 0;
  std::uint32_t type = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    flags = connection_flags_.value();
    type = connection_type_;
  }
  std::uint32_t quality = 0;
  const char* mode = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) {
      quality = parts_->settings.quality_preset();
      if (parts_->settings.lossless()) {
        mode = "lossless";
      } else if (parts_->settings.quality_adaptive()) {
        mode = "adaptive";
      }
    }
  }
  const base::string_t qmode =
      mode != nullptr ? base::string_t::format(",qmode=%s", mode) : base::string_t();
  const base::string_t text =
      base::string_t::format("featflag=%u,quality=%u%s,conflag=%u,contype=%u",
                             config_.feature_flags, quality, qmode.c_str(), flags, type);
  config_.usage->report(3, 1, "session_settings", text, true);
}

// Refreshes the status display and brings the lossless option into line with the wish. state()
// takes lock_, which is not recursive, so a caller must have let go of it first. Nothing happens
// once the session is closing or ended.
void outgoing_session_t::update_status() {
  std::uint32_t now = state();
  if (now == state_t::state_closing || now == state_t::state_ended) return;
  ui_->session_status();
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || !parts_->settings.lossless_available()) return;
  const bool wanted = parts_->settings.lossless_wanted();
  if (wanted == parts_->settings.lossless()) return;
  // The wish is recorded before the option is sent, so the next status update finds both equal and
  // does not send it again.
  parts_->settings.set_lossless_reported(wanted);
  send_option(19, wanted ? 1 : 0);
}

// Asks the service for the session. Any state but connecting or accepted makes it return, while a
// second call during connecting sends the request again. Playback takes a shorter way: there is
// nobody to accept it, so the session starts in the same call.
void outgoing_session_t::start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (facts_.state != state_t::state_connecting && facts_.state != state_t::state_accepted) {
      return;
    }
  }
  logger_.info("starting the session");
  if (!is_playback()) ui_->show_dialog(i_session_ui_t::dialog_connecting, success());
  // The handlers must be in place before the own link starts, or its first packets would find
  // none.
  install_service_handlers();
  if (own_link_) own_link_->start();
  if (i_permission_listener_t* listener = ui_->permission_listener()) {
    // Adding the listener calls it straight away with the present state of five permissions. A
    // repeated start does not add it twice.
    add_permission_listener(listener);
  }
  if (is_playback()) {
    // The service never opens a path we name: the recording is opened here,
    // as the user, and its descriptor handed over beside the link.
    descriptor_offer_t offer;
    // Listening begins before the request is sent, so the service finds the offer when it reacts
    // to the request. A borrowed link gives no address to offer under, and the request then goes
    // out alone.
    const bool offered =
        own_link_ && offer.listen(std::string(own_link_->address().scope.prefix.c_str()),
                                  own_link_->address().self.pid);
    send_service(
        connect_request_packet_t(connect_request_packet_t::kind_playback, config_.recording_path));
    if (offered) hand_over_recording(offer);
    start_session();
    update_status();
    return;
  }
  connect_request_packet_t request(peer_address_, config_.own_identity,
                                   connect_request_packet_t::kind_session, no_prompt_ ? 1 : 0,
                                   config_.feature_flags, base::auto_blob_t(nullptr, 0),
                                   config_.support_flags, config_.support_request);
  send_service(request);
}

// Opens the recording and passes its descriptor to the service process. A failure is only logged
// and start() goes on. The descriptor is closed here whether or not the service took it.
void outgoing_session_t::hand_over_recording(descriptor_offer_t& offer) {
  const int fd = ::open(config_.recording_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    logger_.error("the recording %s does not open (%s)", config_.recording_path.c_str(),
                  std::strerror(errno));
    return;
  }
  if (!offer.hand_over(fd, own_link_->address().service.pid, recording_handover_ms)) {
    logger_.error("the service did not take the recording");
  }
  ::close(fd);
}

void outgoing_session_t::on_link_closed() {
  logger_.info("service link closed");
  // Not a final end: the session closes but the object stays, so the user still sees how it ended.
  // A later final end destroys it.
  end(false);
}

// --- authentication -------------------------------------------------------

void outgoing_session_t::on_auth_request(const ref_t<auth_state_packet_t>& packet) {
  auth_request_t request;
  request.kind = packet->kind;
  request.auto_refuse = packet->waiting_flag;
  request.challenge = packet->connection_data;
  request.salt_challenge = packet->first_blob;
  request.salts = packet->second_blob;
  request.dialog_flags = packet->option ? 1 : 0;
  request.dialog_value = packet->value;
  {
    // The capabilities can change on a link worker, so they are read under the lock. They have to
    // reach the authentication object before the request does, because the request is answered on
    // what is known by then.
    std::lock_guard<std::mutex> guard(lock_);
    auth_.set_peer_has_volatile_tokens(has_bit(capabilities_.bits, capability_volatile_token));
  }
  auth_.on_request(request);
}

void outgoing_session_t::on_token(const ref_t<session_packet_15_t>& packet) {
  // The packet carries the token first and its key, the peer's identity
  // blob, second.
  auth_.on_token_issued(packet->kind, packet->extra, packet->data);
}

void outgoing_session_t::password_entered(const base::string_t& password, std::uint32_t value) {
  auth_.password_entered(password, value);
}

void outgoing_session_t::two_factor_code_entered(const base::string_t& code) {
  auth_.two_factor_code_entered(code);
}

// --- the service's reports ------------------------------------------------

void outgoing_session_t::on_peer_description(const ref_t<session_packet_0c_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    remote_user_ = packet->identity;
    capabilities_ = packet->capabilities;
    facts_.peer_capabilities = capabilities_.bits;
    connection_flags_ = packet->connection_flags;
    feature_word_ = packet->feature_word.value();
  }
  logger_.info("peer %u described", packet->identity.client_id);
  // Now the peer's number is known, so the preferences are read again, this time with the values
  // stored for this peer.
  apply_local_preferences();
  {
    std::lock_guard<std::mutex> guard(lock_);
    chat_status_lines_.push_back(5);
  }
  // tell_chat() takes lock_ itself, so status lines are first queued inside a locked block and
  // told after it.
  tell_chat();
  update_status();
}

void outgoing_session_t::on_accepted(const ref_t<session_packet_01_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An acceptance that arrives after the session runs or has ended changes nothing.
    if (facts_.state != state_t::state_connecting && facts_.state != state_t::state_accepted) {
      return;
    }
    capabilities_ = packet->capabilities;
    facts_.peer_capabilities = capabilities_.bits;
    // A packet with client number 0 brings no identity; the one already known is kept.
    if (packet->identity.client_id != 0) remote_user_ = packet->identity;
    connection_flags_ = packet->connection_flags;
    feature_word_ = packet->feature_word.value();
  }
  ui_->set_session_id(static_cast<std::uint32_t>(packet->connection_value));
  if (control_) {
    // The components belong to the control thread, so the start is posted. Until it runs the state
    // stays as it was, and start_session() therefore checks it once more.
    control_->post(base::ret_method_t<void>(this, &outgoing_session_t::start_session), this);
  } else {
    start_session();
  }
  update_status();
}

// Brings up the components in the order they depend on each other and declares the session running
// near the end. The state check covers what happened since the call was posted: a close in
// between, or a second acceptance whose first start has already run.
void outgoing_session_t::start_session() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (facts_.state != state_t::state_connecting && facts_.state != state_t::state_accepted) {
      return;
    }
    logger_.info(facts_.state == state_t::state_connecting ? "connect" : "accept");
  }
  // The panel hears of the layout once the parts that take its answer exist.
  if (!is_playback()) layouts_.check_local();
  if (config_.feature_flags & feature_screen) {
    // Without a screen the start stops here, with an error shown and the state left as it was.
    std::unique_ptr<i_session_screen_t> screen = make_screen_ ? make_screen_(&channel_) : nullptr;
    if (!screen) {
      logger_.error("no remote screen");
      ui_->show_error(1, 0);
      return;
    }
    // Starting waits for the link's workers, whose handlers take the lock.
    take_screen();
    // Set before start(), so that an image arriving at once is not missed.
    screen->set_first_image_handler([this] { post_late_start(); });
    screen->start();
    // The lock covers only handing over the pointer, after the screen has been started.
    std::lock_guard<std::recursive_mutex> guard(component_lock_);
    screen_ = std::move(screen);
  }
  // Has to follow the screen, whose view settings it reads, and come before everything below that
  // uses the parts.
  build_parts();
  if (!is_playback()) report_local_layout();
  if ((config_.feature_flags & feature_clipboard) && !is_playback()) {
    open_clipboard_channel(true);
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    // So that switching the clipboard off closes it.
    if (parts_ && clipboard_channel_) parts_->settings.clipboard_channel_opened();
  }
  if ((config_.feature_flags & feature_vpn) && !is_playback() && config_.usage != nullptr) {
    config_.usage->report(3, 1, "vpn", "", false);
  }
  bool audio_wanted = true;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    parts_->settings.apply_peer_settings();
    audio_wanted = parts_->settings.audio_wanted();
  }
  // Option 2 is sent in every case, so the peer is told about sound even when none is wanted. Of
  // the three branches only the last starts the sound here, and it sends the user's wish: 1 for
  // on, 0 for off.
  if (!(config_.feature_flags & feature_audio) || config_.audio_playback_mode == 0) {
    send_option(2, 0);
  } else if (peer_client_id() == config_.own_identity.client_id) {
    // A session to this machine itself plays no sound.
    send_option(2, 0);
  } else {
    start_audio();
    send_option(2, audio_wanted ? 1 : 0);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    parts_->settings.set_encoding_mode(parts_->settings.encoding_mode());
    parts_->settings.apply_quality(false);
  }
  // The service takes this as the session's readiness too.
  send_service(outgoing_recording_start(config_.settings, capability_record(), is_playback()));
  if ((config_.feature_flags & feature_screen) && !is_playback()) {
    logger_.info("screen requested");
    send_option(10, 1);
    show_keyboard_at_start(true);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set once the components exist. The clock restarts at the same moment under the same lock, so
    // the session time counts from running and not from the request.
    facts_.state = state_t::state_running;
    clock_.restart();
    chat_status_lines_.push_back(9);
  }
  tell_chat();
  {
    // The parts read their facts from link workers, under this lock.
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    // The parts have their own copy of the facts. with_input() looks at this copy, so input is
    // refused until this line has run.
    parts_facts_.state = state_t::state_running;
  }
  // The ticker may be started only on its own control thread. A start that runs elsewhere goes
  // without the ticker.
  if (ticker_ && !is_playback() && ticker_->dispatcher()->is_control_thread()) {
    ticker_->start();
    ticker_->start_ticking();
  }
  logger_.info("running");
  update_status();
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  // Comes last because the capture works on a running session. The parts are checked again, since
  // the lock was free in between and a close may have released them.
  if (parts_ && parts_->settings.auto_mouse_capture()) {
    parts_->capture.set_pointer_capture(true, true);
  }
}

// The panel turns the local layout into a keyboard mode, which goes to the settings together with
// the peer's layout. Without a panel nothing is reported.
void outgoing_session_t::report_local_layout() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || parts_->view.panel == nullptr) return;
  const std::uint32_t mode = parts_->view.panel->keyboard_layout(layouts_.local());
  parts_->settings.set_keyboard_mode(mode, layouts_.peer());
}

// At the start the keyboard is shown only if the setting says so; at the end it is hidden without
// asking the setting. It works through the parts' view, so the closing call has to come before the
// parts are released.
void outgoing_session_t::show_keyboard_at_start(bool starting) {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || parts_->view.panel == nullptr) return;
  if (!starting) {
    parts_->view.panel->show_keyboard(false);
    return;
  }
  try {
    if (parts_->settings.store().read_bool(setting_keys::show_keyboard.global_key,
                                           setting_keys::show_keyboard.session_key)) {
      parts_->view.panel->show_keyboard(true);
    }
  } catch (const base::exception_t&) {
    logger_.error("the show-keyboard setting does not convert");
  }
}

void outgoing_session_t::build_parts() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  {
    // A scope of its own, because peer_client_id() below takes the same lock, which is not
    // recursive. Taking lock_ inside parts_lock_ is the order used elsewhere too; the reverse
    // could deadlock.
    std::lock_guard<std::mutex> facts_guard(lock_);
    parts_facts_ = facts_;
  }
  config::config_provider_t* provider = settings_provider();
  std::function<std::int64_t()> clock = config_.input_clock;
  if (!clock) {
    // The default input clock counts microseconds on the steady clock, so a change of the system
    // time does not disturb it.
    clock = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  // The old parts are dropped first. Assigning the new ones directly would build them while the
  // old still exist.
  parts_.reset();
  parts_ = std::make_unique<parts_t>(*this, provider, peer_client_id(), std::move(clock));
  parts_->view.image = screen_ ? screen_->view_settings() : nullptr;
  parts_->view.panel = ui_->display_panel();
}

// Takes the pointer out under the lock and stops the screen without it. Stopping may wait for link
// workers whose handlers want the same lock, so holding it could block both. With no screen this
// does nothing, which lets both the closing and the destructor call it.
void outgoing_session_t::take_screen() {
  std::unique_ptr<i_session_screen_t> screen;
  {
    std::lock_guard<std::recursive_mutex> guard(component_lock_);
    screen = std::move(screen_);
  }
  if (screen) screen->stop();
}

// Starts the playback side first and then the gate that feeds it from the channel. Without an
// audio object, in a playback or off the control thread it does nothing. The gate is started
// before it is published, so on_feature_control() cannot reach one that has not started.
void outgoing_session_t::start_audio() {
  if (!audio_ || is_playback() || !dispatcher_->is_control_thread()) return;
  audio_->start();
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (gate_) return;
  }
  auto gate = std::make_unique<audio_gate_t>(&channel_, dispatcher_, &audio_wake_, audio_.get());
  gate->start();
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  gate_ = std::move(gate);
  logger_.info("audio started");
}

// The reverse of start_audio(): the gate points at the audio object and is stopped and destroyed
// first. The state test lets the destructor call this again after the session has closed.
void outgoing_session_t::stop_audio() {
  if (!audio_) return;
  std::unique_ptr<audio_gate_t> gate;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    gate = std::move(gate_);
  }
  if (gate) gate->stop();
  gate.reset();
  base::dispatch_component_t& audio = *audio_;
  if (audio.state() != base::dispatch_component_t::stopped) audio.stop();
}

void outgoing_session_t::release_parts() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  // The clipboard channel goes before the parts. With the state set to ended under the same lock,
  // with_input() refuses from here on.
  clipboard_channel_.reset();
  parts_.reset();
  parts_facts_.state = state_t::state_ended;
}

// Opens or closes the channel for clipboard contents; the settings call it as well when the user
// switches the clipboard. Closing moves the channel out under the lock and destroys it after the
// lock is free. Closing without a channel or opening a second time does nothing.
void outgoing_session_t::open_clipboard_channel(bool open) {
  if (!open) {
    std::unique_ptr<clipboard_channel_t> released;
    {
      std::lock_guard<std::recursive_mutex> guard(parts_lock_);
      released = std::move(clipboard_channel_);
    }
    if (!released) return;
    // Its offers go with it.
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Id 0 stands for no transfer, so the interface stops showing an offer that can no longer be
      // fetched.
      peer_info_.clipboard_transfer_id = 0;
    }
    ui_->peer_info_changed();
    logger_.info("clipboard channel released");
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  // The clipboard and both boards are needed, because the channel takes references to them.
  if (clipboard_channel_ || config_.clipboard == nullptr || config_.general_board == nullptr ||
      config_.private_board == nullptr || is_playback()) {
    return;
  }
  clipboard_channel_ = std::make_unique<clipboard_channel_t>(
      &channel_, &channel_, *config_.clipboard, *config_.general_board, *config_.private_board,
      config_.clipboard_files);
  clipboard_channel_->set_owner(this);
  logger_.info("clipboard channel created");
}

void outgoing_session_t::on_session_event(const ref_t<session_packet_14_t>& packet) {
  switch (packet->step) {
    case 3:
      ui_->show_error(4, 0);
      break;
    case 4: {
      logger_.info("session channel re-established");
      {
        std::lock_guard<std::recursive_mutex> guard(component_lock_);
        if (screen_) screen_->reset_queues();
      }
      auth_.drop_pending_volatile(false);
      // Answers the step only after the screen's queues have been reset, so the channel goes on
      // with empty ones.
      send_service(session_packet_14_t(5));
      break;
    }
    case 6:
      logger_.info("the peer asks to switch sides");
      break;
    case 8:
      ui_->show_error(2, 0);
      break;
    case 9:
      ui_->content_view(0x14);
      break;
    case 10: {
      logger_.info("the peer restarts");
      {
        std::lock_guard<std::mutex> guard(lock_);
        // Remembered so that show_end() picks the restart dialog if the link closes while the peer
        // is restarting.
        peer_watched_ = true;
      }
      ui_->show_dialog(i_session_ui_t::dialog_ended,
                       result_t::from_desk_rt_code(desk_rt_restarting));
      break;
    }
    case 11:
    case 12:
    case 13:
    case 17: {
      {
        std::lock_guard<std::mutex> guard(lock_);
        peer_watched_ = false;
      }
      auth_.set_restart_pending(0);
      auth_.drop_pending_volatile(false);
      // The steps and the error numbers do not run in parallel: 11 gives 8, 12 gives 10, 13 gives
      // 9 and 17 stays 17. All four also end the wait for the peer's restart.
      const std::uint32_t error = packet->step == 11   ? 8
                                  : packet->step == 12 ? 10
                                  : packet->step == 13 ? 9
                                                       : 17;
      ui_->show_error(error, 0);
      break;
    }
    case 14:
      ui_->show_error(12, 0);
      break;
    case 15:
      ui_->show_dialog(i_session_ui_t::dialog_deprecated, success());
      break;
    default:
      break;
  }
}

void outgoing_session_t::on_result(const ref_t<session_result_packet_t>& packet) {
  const result_t result = packet->result;
  // Reported before connection_type_ is cleared below, otherwise the line would say contype=0.
  report_session_settings();
  std::uint32_t client_id = 0;
  std::uint32_t now = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    connection_type_ = 0;
    end_result_ = result;
    client_id = remote_user_.client_id;
    // Taken before the user interface is called, so the later test sees the state in which the
    // result arrived.
    now = facts_.state;
  }
  if (result.category == result_category_session_end && result.code == desk_rt_switched_sides) {
    ui_->set_client_id(client_id);
    ui_->show_dialog(i_session_ui_t::dialog_ended, result);
    update_status();
    // A final end, which may destroy this object, so the method returns without using it again.
    // Every other result leaves the session as it is and only shows the dialog.
    end(true);
    return;
  }
  ui_->set_client_id(client_id);
  ui_->show_dialog(i_session_ui_t::dialog_ended, result);
  update_status();
  if (now != state_t::state_ended) {
    const bool rejected =
        result.category == result_category_session_end && result.code == desk_rt_rejected;
    {
      std::lock_guard<std::mutex> guard(lock_);
      chat_status_lines_.push_back(rejected ? 8 : 10);
    }
    tell_chat();
  }
}

void outgoing_session_t::on_refusal(const ref_t<session_refusal_packet_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    connection_type_ = 0;
    // Kept so that the same reason can be shown again when the session closes.
    end_result_ = packet->result;
  }
  ui_->set_client_id(packet->client_id);
  ui_->show_dialog(i_session_ui_t::dialog_ended, packet->result);
  update_status();
}

void outgoing_session_t::on_action(const ref_t<session_action_packet_t>& packet) {
  // Every action disarms the restart dialog.
  bool restart_dialog = false;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    // Read and cleared under the lock, while the dialog itself is opened below with the lock free.
    // Only action 5 shows it, so any other action in between cancels it.
    if (parts_) restart_dialog = parts_->actions.take_restart_dialog();
  }
  switch (packet->kind) {
    case 1:
      ui_->show_error(3, 0);
      break;
    case 7:
    case 8:
    case 9:
      // Action 7 shows error 5, action 8 error 6 and action 9 error 7.
      ui_->show_error(packet->kind - 2, 0);
      break;
    case 5:
      if (restart_dialog) ui_->remote_restart_dialog();
      break;
    case 14:
      logger_.info("session without a remote screen ready");
      // Without a screen there is no first image, so for file manager and VPN sessions this action
      // sets off the late start instead.
      if (!(config_.feature_flags & feature_screen) &&
          (config_.feature_flags & (feature_file_manager | feature_vpn))) {
        post_late_start();
      }
      break;
    default:
      break;
  }
}

void outgoing_session_t::post_late_start() {
  // The screen calls from inside its present; nothing of it is reached from here.
  if (control_) {
    control_->post(base::ret_method_t<void>(this, &outgoing_session_t::run_late_start), this);
  } else {
    run_late_start();
  }
}

void outgoing_session_t::run_late_start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Tested before the flag below is raised, so a call in another state does not use up the only
    // late start.
    if (facts_.state != state_t::state_running) return;
  }
  // The exchange lets just one caller through, however many images or actions ask for the late
  // start.
  if (late_started_.exchange(true)) return;
  logger_.info("first image");
  ui_->channel_lists({9}, {1, 2, 3, 5, 6, 8, 9, 10, 17, 11, 13, 14, 15, 16, 11});
  if ((config_.feature_flags & feature_screen) && !is_playback()) {
    channel_.send(own_thumbnail_request(config_.thumbnail_path), option_queue, default_channel);
  }
  if (config_.feature_flags & feature_vpn) {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_ && parts_->settings.vpn_auto_config()) parts_->actions.start_vpn();
  }
}

void outgoing_session_t::on_link_state(const ref_t<link_state_packet_t>&) {}

void outgoing_session_t::on_connection(const ref_t<peer_connection_packet_t>& packet) {
  // From another thread the packet is posted and handled in a second call; the first call ends
  // here.
  if (posted_to_main([this, packet] { on_connection(packet); })) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A route of any other kind leaves the known connection type as it is.
    if (packet->route_kind == peer_connection_packet_t::route_direct) connection_type_ = 1;
    if (packet->route_kind == peer_connection_packet_t::route_tunnel) connection_type_ = 2;
    peer_info_.peer_text = packet->cipher;
    peer_info_.peer_picture = packet->identity;
  }
  update_status();
  ui_->peer_info_changed();
}

void outgoing_session_t::on_capabilities(const ref_t<peer_capabilities_packet_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    capabilities_ = packet->capabilities;
    facts_.peer_capabilities = capabilities_.bits;
  }
  // Reads the state, changes only whether it is supported and writes it back, so what the peer
  // allows and the user wishes is kept.
  permission_state_t restart = permissions_.get(permission_restart);
  restart.set_supported(has_bit(packet->capabilities.bits, capability_remote_restart));
  permissions_.set(permission_restart, restart);
  update_status();
}

// Finds the user in a typed address: the part after the first slash, split again at its last
// separator. "123/dom\bob" gives domain "dom" and user "bob", "123/bob" only the user. Text
// without a slash is taken whole as the user part, and "123/" leaves nothing, which asks for the
// console.
terminal_user_t terminal_user_from_address(const base::string_t& typed) {
  const std::uint32_t slash = typed.find("/");
  const base::string_t text = slash == base::string_t::npos ? typed : typed.substr(slash + 1);
  terminal_user_t user;
  if (text.empty()) {
    user.set_console_flag(1);
    return user;
  }
  const char* chars = text.c_str();
  std::uint32_t cut = base::string_t::npos;
  for (std::uint32_t i = 0; i < text.length(); ++i) {
    if (chars[i] == '/' || chars[i] == '\\') cut = i;
  }
  if (cut == base::string_t::npos) {
    user.set_user(text);
  } else {
    user.set_domain(text.substr(0, cut));
    user.set_user(text.substr(cut + 1));
  }
  return user;
}

void outgoing_session_t::on_terminal_users(const ref_t<terminal_user_packet_t>& packet) {
  bool automatic = false;
  if (packet->kind == terminal_user_packet_t::kind_list) {
    std::lock_guard<std::mutex> guard(lock_);
    // The first list is answered from the typed address, if that differs from the peer's address
    // text. The flag is cleared then, so a later list, for instance after a refused choice, brings
    // the dialog.
    if (auto_terminal_user_pending_ &&
        config_.typed_address.compare(peer_address_.to_string(), 0) != 0) {
      auto_terminal_user_pending_ = false;
      automatic = true;
    }
  }
  if (!automatic) {
    ui_->terminal_user_dialog(packet->kind, packet->value);
    return;
  }
  logger_.info("terminal user chosen from the typed address");
  terminal_user_packet_t choice(terminal_user_packet_t::kind_choice);
  choice.current_user = terminal_user_from_address(config_.typed_address);
  send_service(choice);
}

void outgoing_session_t::on_vpn_state(const ref_t<vpn_packet_44_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (packet->kind == 2) {
      vpn_local_ = packet->local_address;
      vpn_remote_ = packet->remote_address;
      vpn_addresses_set_ = true;
      chat_status_lines_.push_back(14);
    } else if (packet->kind == 1) {
      peer_info_.vpn_bytes_sent += packet->bytes_sent;
      peer_info_.vpn_bytes_received += packet->bytes_received;
    } else if (packet->kind == 0) {
      peer_info_.vpn_connected = packet->state == 2 ? 1 : 0;
      // Has to come before the addresses are cleared below, because it tells by them whether a
      // connection is ending.
      if (packet->state == 0 && vpn_addresses_set_) chat_status_lines_.push_back(15);
      if (packet->state == 0 || packet->state == 1) {
        peer_info_.vpn_bytes_sent = 0;
        peer_info_.vpn_bytes_received = 0;
      }
      if (packet->state != 3) {
        vpn_local_ = base::ip_address_t();
        vpn_remote_ = base::ip_address_t();
        vpn_addresses_set_ = false;
      }
    }
  }
  tell_chat();
  update_status();
}

// Both outputs are written in any case; the result says whether they mean anything.
bool outgoing_session_t::vpn_addresses(base::ip_address_t& local,
                                       base::ip_address_t& remote) const {
  std::lock_guard<std::mutex> guard(lock_);
  local = vpn_local_;
  remote = vpn_remote_;
  return vpn_addresses_set_;
}

void outgoing_session_t::on_peer_flag(const ref_t<session_packet_4e_t>& packet) {
  if (packet->kind != 0) return;
  peer_flag_.store(packet->value);
  update_status();
}

void outgoing_session_t::on_restart_request(const ref_t<session_packet_1e_t>& packet) {
  if (packet->kind == session_packet_1e_t::kind_host_request) logger_.info("restart acknowledged");
}

void outgoing_session_t::on_bandwidth_reached(const ref_t<session_packet_5a_t>&) {
  ui_->show_dialog(i_session_ui_t::dialog_bandwidth_limit, success());
}

void outgoing_session_t::on_playback_status(const ref_t<playback_control_packet_t>& packet) {
  switch (packet->kind) {
    case playback_control_packet_t::kind_status: {
      {
        std::lock_guard<std::mutex> guard(lock_);
        // seek() needs the length to turn a fraction into a position, so it is kept here as well
        // as shown.
        recording_length_ = packet->value64;
      }
      ui_->playback_progress(0, packet->value64);
      break;
    }
    case playback_control_packet_t::kind_message_value:
      ui_->playback_progress(1, packet->value64);
      break;
    case playback_control_packet_t::kind_message: {
      // The headless screen is never paused.
      playback_control_packet_t answer(playback_control_packet_t::kind_switch);
      answer.flag = true;
      send_service(answer);
      break;
    }
    case playback_control_packet_t::kind_message_flag_value:
      if (packet->flag) {
        ui_->playback_progress(2, packet->value64);
        ui_->playback_progress(3, 1);
      } else {
        ui_->playback_progress(3, 0);
      }
      break;
    default:
      break;
  }
}

void outgoing_session_t::on_option_reply(const ref_t<option_reply_packet_t>& packet) {
  // The answer to option 13 concerns the image alone. A value of 0 sets the viewport flag, and
  // anything else clears it.
  if (packet->option == 13) {
    std::lock_guard<std::recursive_mutex> guard(component_lock_);
    i_remote_image_t* image = screen_ ? screen_->view_settings() : nullptr;
    if (image != nullptr) image->set_viewport_flag(packet->value == 0);
    return;
  }
  // From here on only answers to option 17 with status 1 count; others return without a status
  // update.
  if (packet->option != 17 || packet->status != 1) return;
  switch (packet->value) {
    case 0:
      break;
    case 1:
      ui_->show_error(14, packet->detail);
      break;
    case 2:
      ui_->show_error(15, 0);
      break;
    case 3:
      if (config_.feature_flags & feature_screen) ui_->show_error(16, 0);
      break;
    default:
      logger_.info("privacy notice of kind %d ignored", packet->value);
      break;
  }
  update_status();
}

// --- the peer's session packets -------------------------------------------

void outgoing_session_t::apply_local_preferences() {
  // Turns the stored preferences into wishes on the permissions. Files depend on text: with text
  // off, files are off too, whatever their own setting says. If a value does not convert, the rest
  // is skipped and the clipboard mode stays as it is.
  if (config_.settings == nullptr) return;
  try {
    peer_settings_t store(config_.settings, peer_client_id());
    const bool text = store.read_bool(setting_keys::sync_clipboard.global_key,
                                      setting_keys::sync_clipboard.session_key);
    permissions_.set_enabled(permission_clipboard, text);
    permissions_.set_enabled(
        permission_clipboard_files,
        text && store.read_bool(setting_keys::sync_clipboard_files.global_key,
                                setting_keys::sync_clipboard_files.session_key));
    permissions_.set_enabled(permission_lock_desk,
                             store.read_bool(setting_keys::lock_remote_account.global_key,
                                             setting_keys::lock_remote_account.session_key));
  } catch (const base::exception_t&) {
    logger_.error("a clipboard or account-lock preference does not convert");
    return;
  }
  // Before the peer has said what it allows, the wishes alone set the mode.
  if (config_.clipboard == nullptr || is_playback()) return;
  // Starts from the present mode so that bits other than text and files survive.
  clipboard_sync_mode_t mode = config_.clipboard->sync_mode();
  mode = with_bit(mode, clipboard_sync_text, permissions_.get(permission_clipboard).is_enabled());
  mode = with_bit(mode, clipboard_sync_files,
                  permissions_.get(permission_clipboard_files).is_enabled());
  config_.clipboard->set_sync_mode(mode);
}

// Sets the clipboard mode once the peer has reported, by what is active and not merely wished. A
// peer without the "clipboard_split" capability has one switch for both, so with text active the
// file bit is set as well.
void outgoing_session_t::apply_clipboard_sync_mode() {
  if (config_.clipboard == nullptr || is_playback()) return;
  bool split = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    split = facts_.has("clipboard_split");
  }
  const bool text = permissions_.get(permission_clipboard).is_active();
  const bool files = split ? permissions_.get(permission_clipboard_files).is_active() : text;
  clipboard_sync_mode_t mode = config_.clipboard->sync_mode();
  mode = with_bit(with_bit(mode, clipboard_sync_text, text), clipboard_sync_files, files);
  config_.clipboard->set_sync_mode(mode);
}

void outgoing_session_t::on_permission(const ref_t<permission_notice_packet_t>& packet) {
  const std::uint32_t permission = packet->permission();
  // Also keeps the value in range for the permission table.
  if (permission >= permission_count) {
    logger_.info("permission of wire kind %u ignored", packet->code);
    return;
  }
  permission_state_t state(packet->state);
  if (permission == permission_audio && config_.audio_playback_mode == 0) {
    logger_.info("audio permission without playback not kept");
    return;
  }
  std::optional<peer_settings_t> store;
  if (config_.settings != nullptr) store.emplace(config_.settings, peer_client_id());
  try {
    if (permission == permission_clipboard || permission == permission_clipboard_files) {
      const bool files = permission == permission_clipboard_files;
      const std::size_t slot = files ? 2 : 1;
      // Slots 1 and 2 mark the first report for text and files, slot 0 the one for privacy. On the
      // first report the user's setting wins: if the peer allows text and has it on while the
      // setting is off, option 3 goes out with 0 and the state is stored as off. Later reports are
      // taken as the peer sends them.
      if (first_report_pending_[slot] && store) {
        const peer_setting_key_t& key =
            files ? setting_keys::sync_clipboard_files : setting_keys::sync_clipboard;
        const bool wanted = store->read_bool(key.global_key, key.session_key);
        if (state.is_allowed() && wanted != state.is_enabled()) {
          logger_.info("%s clipboard %s", wanted ? "enable" : "disable", files ? "files" : "text");
          send_option(files ? 21 : 3, wanted ? 1 : 0);
        }
        state.set_enabled(wanted);
      } else {
        state.set_enabled(state.is_enabled());
      }
      first_report_pending_[slot] = false;
    } else if (permission == permission_privacy_feature && first_report_pending_[0]) {
      const bool wanted = store && store->read_bool_or(false, setting_keys::privacy_feature);
      // The option is sent only when the peer allows the feature and its state differs from the
      // wish, which saves a pointless exchange.
      if (state.is_allowed() && wanted != state.is_enabled()) {
        logger_.info("%s privacy", wanted ? "enable" : "disable");
        send_option(17, wanted ? 1 : 0);
      }
      state.set_enabled(wanted);
      first_report_pending_[0] = false;
    } else if (permission == permission_lock_desk) {
      const bool wanted = store && store->read_bool(setting_keys::lock_remote_account.global_key,
                                                    setting_keys::lock_remote_account.session_key);
      state.set_enabled(wanted);
      if (state.is_allowed()) {
        logger_.info(wanted ? "lock" : "not lock");
        send_option(16, wanted ? 1 : 0);
      }
    }
  } catch (const base::exception_t&) {
    // The state is still stored as far as it was filled in. If a clipboard setting failed, its
    // slot stays pending and the next report tries it again.
    logger_.error("a preference of permission %u does not convert", permission);
  }
  permissions_.set(static_cast<permission_t>(permission), state);
  if (permission == permission_clipboard || permission == permission_clipboard_files) {
    // After the state has been stored, because the mode is worked out from the stored permissions.
    apply_clipboard_sync_mode();
  }
  if (permission == permission_input) {
    std::lock_guard<std::recursive_mutex> guard(component_lock_);
    if (screen_) screen_->set_input_allowed(state.is_allowed());
  }
  notify_permission(permission);
  update_status();
}

// Listeners are called with listener_lock_ held, which is not recursive. A listener must therefore
// not add or remove listeners, or cause another notification, from inside the call.
void outgoing_session_t::notify_permission(std::uint32_t permission) {
  std::lock_guard<std::mutex> guard(listener_lock_);
  for (i_permission_listener_t* listener : permission_listeners_) {
    listener->permission_changed(permission, permissions_.get(permission));
  }
}

// Adds a listener once and tells it the present state of five permissions, so it need not wait for
// the next change. Both happen under one lock, so no notification falls in between.
void outgoing_session_t::add_permission_listener(i_permission_listener_t* listener) {
  std::lock_guard<std::mutex> guard(listener_lock_);
  for (i_permission_listener_t* known : permission_listeners_) {
    if (known == listener) return;
  }
  permission_listeners_.push_back(listener);
  for (std::uint32_t permission : {permission_file_manager, permission_record_session,
                                   permission_input, permission_vpn, permission_whiteboard}) {
    listener->permission_changed(permission, permissions_.get(permission));
  }
}

void outgoing_session_t::remove_permission_listener(i_permission_listener_t* listener) {
  // Notifications run under the same lock, so one in progress has finished before the listener is
  // removed, and none follows.
  std::lock_guard<std::mutex> guard(listener_lock_);
  std::erase(permission_listeners_, listener);
}

void outgoing_session_t::on_peer_status(const ref_t<session_packet_14_b_t>& packet) {
  if (posted_to_main([this, packet] { on_peer_status(packet); })) return;
  const std::uint8_t value = packet->flag ? 1 : 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    switch (packet->kind) {
      case 0:
        peer_info_.disk_activity = value;
        break;
      case 1:
        peer_info_.network_activity = value;
        break;
      case 4:
        logger_.info("privacy mode %s%s", value ? "on" : "off",
                     peer_info_.privacy_mode == value ? " (no change)" : "");
        peer_info_.privacy_mode = value;
        break;
      default:
        break;
    }
  }
  // The recording state is kept in an atomic of its own and shown by its own indicator, so it does
  // not go through the peer information.
  if (packet->kind == 3) {
    peer_recording_.store(value != 0);
    ui_->recording_indicator(value != 0);
    return;
  }
  if (packet->kind == 0 || packet->kind == 1 || packet->kind == 4) ui_->peer_info_changed();
}

void outgoing_session_t::on_thumbnail(const ref_t<thumbnail_packet_t>& packet) {
  const std::string& path = config_.thumbnail_path;
  switch (packet->kind) {
    case 3:
      logger_.info("thumbnail is current");
      // The stored picture still holds, so this returns before the change callback at the end.
      return;
    case 2: {
      logger_.info("thumbnail taken from the screen");
      {
        std::lock_guard<std::recursive_mutex> guard(component_lock_);
        if (screen_ && !path.empty()) screen_->write_thumbnail(path);
      }
      break;
    }
    case thumbnail_packet_t::kind_answer: {
      if (path.empty()) break;
      // A symbolic link at the path is not followed: the open fails and nothing is written.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd < 0) break;
      // A picture of no more than a header is not worth a file.
      if (packet->image.size() > 16 && ::ftruncate(fd, 0) == 0) {
        const std::uint8_t* at = packet->image.data();
        std::size_t left = packet->image.size();
        // write() may take less than it is given. Of 1000 bytes with 600 written, the next round
        // starts at byte 600 with 400 left. An interrupted call is repeated; any other failure
        // ends the loop.
        while (left > 0) {
          const ssize_t n = ::write(fd, at, left);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          at += n;
          left -= static_cast<std::size_t>(n);
        }
        logger_.info("thumbnail of %u bytes stored", packet->image.size());
      }
      ::close(fd);
      break;
    }
    default:
      return;
  }
  if (thumbnail_changed_) thumbnail_changed_();
}

void outgoing_session_t::on_chat(const ref_t<session_packet_1b_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Kept for received_chat() even when the session has no chat object.
    received_chat_.push_back(packet->text);
  }
  if (chat_) chat_->on_message_received(packet->text);
}

void outgoing_session_t::on_input_status(const ref_t<input_feedback_packet_t>& packet) {
  const std::uint32_t status = packet->status;
  // The bits are tested in a fixed order and the first match decides. Status 0x22 shows the error
  // and leaves the blocked bit 0x02 unread; only a status without 0x20, 0x80 and 0x08 says whether
  // input is blocked.
  if (status & 0x20) {
    ui_->show_error(2, 0);
  } else if (status & 0x80) {
    ui_->content_view(0x1c);
  } else if (status & 0x08) {
    logger_.warning("the peer reports a notice");
    {
      std::lock_guard<std::mutex> guard(lock_);
      peer_info_.notice_flag = 1;
    }
    ui_->peer_info_changed();
  } else {
    const bool blocked = (status & 0x02) != 0;
    bool changed = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      changed = blocked != remote_input_blocked_;
      remote_input_blocked_ = blocked;
    }
    // The peer may repeat its status, so the screen is told only when the blocked state differs
    // from the last one. It is called after lock_ has been released.
    if (changed) {
      std::lock_guard<std::recursive_mutex> guard(component_lock_);
      if (screen_) screen_->set_remote_input(!blocked);
    }
  }
}

void outgoing_session_t::on_peer_layout(const ref_t<session_packet_1d_t>& packet) {
  if (packet->kind != 1) return;
  const auto layout = static_cast<std::int32_t>(packet->value);
  layouts_.set_peer(layout);
  ui_->text_composition(layout);
}

void outgoing_session_t::on_system_info(const ref_t<system_info_packet_t>& packet) {
  logger_.info("system information with status %u", packet->status);
}

void outgoing_session_t::on_feature_control(const ref_t<feature_control_packet_t>& packet) {
  // Commands 0 and 1 are for the screen, command 2 is for the sound. Each goes under the lock that
  // guards its receiver, and is dropped while there is none.
  if (packet->command == 0 || packet->command == 1) {
    std::lock_guard<std::recursive_mutex> guard(component_lock_);
    if (screen_) {
      screen_->feature_control(packet->command, static_cast<std::uint8_t>(packet->channel),
                               packet->value);
    }
    return;
  }
  if (packet->command == 2) {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (gate_) gate_->push_control(packet);
  }
}

void outgoing_session_t::on_peer_value(const ref_t<session_packet_49_t>& packet) {
  if (posted_to_main([this, packet] { on_peer_value(packet); })) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer_info_.peer_value = static_cast<std::uint8_t>(packet->value);
  }
  ui_->peer_info_changed();
  std::lock_guard<std::recursive_mutex> guard(component_lock_);
  if (screen_) screen_->peer_value(packet->value);
}

void outgoing_session_t::on_cursor_option(const ref_t<session_packet_52_t>&) {
  // Only acted on while the input is captured, which needs a window.
}

// --- the end --------------------------------------------------------------

void outgoing_session_t::end(bool final_end) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // After the first final end every further call returns here, so the object is not destroyed
    // twice by this way.
    if (ending_) return;
    if (final_end) ending_ = true;
    if (facts_.state == state_t::state_ended) {
      // Already closed: only the destruction is left.
    } else {
      // Once final, it stays final. If the link closes with end(false) and the user closes while
      // close_step() is still due, the second call only raises this flag and returns, and
      // close_step() reads it when it is done.
      end_is_final_ = end_is_final_ || final_end;
      if (facts_.state == state_t::state_closing) return;
      facts_.state = state_t::state_closing;
    }
  }
  if (state() == state_t::state_ended) {
    // A final end of a session that has already closed, as when the user dismisses the end dialog.
    // The callback may delete this object, so nothing follows it.
    if (destroy_) destroy_();
    return;
  }
  // The components stop on the control thread; an end reported by the link
  // arrives on one of its workers.
  if (control_) {
    control_->post(base::ret_method_t<void>(this, &outgoing_session_t::close_step), this);
  } else {
    close_step();
  }
}

// Takes the session down in the reverse of its start. Usage is reported while the connection type
// and the parts still exist, and the parts go before the screen they point into.
void outgoing_session_t::close_step() {
  logger_.info("closing");
  report_session_settings();
  ui_->session_closed();
  if (i_permission_listener_t* listener = ui_->permission_listener()) {
    remove_permission_listener(listener);
  }
  if (ticker_) ticker_->stop_ticking();
  // Needs the panel held by the parts, so it precedes their release.
  show_keyboard_at_start(false);
  release_parts();
  // The sound may be stopped only on the control thread. If the closing runs elsewhere, the
  // destructor does it there.
  if (dispatcher_ == nullptr || dispatcher_->is_control_thread()) stop_audio();
  take_screen();
  bool final_end = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    facts_.state = state_t::state_ended;
    connection_type_ = 0;
    // Read under the same lock that sets the state to ended. A final end arriving meanwhile is
    // either seen here or finds the state ended and calls the destroy callback itself, so it
    // cannot get lost.
    final_end = end_is_final_;
  }
  logger_.info("closed");
  if (final_end) {
    ui_->session_status();
    if (destroy_) destroy_();
    return;
  }
  show_end();
}

// Shows the last stored result, or the restart dialog if the peer had announced a restart and
// nothing has ended that wait since.
void outgoing_session_t::show_end() {
  result_t result;
  bool watched = false;
  std::uint32_t client_id = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    result = end_result_;
    watched = peer_watched_;
    client_id = remote_user_.client_id;
  }
  if (watched) {
    ui_->show_dialog(i_session_ui_t::dialog_restart_closed, result);
  } else {
    ui_->set_client_id(client_id);
    ui_->show_dialog(i_session_ui_t::dialog_ended, result);
  }
  ui_->session_status();
}

void outgoing_session_t::close(bool switch_panel, bool final_end) {
  logger_.info("closed by the user");
  (void)switch_panel;
  if (auth_.restart_pending() != 0 && !auth_.pending_volatile_key().empty()) {
    auth_.drop_pending_volatile(true);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces an earlier result, so closing by hand is shown as a normal end.
    end_result_ = success();
    // The closing line belongs to a session that ran; one closed while still connecting gets none.
    if (facts_.state == state_t::state_running) chat_status_lines_.push_back(10);
  }
  tell_chat();
  end(final_end);
}

void outgoing_session_t::reconnect() {
  logger_.info("reconnect asked");
  base::string_t address;
  {
    std::lock_guard<std::mutex> guard(lock_);
    address = remote_user_.alias;
  }
  // Name and flags are handed over before the end, since a final end may destroy this object.
  if (reconnect_) reconnect_(address, config_.feature_flags);
  end(true);
}

void outgoing_session_t::peer_online(std::uint32_t flags, std::uint32_t client_id) {
  // Three things must hold: a restart is awaited, the report is about this peer, and bit 0 of the
  // flags is set. Flags 2 has that bit clear and is ignored, while 3 passes.
  if (auth_.restart_pending() == 0 || client_id != peer_client_id() || (flags & 1u) == 0) return;
  auth_.set_restart_pending(0);
  auth_.drop_pending_volatile(false);
  logger_.info("the restarted peer is online again");
  reconnect();
}

result_t outgoing_session_t::end_result() const {
  std::lock_guard<std::mutex> guard(lock_);
  return end_result_;
}

// --- the user interface's reads and actions -------------------------------

base::string_t outgoing_session_t::panel_title() {
  if (!config_.panel_title.empty()) return config_.panel_title;
  std::lock_guard<std::mutex> guard(lock_);
  // A name of "-" counts as none, so the number is shown in its place.
  if (!remote_user_.alias.empty() && !base::string_t::equals_text("-", remote_user_.alias)) {
    return remote_user_.alias;
  }
  return base::string_t::format("%u", remote_user_.client_id);
}

void outgoing_session_t::wake_on_lan() { send_service(session_wake_packet_t()); }

void outgoing_session_t::on_panel_event(std::int32_t event) {
  if (event == 100) {
    start();
  } else if (event == 101) {
    ui_->content_view(0);
  } else if (event == 102) {
    close(true, true);
  }
}

user_identity_t outgoing_session_t::remote_identity() {
  std::lock_guard<std::mutex> guard(lock_);
  return remote_user_;
}

std::uint32_t outgoing_session_t::state() {
  std::lock_guard<std::mutex> guard(lock_);
  return facts_.state;
}

std::uint32_t outgoing_session_t::connection_type() {
  std::lock_guard<std::mutex> guard(lock_);
  return connection_type_;
}

session_peer_info_t outgoing_session_t::peer_information() {
  std::lock_guard<std::mutex> guard(lock_);
  return peer_info_;
}

std::uint64_t outgoing_session_t::session_time_us() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::uint64_t>(clock_.elapsed());
}

permission_state_t outgoing_session_t::permission_state(std::uint32_t permission) {
  return permissions_.get(permission);
}

std::array<permission_state_t, permission_count> outgoing_session_t::all_permission_states() {
  return permissions_.all();
}

base::string_t outgoing_session_t::peer_display_name() {
  std::lock_guard<std::mutex> guard(lock_);
  // Tries the display name, then the alias, then the number. A display name of "-" with the alias
  // "office" gives "office"; with only the number 7 known it gives "7", and with nothing known
  // "-".
  if (!remote_user_.display_name.empty() &&
      !base::string_t::equals_text("-", remote_user_.display_name)) {
    return remote_user_.display_name;
  }
  if (!remote_user_.alias.empty() && !base::string_t::equals_text("-", remote_user_.alias)) {
    return remote_user_.alias;
  }
  if (remote_user_.client_id != 0) return base::string_t::format("%u", remote_user_.client_id);
  return "-";
}

std::uint32_t outgoing_session_t::peer_client_id() {
  std::lock_guard<std::mutex> guard(lock_);
  return remote_user_.client_id;
}

capabilities_t outgoing_session_t::capability_record() {
  std::lock_guard<std::mutex> guard(lock_);
  return capabilities_;
}

bool outgoing_session_t::keyboard_layouts_differ() { return layouts_.differ(); }

void outgoing_session_t::cancel_clipboard_transfer() {
  // The id is fetched with lock_ before parts_lock_ is taken, so the two are not held together
  // here.
  const std::uint64_t id = peer_information().clipboard_transfer_id;
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (id == 0 || !clipboard_channel_) return;
  logger_.info("clipboard transfer %016llx cancelled", static_cast<unsigned long long>(id));
  clipboard_channel_->cancel_file_transfer(id);
}

bool outgoing_session_t::clipboard_transfer_runs() {
  const std::uint64_t id = peer_information().clipboard_transfer_id;
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  return id != 0 && clipboard_channel_ && clipboard_channel_->offer_waiting(id);
}

tqnet::connection_flags_t outgoing_session_t::connection_flags() {
  std::lock_guard<std::mutex> guard(lock_);
  return connection_flags_;
}

std::uint64_t outgoing_session_t::feature_word() {
  std::lock_guard<std::mutex> guard(lock_);
  return feature_word_;
}

void outgoing_session_t::set_paused(bool paused) {
  playback_control_packet_t packet(playback_control_packet_t::kind_pause);
  packet.flag = paused;
  send_service(packet);
}

void outgoing_session_t::set_speed(float factor) {
  playback_control_packet_t packet(playback_control_packet_t::kind_speed);
  const float scaled = factor * static_cast<float>(playback_control_packet_t::speed_unit);
  // Converting a float that does not fit is undefined, so it is checked first. 4294967040 is the
  // largest float below 2 to the power of 32. Zero, negative and too large values, and a value
  // that is not a number, all send 0.
  packet.value32 = scaled > 0.0f && scaled < 4294967040.0f ? static_cast<std::uint32_t>(scaled) : 0;
  send_service(packet);
}

void outgoing_session_t::restart() {
  logger_.info("playback restarted");
  send_service(playback_control_packet_t(playback_control_packet_t::kind_restart));
}

void outgoing_session_t::seek(double fraction) {
  playback_control_packet_t packet(playback_control_packet_t::kind_seek);
  std::uint64_t length = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    length = recording_length_;
  }
  // Keeps the position inside the recording. With a length of 2000 a fraction of 0.25 seeks to 500
  // and 1.5 to 2000. Before the service has reported a length, every position comes out as 0.
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  packet.value64 = static_cast<std::uint64_t>(static_cast<double>(length) * fraction);
  logger_.info("seek to %.3f", fraction);
  send_service(packet);
}

// The actions send the text while the parts exist. Before the start and after the close it goes
// straight to the channel, except in a playback, where it is dropped.
void outgoing_session_t::send_chat_message(const base::string_t& text) {
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) {
      parts_->actions.send_chat_message(text);
      return;
    }
  }
  if (!is_playback()) channel_.send(session_packet_1b_t(text), chat_queue, default_channel);
}

// Passes on the status lines that the chat has not seen. With three lines queued and one told, it
// takes the last two and sets the count to 3. Copy and count change under one lock, so two threads
// calling at once do not tell a line twice. The caller must not hold lock_.
void outgoing_session_t::tell_chat() {
  if (!chat_) return;
  std::vector<std::uint32_t> lines;
  std::uint32_t peer = 0;
  base::string_t name;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines.assign(chat_status_lines_.begin() + static_cast<std::ptrdiff_t>(chat_lines_told_),
                 chat_status_lines_.end());
    chat_lines_told_ = chat_status_lines_.size();
    peer = remote_user_.client_id;
  }
  // The display text, where "-" stands for no name.
  name = peer_display_name();
  for (std::uint32_t kind : lines) {
    // The request line names ourselves.
    if (kind == chat_request_sent) {
      chat_->add_status_message(chat_request_sent, config_.own_identity.client_id,
                                chat_->own_name(), 0);
    } else {
      chat_->add_status_message(static_cast<std::int32_t>(kind), peer, name, 0);
    }
  }
}

base::string_t outgoing_session_t::first_vpn_address() {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_addresses_set_ ? vpn_local_.to_string() : base::string_t();
}

base::string_t outgoing_session_t::second_vpn_address() {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_addresses_set_ ? vpn_remote_.to_string() : base::string_t();
}

void outgoing_session_t::on_files_offered(std::uint64_t transfer_id) {
  if (posted_to_main([this, transfer_id] { on_files_offered(transfer_id); })) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer_info_.clipboard_transfer_id = transfer_id;
  }
  ui_->peer_info_changed();
}

void outgoing_session_t::on_paste_progress(std::uint32_t value, std::uint64_t transfer_id) {
  if (posted_to_main([this, value, transfer_id] { on_paste_progress(value, transfer_id); })) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer_info_.file_progress = value;
  }
  ui_->peer_info_changed();
}

void outgoing_session_t::apply_bandwidth_limit(const base::string_t& message) {
  std::uint32_t enable = 0;
  std::uint32_t after = 0;
  // Text that does not parse leaves the limit as it is, and nothing is sent.
  if (!parse_bandwidth_limit(message, enable, after)) {
    logger_.error("bandwidth limit text not understood");
    return;
  }
  send_service(session_packet_5a_t(enable, after));
}

// The lock protects only the lookup. The pointer is good until the parts are rebuilt or released,
// so it is to be fetched anew for each use and not kept.
session_settings_t* outgoing_session_t::session_settings() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  return parts_ ? &parts_->settings : nullptr;
}

session_actions_t* outgoing_session_t::session_actions() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  return parts_ ? &parts_->actions : nullptr;
}

// --- input from the window ------------------------------------------------

template <class result_t_, class fn_t>
result_t_ outgoing_session_t::with_input(result_t_ none, fn_t&& fn) {
  // Every input call passes through here. It returns the given default unless the parts exist and
  // the session runs, and it holds the lock during the call, so the parts cannot be released under
  // it. Input before the start or after the end is simply dropped.
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || !parts_facts_.running()) return none;
  return fn(*parts_);
}

bool outgoing_session_t::peer_has_keyboard2() {
  return with_input(false, [](parts_t& parts) { return parts.forwarder.has_keyboard2(); });
}

bool outgoing_session_t::peer_has_unicode_keys() {
  return with_input(false, [](parts_t& parts) { return parts.forwarder.has_unicode_keys(); });
}

bool outgoing_session_t::sends_characters() {
  return with_input(false, [](parts_t& parts) { return parts.forwarder.sends_characters(); });
}

void outgoing_session_t::pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                                       std::int16_t wheel) {
  // The 0 only gives the template a result type; methods without a result ignore it.
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_pointer(buttons, x, y, wheel);
    return 0;
  });
}

void outgoing_session_t::relative_pointer_event(std::uint32_t buttons, std::int32_t dx,
                                                std::int32_t dy, std::int16_t wheel) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_relative_pointer(buttons, dx, dy, wheel);
    return 0;
  });
}

bool outgoing_session_t::key_event(const key_event_t& event, bool force) {
  // False also covers a session that is not running, so the caller cannot tell that from a key the
  // forwarder did not send.
  return with_input(false, [&](parts_t& parts) { return parts.forwarder.send_key(event, force); });
}

void outgoing_session_t::mobile_key_event(const key_event_t& event) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_mobile_key(event);
    return 0;
  });
}

bool outgoing_session_t::text_input(const base::string_t& text) {
  return with_input(false, [&](parts_t& parts) { return parts.forwarder.send_text(text); });
}

void outgoing_session_t::layout_changed() {
  with_input(0, [](parts_t& parts) {
    parts.forwarder.notify_layout_change();
    return 0;
  });
}

void outgoing_session_t::motion_input(const extended_pointer_packet_t& record) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_motion_input(record);
    return 0;
  });
}

void outgoing_session_t::set_input_capture(bool capture, bool keep_cursor) {
  with_input(0, [&](parts_t& parts) {
    parts.capture.set_pointer_capture(capture, keep_cursor);
    return 0;
  });
}

std::vector<base::string_t> outgoing_session_t::received_chat() const {
  // Returns a copy, because link workers may add to the list as soon as the lock is free.
  std::lock_guard<std::mutex> guard(lock_);
  return received_chat_;
}

std::vector<std::uint32_t> outgoing_session_t::chat_status_lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return chat_status_lines_;
}

}  // namespace app
