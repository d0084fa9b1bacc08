/*
 * Runs the user's side of incoming remote-control sessions: it registers with the service, takes
 * session links from it, and stops when the last counted session ends, the service link closes or
 * a stop is requested. start() does its work on the dispatcher's control thread, where sessions
 * are also built; a timer on the main queue drops late links and reads chat lines. A session ends
 * in two steps: end_session() asks for the end, then the posted teardown reaches
 * on_session_ended(), which removes and deletes it. entries_ holds the backend's own facts on each
 * session and is read and changed under sessions_lock(). Sessions hold raw pointers to the desktop
 * components here, so those must outlive them.
 */
#include "session/incoming/backend/linux_backend.h"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/client/guarded_packet_handler.h"
#include "app/identity/identity_picture.h"
#include "app/identity/own_identity.h"
#include "app/invitations/invitation_store.h"
#include "app/ipc/ipc_prefix.h"
#include "app/ipc/ipc_role.h"
#include "app/platform/external_commands.h"
#include "app/startup/console_user_watch.h"
#include "base/error/exception.h"
#include "base/error/result_codes.h"
#include "base/net/host_info.h"
#include "base/process/named_event.h"
#include "base/system/cpu_count.h"
#include "base/system/env_helpers.h"
#include "base/threading/event_worker.h"
#include "base/time/time_values.h"
#include "channels/accept/session_acceptor.h"
#include "channels/audio/audio_capture.h"
#include "channels/clipboard/clipboard_monitor.h"
#include "channels/input/input_injector.h"
#include "config/i18n/ui_language.h"
#include "config/locations/data_locations.h"
#include "config/store/config_host.h"
#include "config/store/config_item.h"
#include "filetransfer/clipboard_file_transfer.h"
#include "filetransfer/file_manager_host.h"
#include "imaging/encoder/capture_display.h"
#include "platform/capture/screen_capture.h"
#include "platform/clipboard/clipboard.h"
#include "platform/input/input_block_source.h"
#include "platform/input/input_injector.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "protocol/records/permission.h"
#include "protocol/service/link_packets.h"
#include "session/incoming/backend/backend_privacy.h"
#include "session/incoming/backend/chat_input.h"
#include "session/incoming/backend/local_block_rule.h"
#include "session/incoming/backend/permission_switch.h"
#include "session/incoming/incoming_session.h"

extern char** environ;

namespace app {

namespace {

// In microseconds: 100000 is a tenth of a second, so the accept time limit and the chat file are
// both looked at about ten times a second.
constexpr std::uint32_t sweep_interval_us = 100000;
// The one value of session_packet_45_t that on_privacy_packet() acts on; the rest are ignored.
constexpr std::uint8_t privacy_interrupted = 3;
// The bit in a session's flags that on_session_stopping() needs set before it locks the screen.
constexpr std::uint32_t kind_screen = 0x1;
// How long a session's ticket waits for the session's announcement; only
// the service links a session, so only a fault makes it wait in vain.
constexpr std::uint32_t announcement_wait_ms = 5000;

result_t user_close() { return result_t::from_desk_rt_code(desk_rt_user_close); }
// For links that never became a served session: those not from the service and those not accepted
// in time. Sessions that the backend ends by a stop or a request get user_close() instead.
result_t closed_by_user() { return result_t::from_tqnet_code(tqnet_closed_user); }

// The sound server's samples into the sessions' audio component.
class audio_feed_t final : public platform::i_audio_capture_sink_t {
 public:
  // Keeps only a reference, so the audio component must outlive this sink;
  // build_desktop_components() resets the sink first when the sound server is missing.
  explicit audio_feed_t(audio_capture_t& audio) : audio_(audio) {}
  void on_audio_frame(const std::uint8_t* pcm, std::size_t bytes) override {
    audio_.push_pcm(pcm, static_cast<std::uint32_t>(bytes));
  }
  // Only logged: the sessions go on, without further sound.
  void on_stream_stopped(const std::string& why) override {
    base::logger_t("backend").warning("The desktop's sound stopped: %s", why.c_str());
  }

 private:
  audio_capture_t& audio_;
};

// logind's lock of the caller's session, without a shell.
void lock_with_logind() {
  // argv needs writable char pointers, so the words live in local strings that stay in place until
  // posix_spawn has returned.
  std::string program = platform::system_path("/usr/bin/loginctl");
  std::string verb = "lock-session";
  char* argv[] = {program.data(), verb.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps descriptors 0 to 2 only; without this it would inherit any of the backend's
  // sockets and files not marked close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, so any nonzero result means that
  // no child runs.
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    base::logger_t("backend").warning("The screen could not be locked");
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

linux_backend_t::linux_backend_t(backend_options_t options)
    : linux_backend_t(platform::main_queue(), std::move(options)) {}

// The base class is initialised first, so permission_profiles is read from options before the move
// into options_ empties it. An id given in the options replaces the process's own as self_, under
// which the backend registers and listens.
linux_backend_t::linux_backend_t(platform::main_queue_t& queue, backend_options_t options)
    : controlled_side_app_t(queue, options.permission_profiles),
      options_(std::move(options)),
      logger_("backend"),
      dispatcher_(base::logical_cpu_count()),
      exec_{&dispatcher_, &wake_},
      self_(options_.self.is_valid() ? options_.self : base::upid_t(base::current_pid())),
      ns_(false),
      session_endpoint_(&dispatcher_, &wake_),
      service_endpoint_(&dispatcher_, &wake_),
      answers_(this),
      texts_(std::make_unique<ui_texts_t>(*provider(), base::string_t())),
      identity_(std::make_unique<own_identity_t>(nullptr, provider(), &identity_picture_png, [] {
        return base::user_name_of_uid(static_cast<std::uint32_t>(::geteuid()));
      })) {
  // Made before the store, which is handed the raw pointer; without a factory the store gets null.
  if (options_.make_invitation_profiles)
    invitation_profiles_ = options_.make_invitation_profiles(provider());
  invitations_ = std::make_unique<invitation_store_t>(provider(), invitation_profiles_.get());
  if (options_.prefix.empty()) options_.prefix = service_ipc_prefix();
  // Filling in the default here is what lets lock_screen() call the option without a check.
  if (!options_.lock_screen) options_.lock_screen = lock_with_logind;
  // The file's end is noted at construction, so lines appended between here and the first timer
  // tick are still sent.
  if (!options_.chat_input.empty()) {
    chat_input_ = std::make_unique<chat_input_file_t>(options_.chat_input);
  }
  messages_ = std::make_unique<message_system_t>(&dispatcher_, provider(), this);
}

// The timer goes first, since its callback uses this object. request_stop() does nothing if a stop
// was already asked for, and the wait for the teardowns is limited to 10000 ms before the
// dispatcher is stopped.
linux_backend_t::~linux_backend_t() {
  if (sweep_timer_ != 0) queue().cancel_timer(sweep_timer_);
  request_stop();
  wait_stopped(10000);
  dispatcher_.stop();
}

// One clock for ticket times and link times, which are compared with each other; a clock in the
// options replaces the uptime for all of them.
std::uint64_t linux_backend_t::now_ms() {
  return options_.now_ms ? options_.now_ms() : base::uptime_ms();
}

// Runs the start on the control thread and waits for its outcome. On failure the backend is marked
// stopped at once, so that a later wait_stopped() returns without waiting; on success started_
// tells request_stop() that there is something to shut down.
bool linux_backend_t::start() {
  dispatcher_.start();
  // The task writes to this local by reference, so sync() must not return before the task has run.
  bool started = false;
  dispatcher_.run_on_control_thread(
      base::ret_method_t<void>([this, &started] { start_on_control_thread(started); }));
  dispatcher_.sync();
  if (!started) {
    mark_stopped();
    return false;
  }
  started_.store(true);
  sweep_timer_ = queue().add_timer(sweep_interval_us, [this] {
    drop_unaccepted_sessions();
    poll_chat_input();
  });
  return true;
}

// Sets started only at its very end, so each early return makes start() fail. A missing service, a
// refused registration and an endpoint that cannot listen are fatal; a failed connection to the
// service, missing desktop components and a failed start signal are not.
void linux_backend_t::start_on_control_thread(bool& started) {
  logger_.info("backend starting");
  service_ = ns_.find_service(options_.prefix);
  if (!service_.is_valid()) {
    logger_.error("No running service to link to");
    return;
  }
  service_uid_ = ns_.service_uid();
  // Needs service_uid_ from the line before. The answer is worked out once and given to each
  // session, so a later change of console user does not alter it.
  block_input_supported_ = service_can_block_input();
  if (!ns_.register_self(ipc_role_backend, self_)) {
    logger_.error("The IPC namespace refused the backend");
    return;
  }
  // The settings layer follows the kind of service: the system file for a system-wide one, the
  // user's file otherwise.
  add_file_layers(ns_.is_global() ? config_system_system_file : config_user_system_file);
  // The connect queue exists before the service hears of this backend: the
  // service connects as soon as its announcement is taken.
  if (!session_endpoint_.listen(ns_.scope(), self_)) {
    logger_.error("The session endpoint cannot listen");
    // Undoes the registration, so that no service finds a backend that cannot take links.
    ns_.unregister_self();
    return;
  }

  using self_t = linux_backend_t;
  // The handlers are all added before the endpoint starts, so that the first packets from the
  // service already find them.
  if (service_endpoint_.connect(ns_.scope(), self_, service_)) {
    service_endpoint_.set_close_handler([this] { on_service_link_closed(); });
    service_endpoint_.add_packet_handler(
        guarded_packet_handler_t<service_packet_07_t, self_t>(this, &self_t::on_settings_reload));
    service_endpoint_.add_packet_handler(
        guarded_packet_handler_t<session_packet_45_t, self_t>(this, &self_t::on_privacy_packet));
    service_endpoint_.add_packet_handler(
        guarded_packet_handler_t<session_announce_packet_t, self_t>(this, &self_t::on_announce));
    {
      // file_manager_ is reached from packet handlers, session ends and the shutdown, so each use
      // takes this lock.
      std::lock_guard<std::mutex> guard(file_manager_lock_);
      // Both callbacks take sessions_lock(), and the host may call them while file_manager_lock_
      // is held. The order is therefore file manager lock first: code holding sessions_lock() must
      // not take file_manager_lock_, or the two can deadlock.
      file_manager_ = std::make_unique<file_manager_host_t>(
          &file_manager_link_, provider(),
          [this](std::int32_t session_id) { return file_manager_permitted(session_id); },
          [this](std::int32_t session_id) { return peer_os_of(session_id); });
    }
    service_endpoint_.add_packet_handler(
        guarded_packet_handler_t<channel_envelope_packet_t, self_t>(this, &self_t::on_envelope));
    service_endpoint_.add_packet_handler(
        guarded_packet_handler_t<session_packet_50_t, self_t>(this, &self_t::on_reads_paused));
    register_service_handlers();
    service_endpoint_.start();
    string_map_t properties;
    properties.set("client.language", base::system_language());
    if (!service_endpoint_.send(client_properties_packet_t(properties, base::auto_blob_t(), 0))) {
      logger_.error("The client properties did not reach the service");
    }
    messages_->attach_endpoint(&service_endpoint_);
    base::string_t language;
    provider()->get("tq.ui.lang", language);
    // An empty or unset language setting falls back to the system's language.
    messages_->set_language(language.empty() ? base::system_language() : language);
    messages_->set_dpi(96);
    messages_->start();
    messages_->request_channel(app_message_t::settings_channel);
  } else {
    logger_.error("No link to the service %u; going on without it", service_.pid);
  }
  // Must come before the accept handler is set: build_session() copies the component pointers as
  // they are, so a session built earlier would lack them for its whole life.
  if (options_.desktop_components) build_desktop_components();
  // Links can queue from listen() on, but they are taken up only from here.
  session_endpoint_.set_accept_handler([this] { accept_link(); });
  session_endpoint_.start();
  usage_reporter().init(&service_endpoint_, own_identity().display_name, provider());
  logger_.info("backend registered, service %u (global: %s)", service_.pid,
               ns_.is_global() ? "yes" : "no");
  // A poll interval of 0 turns the console watch off.
  if (options_.console_poll_ms != 0) {
    // The watch's thread only posts: the sessions are walked here.
    console_watch_ = std::make_unique<console_user_watch_t>(
        [this](std::uint32_t) {
          dispatcher_.poster()->post(
              base::ret_method_t<void>([this] { on_console_user_switched(); }), nullptr);
        },
        options_.console_poll_ms,
        options_.console_user ? options_.console_user
                              : console_user_watch_t::uid_source_t(console_user_uid_now));
  }
  started = true;
  signal_started();
}

// Answers whether sessions may offer to block local input. The rule on user ids and service kind
// is asked first, then whether the display has devices to hold; the uid and device sources can be
// replaced through the options.
bool linux_backend_t::service_can_block_input() {
  local_block_facts_t facts;
  facts.backend_uid =
      options_.own_uid ? options_.own_uid() : static_cast<std::uint32_t>(::geteuid());
  facts.service_uid = service_uid_;
  facts.console_uid = options_.console_user ? options_.console_user() : console_user_uid_now();
  facts.system_wide = ns_.is_global();
  const bool allowed = service_blocks_for(facts);
  // The display is asked only when the rule allows the block, so devices implies allowed. The log
  // relies on this: allowed without devices means that the display is the reason.
  const bool devices =
      allowed && (options_.input_block_available ? options_.input_block_available()
                                                 : platform::x11_input_block_available());
  logger_.info("local input block %s",
               devices   ? "supported"
               : allowed ? "unsupported: the display has no devices to hold"
                         : "unsupported: the service holds the console's devices only for the "
                           "console user's own backend");
  return devices;
}

void linux_backend_t::signal_started() {
  // A service that asked for an elevated start waits for this; with
  // nobody waiting the signal goes with the event's last handle.
  base::named_event_t event;
  const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
  // The event is named after this user's uid and opened with the service's uid as the other party.
  // A failure is only logged; the backend still counts as started.
  if (!event.open_shared(ns_.scope().backend_started(uid), base::named_event_t::owner_only,
                         service_uid_)) {
    logger_.warning("The start cannot be signalled");
    return;
  }
  event.signal();
}

void linux_backend_t::build_desktop_components() {
  // Each component only where the desktop offers it: a session without
  // one simply lacks that feature.
  clipboard_ = platform::make_x11_clipboard();
  private_board_ = platform::make_x11_clipboard("KORVANE_PRIVATE");
  // Both boards are needed: with only one, clipboard_parts_ stays null and sessions get no
  // clipboard at all. The parts hold raw pointers to the members made here, which must stay in
  // place while sessions use them.
  if (clipboard_ && private_board_) {
    clipboard_monitor_ = std::make_unique<clipboard_monitor_t>(*clipboard_);
    clipboard_parts_ = std::make_unique<clipboard_parts_t>();
    clipboard_parts_->monitor = clipboard_monitor_.get();
    clipboard_parts_->general = clipboard_.get();
    clipboard_parts_->private_board = private_board_.get();
    command_runner_ = make_process_command_runner();
    // The folder is looked up when the callback runs, not now.
    clipboard_files_ = std::make_unique<clipboard_file_transfer_t>(
        [] { return std::string(data_locations::incoming_dir().c_str()); },
        [this](const std::string& folder) {
          logger_.info("Clipboard files pasted into \"%s\"", folder.c_str());
          if (!external_commands_t(*command_runner_).open_folder(folder)) {
            logger_.info("The pasted files' folder was not opened");
          }
        });
    clipboard_parts_->files = clipboard_files_.get();
  } else {
    logger_.info("No X clipboard: sessions go without clipboard sharing");
  }
  audio_ = std::make_unique<audio_capture_t>(&dispatcher_, 1);
  audio_sink_ = std::make_unique<audio_feed_t>(*audio_);
  std::string problem;
  // Capture may deliver samples as soon as it starts, so the sink and the audio component exist
  // before this call. On failure the sink is reset before the component it refers to.
  audio_stream_ = platform::start_pulse_audio_capture(*audio_sink_, problem);
  if (!audio_stream_) {
    logger_.info("No sound server: sessions go without audio (%s)", problem.c_str());
    audio_sink_.reset();
    audio_.reset();
  }
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset. Returning here leaves capture, input monitor, privacy,
  // screen watch and injector null, and build_session() passes those nulls on.
  if (display == nullptr || *display == '\0') {
    logger_.info("No X display: sessions go without the screen and input");
    return;
  }
  capture_ = std::make_unique<imaging::capture_display_t>(platform::x11_screen_capture());
  input_monitor_ = backend_input_monitor_t::make();
  if (!input_monitor_) {
    logger_.info("No X input events: sessions go without the local cursor and pointer reports");
  }
  privacy_ = backend_privacy_t::make([this](std::string_view state) {
    usage_reporter().report({3, 1}, "privacy", base::string_t(std::string(state).c_str()));
  });
  if (!privacy_) logger_.info("The screens cannot be blanked: sessions go without privacy mode");
  screen_state_ = platform::make_x11_screen_state_source();
  // The watch works on a reference to the source, so the source must live at least as long.
  if (screen_state_) {
    screen_watch_ = std::make_unique<platform::screen_state_watch_t>(
        *screen_state_,
        [this](const platform::screen_state_t& now, const platform::screen_state_t& before) {
          on_screen_state(now, before);
        });
  }
  platform_injector_ = platform::make_x11_input_injector();
  if (platform_injector_) {
    input_injector_options_t injector_options;
    // The General page's switch, in this user's settings; off unless set.
    injector_options.desktop_shortcuts = [this] {
      // Read each time the injector asks, so a changed setting counts without rebuilding the
      // injector.
      return config::read_bool_setting(provider(), "tq.ui.enable_system_shortcuts", false);
    };
    injector_ = std::make_unique<input_injector_t>(platform_injector_.get(), injector_options);
    injector_->set_input_guard(options_.input_guard);
  } else {
    logger_.info("No XTest: sessions go without input");
  }
}

// Compares the two states and acts on changes only. A saver change is just logged; a sleep change
// is also passed to the capture.
void linux_backend_t::on_screen_state(const platform::screen_state_t& now,
                                      const platform::screen_state_t& before) {
  if (now.saver_on != before.saver_on) {
    logger_.info("The screen saver %s: the screen counts as %s", now.saver_on ? "shows" : "went",
                 now.saver_on ? "locked" : "unlocked");
  }
  if (now.asleep != before.asleep) {
    logger_.info("The screens %s", now.asleep ? "sleep" : "woke up");
    if (capture_) capture_->set_screens_asleep(now.asleep);
  }
}

// First half of the ticket check: the service names a session id and its secret here, and the
// session's own link must then present both to check_ticket in build_session(). The two arrive
// over different links, so either can come first.
void linux_backend_t::on_announce(const base::auto_acquire_t<session_announce_packet_t>& packet) {
  // Only the service's own link carries announcements.
  if (!tickets_.announce(packet->session_id, packet->secret, now_ms())) {
    logger_.warning("A session announcement without a usable secret");
    return;
  }
  logger_.info("session %u announced", packet->session_id);
}

// The host reports the type of the packet inside the envelope. Types 0x28 and 0x29 pass silently
// and the others are logged, after the lock has been released.
void linux_backend_t::on_envelope(const base::auto_acquire_t<channel_envelope_packet_t>& packet) {
  std::int32_t type = -1;
  {
    std::lock_guard<std::mutex> guard(file_manager_lock_);
    if (!file_manager_) return;
    type = file_manager_->handle_ipc_packet(*packet);
  }
  if (type != 0x28 && type != 0x29) {
    logger_.warning("An envelope of packet %d from the service dropped", type);
  }
}

void linux_backend_t::on_reads_paused(const base::auto_acquire_t<session_packet_50_t>& packet) {
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  if (!file_manager_) return;
  file_manager_->set_reads_paused(packet->flag, static_cast<std::int32_t>(packet->value),
                                  packet->second_value);
}

// Looks up the session's current permission at each call and answers no whenever in doubt: for an
// unknown id, or for a session that is not accepted, refused or dropped.
bool linux_backend_t::file_manager_permitted(std::int32_t session_id) {
  // Checked before the cast to unsigned, where -1 would become 4294967295. It also keeps id 0,
  // which end_file_manager() treats as no id, from matching a session.
  if (session_id <= 0) return false;
  std::lock_guard<std::recursive_mutex> guard(sessions_lock());
  for (const entry_t& entry : entries_) {
    if (!entry.accepted || entry.refused || entry.dropped) continue;
    if (entry.session->service_session_id() != static_cast<std::uint32_t>(session_id)) continue;
    return entry.session->permissions().permission_state(permission_file_manager).is_active();
  }
  return false;
}

// Unlike file_manager_permitted(), this does not ask whether the session is accepted; 0 means that
// no session has the id.
std::uint16_t linux_backend_t::peer_os_of(std::int32_t session_id) {
  if (session_id <= 0) return 0;
  std::lock_guard<std::recursive_mutex> guard(sessions_lock());
  for (const entry_t& entry : entries_) {
    if (entry.session->service_session_id() != static_cast<std::uint32_t>(session_id)) continue;
    return entry.session->facts().peer_caps.os_code;
  }
  return 0;
}

// Must run before the session is deleted, since it reads the id from it, and without
// sessions_lock() held, because it takes file_manager_lock_.
void linux_backend_t::end_file_manager(incoming_session_t* session) {
  const std::uint32_t id = session->service_session_id();
  if (id == 0) return;
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  if (file_manager_ && file_manager_->find(static_cast<std::int32_t>(id)) != nullptr) {
    file_manager_->remove_session(static_cast<std::int32_t>(id));
  }
}

user_identity_t linux_backend_t::own_identity() { return identity_->identity(); }

void linux_backend_t::accept_link() {
  if (stop_requested_.load()) {
    logger_.info("A session link while stopping; left unaccepted");
    return;
  }
  // Sessions are built on the control thread, where their handlers go.
  dispatcher_.run_on_control_thread(base::ret_method_t<void>([this] { build_session(); }));
}

// Both the process id and the uid must match the service found at the start; a process id alone
// can be reused by another user's process. A link whose peer cannot be read is refused as well.
bool linux_backend_t::link_is_from_service(incoming_session_t& session) {
  const std::optional<ipc_peer_t> peer = session.ipc().peer();
  if (!peer) return false;
  if (peer->process.pid != service_.pid || peer->uid != service_uid_) {
    logger_.warning("A session link from process %u (uid %u), not from the service; refused",
                    peer->process.pid, peer->uid);
    return false;
  }
  return true;
}

void linux_backend_t::build_session() {
  // Asked again because a stop may have come between accept_link() and this task.
  if (stop_requested_.load()) return;
  incoming_session_deps_t deps;
  deps.dispatcher = &dispatcher_;
  deps.messages = messages_.get();
  deps.wake = &wake_;
  deps.provider = provider();
  // Made for the first session and shared by the later ones.
  if (!profiles_ && options_.make_profiles) profiles_ = options_.make_profiles(provider());
  deps.profiles = profiles_.get();
  deps.listener = &session_endpoint_;
  deps.platform = &answers_;
  deps.clipboard = clipboard_parts_.get();
  deps.state_holder = &state_holder_;
  deps.capture = capture_.get();
  deps.input_monitor = input_monitor_ ? input_monitor_->monitor() : nullptr;
  deps.privacy = privacy_.get();
  deps.audio_device = audio_.get();
  deps.injector = injector_.get();
  // The session gets a raw pointer and the entry in entries_ shares ownership, so the block
  // outlives the session. The key is raised for each session, which keeps their blocks apart in
  // input_blocks_.
  auto input_block = std::make_shared<session_input_block_t>(input_blocks_, ++next_block_key_);
  deps.local_input = input_block.get();
  deps.block_input_supported = block_input_supported_;
  deps.own_identity = [this] { return own_identity(); };
  deps.invitation_valid = [this](const base::auto_blob_t& token, std::uint32_t client_id) {
    return invitations_->consume_created(token, client_id);
  };
  deps.make_acceptor = [this](incoming_session_t& session) { return accept_session(&session); };
  deps.on_vpn_request = [this](incoming_session_t& session) { on_vpn_request(&session); };
  deps.check_ticket = [this](std::uint32_t session_id, const base::auto_blob_t& secret) {
    {
      // The announcement may still be on its way through another worker.
      base::event_worker_t::long_operation_t waiting;
      // Gives the announcement up to 5000 ms to arrive and decides nothing itself; redeem() gives
      // the verdict whether or not the wait ran out.
      tickets_.wait_for_announcement(session_id, announcement_wait_ms);
    }
    return tickets_.redeem(session_id, secret, now_ms());
  };
  std::shared_ptr<i_whiteboard_overlay_t> whiteboard;
  if (options_.whiteboard)
    whiteboard = options_.whiteboard(next_board_user_.fetch_add(1), provider());
  deps.whiteboard = whiteboard.get();
  deps.make_pointer_overlay = options_.pointer_overlay;
  deps.display_selected = options_.monitor_watched;
  deps.recording_frame = options_.recording_frame;
  // The session posts its teardown once, after it has been built.
  auto built = std::make_shared<incoming_session_t*>(nullptr);
  // The callback has to exist before the session does, so it shares a pointer that is filled in
  // after construction. The end is posted and not run directly, because on_session_ended() deletes
  // the very session whose code is making this call.
  deps.teardown = [this, built] {
    incoming_session_t* ended = *built;
    dispatcher_.poster()->post(base::ret_method_t<void>([this, ended] { on_session_ended(ended); }),
                               nullptr);
  };
  incoming_session_t* session = nullptr;
  try {
    // A throwing constructor leaves nothing to undo, since the session is not yet in any list.
    session = new incoming_session_t(deps);
    *built = session;
  } catch (const base::exception_t& failure) {
    logger_.error("The session could not be built: %s", failure.what());
    return;
  }
  // The peer is read from the session's own link, so it can be checked only once the session is
  // built.
  const bool from_service = link_is_from_service(*session);
  std::size_t count = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(sessions_lock());
    // A refused session is listed too, so that its end takes the same path through
    // on_session_ended() and it is deleted there.
    add_session(session);
    entry_t entry;
    entry.session = session;
    entry.whiteboard = whiteboard;
    entry.linked_ms = now_ms();
    entry.refused = !from_service;
    entry.input_block = input_block;
    entries_.push_back(entry);
    count = accepted_count();
  }
  if (!from_service) {
    session->end_session(closed_by_user());
    return;
  }
  logger_.info("session link accepted (%zu sessions)", count);
}

// Counts every entry that is not refused, including those still waiting to be accepted: one
// accepted, one waiting and one refused give 2. The lock is recursive, so callers may already hold
// it.
std::size_t linux_backend_t::accepted_count() {
  std::lock_guard<std::recursive_mutex> guard(sessions_lock());
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const entry_t& entry) { return !entry.refused; }));
}

// Collects the late sessions under the lock and ends them after releasing it.
void linux_backend_t::drop_unaccepted_sessions() {
  const std::uint64_t now = now_ms();
  std::vector<incoming_session_t*> late;
  {
    std::lock_guard<std::recursive_mutex> guard(sessions_lock());
    for (entry_t& entry : entries_) {
      // With a link made at 1000 and a limit of 5000, the first sweep at 6000 or later drops it;
      // at 5999 the difference is 4999 and it stays.
      if (entry.accepted || entry.refused || entry.dropped ||
          now - entry.linked_ms < options_.accept_wait_ms) {
        continue;
      }
      // The entry stays listed until the teardown has run, so without this mark the next sweeps
      // would end the session again.
      entry.dropped = true;
      late.push_back(entry.session);
    }
  }
  for (incoming_session_t* session : late) {
    logger_.info("A session was not accepted in time; dropped");
    session->end_session(closed_by_user());
  }
}

// Reads and parses on the timer's side, then posts each line to the dispatcher in file order,
// because switches and chat act on the sessions.
void linux_backend_t::poll_chat_input() {
  if (!chat_input_) return;
  for (const std::string& line : chat_input_->poll()) {
    if (is_permission_switch(line)) {
      std::string error;
      const std::optional<permission_switch_t> change = parse_permission_switch(line, error);
      if (!change) {
        logger_.warning("A permission switch not taken: %s", error.c_str());
        // A malformed switch is dropped, not passed on: the peer never sees it as chat.
        continue;
      }
      // Copies the value out of the optional, which is gone by the time the task runs.
      dispatcher_.poster()->post(
          base::ret_method_t<void>([this, change = *change] { switch_permission(change); }),
          nullptr);
      continue;
    }
    const base::string_t text(base::string_t::utf8, line.data(),
                              static_cast<std::int64_t>(line.size()));
    dispatcher_.poster()->post(base::ret_method_t<void>([this, text] {
                                 if (!send_local_chat(text))
                                   logger_.info("A chat line with no session to take it");
                               }),
                               nullptr);
  }
}

void linux_backend_t::switch_permission(const permission_switch_t& change) {
  logger_.info("The local user switches permission %s %s", permission_log_name(change.permission),
               change.on ? "on" : "off");
  // As the accept window's switch: the profile's bit, applied and reported
  // to the peer and to the session host (under the list's lock, as the
  // privacy block's end is).
  std::lock_guard<std::recursive_mutex> guard(sessions_lock());
  // Applies to the sessions accepted now. Nothing is remembered here, so one accepted later keeps
  // the permissions it comes with.
  for (const entry_t& entry : entries_) {
    if (!entry.accepted || entry.refused) continue;
    entry.session->permissions().set_permission(change.permission, change.on);
  }
}

// Chat goes to one session only: the earliest linked one that is accepted and has an acceptor.
// Returns false if there is none.
bool linux_backend_t::send_local_chat(const base::string_t& text) {
  std::shared_ptr<session_acceptor_t> acceptor;
  {
    std::lock_guard<std::recursive_mutex> guard(sessions_lock());
    for (const entry_t& entry : entries_) {
      if (!entry.accepted || entry.refused) continue;
      // Shared ownership keeps the acceptor alive after the lock is released, so the message is
      // sent without holding it.
      acceptor = entry.session->acceptor();
      if (acceptor) break;
    }
  }
  if (!acceptor || acceptor->session() == nullptr) return false;
  // As the accept window's chat pane sends: shown, logged and sent.
  acceptor->send_chat_message(text);
  return true;
}

// Marks the session as accepted, which ends its time limit in drop_unaccepted_sessions(), and then
// gives it an acceptor, with a window if the options make one. A refused session keeps its state
// even if it gets this far.
std::shared_ptr<session_acceptor_t> linux_backend_t::accept_session(incoming_session_t* session) {
  logger_.info("accepting a session");
  {
    std::lock_guard<std::recursive_mutex> guard(sessions_lock());
    for (entry_t& entry : entries_) {
      if (entry.session == session && !entry.refused) entry.accepted = true;
    }
  }
  acceptor_env_t env;
  env.settings = provider();
  env.texts = texts_.get();
  env.global_service = is_global_service();
  if (options_.accept_window) {
    std::shared_ptr<session_acceptor_t> made = options_.accept_window(*session, env);
    // A null result means that the window declined; the session then gets the windowless acceptor
    // below.
    if (made) return made;
    logger_.error("The accept window took no session: it runs without one");
  }
  // The accept state without a window: the session still asks the host for
  // its permissions through it.
  env.main_loop = dispatcher_.poster();
  // Without a window the control thread plays the main thread's part, so this test and the poster
  // above must name the same thread.
  env.on_main_thread = [this] { return dispatcher_.is_control_thread(); };
  return std::shared_ptr<session_acceptor_t>(new session_acceptor_t(env, session, nullptr));
}

// Takes the session out of both lists under the lock, then stops and deletes it outside. The
// entry's whiteboard and input block are copied out first: the session holds only raw pointers to
// them, and erasing the entry could otherwise free them before stop() uses them.
void linux_backend_t::on_session_ended(incoming_session_t* session) {
  bool counted = false;
  std::size_t remaining = 0;
  std::shared_ptr<i_whiteboard_overlay_t> whiteboard;
  // The session takes back its blocks as it stops.
  std::shared_ptr<session_input_block_t> input_block;
  {
    std::lock_guard<std::recursive_mutex> guard(sessions_lock());
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->session != session) continue;
      counted = !it->refused;
      whiteboard = it->whiteboard;
      input_block = it->input_block;
      entries_.erase(it);
      break;
    }
    // shutdown() may already have removed and deleted this session. The pointer then serves only
    // for the lookup and must not be followed.
    if (!remove_session(session)) return;
    remaining = accepted_count();
  }
  end_file_manager(session);
  // Read now because session_gone needs the number after the session is deleted.
  const std::uint32_t serial = session->serial();
  session->stop();
  delete session;
  // The peer's drawings go with its session.
  if (whiteboard) whiteboard->clear();
  if (options_.session_gone) options_.session_gone(serial);
  logger_.info("session ended (%zu left)", remaining);
  // A refused link never stops the backend: if it ends while no other session exists, remaining is
  // 0 but counted is false, and the backend goes on waiting.
  if (!counted || remaining != 0) return;
  std::lock_guard<std::mutex> guard(stop_lock_);
  logger_.info("the last session ended");
  // The service starts a new backend for the next session.
  ns_.unregister_self();
  request_stop();
}

std::int32_t linux_backend_t::on_session_ready(incoming_session_t*) { return serve_now; }

// Locks the screen after a session only if its lock permission is both enabled and allowed and it
// has the kind_screen flag. While the backend itself is stopping, the screen is left as it is.
void linux_backend_t::on_session_stopping(incoming_session_t* session) {
  const permission_state_t lock = session->permissions().permission_state(permission_lock_desk);
  // A session that switched sides leaves its user controlling the other
  // machine: the screen stays open.
  if (!lock.is_enabled() || !lock.is_allowed() || stop_requested_.load() ||
      session->action4_requested() || (session->flags() & kind_screen) == 0) {
    return;
  }
  lock_screen();
}

void linux_backend_t::lock_screen() {
  logger_.info("locking the screen");
  options_.lock_screen();
}

// The pair the service agreed is confirmed at once: the service opens the
// device, this process has nothing to prepare.
void linux_backend_t::on_vpn_request(incoming_session_t* session) {
  logger_.info("The VPN pair is confirmed");
  session->send_vpn_notice(true);
}

// Only asks each session to end; they leave the list later, when their posted teardowns run.
void linux_backend_t::end_sessions(const result_t& result) {
  for_each_session([&result](incoming_session_t* session) { session->end_session(result); });
}

// Every session ends here with either kind of service, only the reason differs. A mere switch of
// console user, in on_console_user_switched(), ends them only under a system-wide service.
void linux_backend_t::end_sessions_for_logout() {
  const bool global = ns_.is_global();
  logger_.info("the console user logs out: every session ends (global: %s)", global ? "yes" : "no");
  end_sessions(global ? result_t::from_desk_rt_code(desk_rt_console_disconnected) : user_close());
}

void linux_backend_t::end_all_sessions() {
  logger_.info("ending every session");
  end_sessions(user_close());
}

// The same packet type carries setting changes both ways: a reload here is told to the service,
// and on_settings_reload() re-reads the location that the service names.
void linux_backend_t::on_config_reloaded(std::uint32_t location) {
  service_endpoint_.send(service_packet_07_t(location));
}

void linux_backend_t::on_settings_reload(const base::auto_acquire_t<service_packet_07_t>& packet) {
  provider()->reload(static_cast<std::int32_t>(packet->value));
}

// Also a two-way packet: outgoing it carries the input mode, incoming it goes to
// on_privacy_packet().
void linux_backend_t::mode_sink_t::send_local_input_mode(local_input_mode_t mode) {
  endpoint_.send(session_packet_45_t(static_cast<std::uint8_t>(mode)));
}

void linux_backend_t::on_privacy_packet(const base::auto_acquire_t<session_packet_45_t>& packet) {
  if (packet->value == privacy_interrupted) on_privacy_interrupted();
}

// Privacy is lifted in every session first; the lock is then posted as a main task. Unlike
// on_session_stopping(), this locks the screen whatever the sessions' lock permission says.
void linux_backend_t::on_privacy_interrupted() {
  logger_.info("the local user broke the privacy block");
  for_each_session([](incoming_session_t* session) { session->permissions().force_privacy_off(); });
  post(main_task_t([this] { lock_screen(); }));
}

void linux_backend_t::on_console_user_switched() {
  const bool global = ns_.is_global();
  logger_.info("the console user changed (global: %s)", global ? "yes" : "no");
  for_each_session([global](incoming_session_t* session) {
    // Under a system-wide service the sessions belonged to the console that has just changed
    // hands, so they end; a user's own service keeps them and only sends a notice.
    if (global) {
      session->end_session(result_t::from_desk_rt_code(desk_rt_console_disconnected));
    } else {
      session->send_kind12_notice();
    }
  });
}

// Losing an established link stops the backend, whereas a connection that failed at the start is
// tolerated.
void linux_backend_t::on_service_link_closed() {
  logger_.error("The service's link closed");
  request_stop();
}

// May be called repeatedly and from several places; the exchange lets only the first call through.
// Before a successful start there is nothing to shut down, so the backend is marked stopped
// directly.
void linux_backend_t::request_stop() {
  if (stop_requested_.exchange(true)) return;
  if (!started_.load()) {
    mark_stopped();
    return;
  }
  logger_.info("backend shutting down");
  dispatcher_.run_on_control_thread(base::ret_method_t<void>([this] { shutdown(); }));
}

void linux_backend_t::shutdown() {
  // First, so that the watch's thread posts no more work during the shutdown.
  console_watch_.reset();
  {
    std::lock_guard<std::mutex> guard(file_manager_lock_);
    if (file_manager_) file_manager_->remove_all_sessions();
  }
  // Queues the sessions' teardowns, which must happen before the final task below is posted:
  // whatever they leave behind is cleaned up there.
  end_sessions(user_close());
  // Stopped before the service endpoint, which it was attached to at the start.
  messages_->stop();
  service_endpoint_.stop();
  ns_.unregister_self();
  session_endpoint_.stop();
  // The sessions' teardowns are queued behind this call; the process ends
  // once they have run.
  dispatcher_.poster()->post(base::ret_method_t<void>([this] {
                               // Picks up sessions whose teardown has not run. Each is removed
                               // from the list before it is deleted, so a teardown arriving later
                               // finds nothing and returns.
                               std::vector<incoming_session_t*> left = sessions();
                               for (incoming_session_t* session : left) {
                                 remove_session(session);
                                 session->stop();
                                 delete session;
                               }
                               {
                                 std::lock_guard<std::recursive_mutex> guard(sessions_lock());
                                 // Only after the deletions: the entries own the input blocks and
                                 // whiteboards that the sessions point to.
                                 entries_.clear();
                               }
                               clipboard_monitor_.reset();
                               // Last, because it wakes the destructor's wait, after which the
                               // members are destroyed.
                               mark_stopped();
                             }),
                             nullptr);
}

void linux_backend_t::mark_stopped() {
  std::lock_guard<std::mutex> guard(stopped_lock_);
  stopped_ = true;
  stopped_changed_.notify_all();
}

// Returns true once the backend has stopped, at once if it already had, and false when the time
// runs out. The predicate covers spurious wakeups and a stop that came before the wait.
bool linux_backend_t::wait_stopped(std::uint32_t ms) {
  std::unique_lock<std::mutex> guard(stopped_lock_);
  return stopped_changed_.wait_for(guard, std::chrono::milliseconds(ms),
                                   [this] { return stopped_; });
}

bool linux_backend_t::stopped() {
  std::lock_guard<std::mutex> guard(stopped_lock_);
  return stopped_;
}

}  // namespace app
