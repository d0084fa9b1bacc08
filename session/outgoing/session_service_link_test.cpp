#include "session/outgoing/session_service_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ipc/descriptor_handover.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/error/exception.h"
#include "base/files/temp_dir_test_util.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/png/png_image.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/password_answer_test_util.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "session/outgoing/frontend/headless_session.h"
#include "session/outgoing/headless_screen.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/remote_screen_test_util.h"

namespace app {
namespace {

constexpr std::int32_t width = 200;
constexpr std::int32_t height = 136;

base::upid_t self() { return base::upid_t(base::current_pid()); }

base::auto_blob_t blob_of(const std::vector<std::uint8_t>& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// The service's side of an outgoing session over a real IPC link: it
// accepts the session's link, asks for the password of the shared worked
// case, starts the session when the answer is right and, once the screen
// is asked for, sends the monitors, the picture size and one coded frame.
class fake_service_t {
 public:
  explicit fake_service_t(const ipc_scope_t& scope)
      : scope_(scope),
        dispatcher_(2),
        listener_(&dispatcher_, nullptr),
        frame_(test::coded_frame(width, height, 7)) {
    dispatcher_.start();
    EXPECT_TRUE(listener_.listen(scope, self()));
    listener_.set_accept_handler([this] { on_accept_signal(); });
    base::test::on_control_thread(dispatcher_, [this] { listener_.start(); });
  }
  ~fake_service_t() {
    base::test::on_control_thread(dispatcher_, [this] {
      drop_link();
      listener_.stop();
    });
    dispatcher_.stop();
  }

  // Ends the session's link, as a service that goes away.
  void close_link() {
    base::test::on_control_thread(dispatcher_, [this] { drop_link(); });
  }
  const imaging::image_t& picture() const { return frame_.picture; }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }

  base::test::counter_t accepted;
  base::test::counter_t screen_sent;

 private:
  template <class packet_class_t>
  using handler_t = base::prot::member_packet_handler_t<packet_class_t, fake_service_t>;

  void drop_link() {
    if (!link_) return;
    link_->stop();
    channel_.reset();
    packets_.reset();
    link_.reset();
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(line);
  }
  void on_accept_signal() {
    dispatcher_.run_on_control_thread(base::ret_method_t<void>([this] {
      if (link_) return;
      auto link = std::make_unique<ipc_endpoint_t>(&dispatcher_, nullptr);
      if (!link->accept(listener_)) return;
      link_ = std::move(link);
      packets_ = std::make_unique<ipc_packet_link_t>(link_.get());
      channel_ = std::make_unique<packet_channel_t>(packets_.get(), default_channel, false);
      packets_->set_handler(handler_t<connect_request_packet_t>(this, &fake_service_t::on_request));
      packets_->set_handler(
          handler_t<password_answer_packet_t>(this, &fake_service_t::on_password));
      packets_->set_handler(
          handler_t<outgoing_recording_packet_t>(this, &fake_service_t::on_ready));
      channel_->set_handler(handler_t<session_option_packet_t>(this, &fake_service_t::on_option));
      link_->start();
      accepted.bump();
    }));
  }
  void on_request(const base::auto_acquire_t<connect_request_packet_t>& request) {
    note("request " + std::to_string(request->kind) + " " +
         std::string(request->target.to_string().c_str()));
    if (request->kind == connect_request_packet_t::kind_playback) {
      // The file comes as a descriptor from the requesting process.
      const int fd = take_offered_descriptor(std::string(scope_.prefix.c_str()),
                                             base::current_pid(), ::geteuid(), 3000, [](int ms) {
                                               ::usleep(static_cast<useconds_t>(ms) * 1000);
                                               return true;
                                             });
      char text[64] = {};
      const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
      if (fd >= 0) ::close(fd);
      note(n > 0 ? "recording " + std::string(text, static_cast<std::size_t>(n)) : "no recording");
      return;
    }
    auth_state_packet_t ask(auth_state_packet_t::kind_password);
    ask.connection_data = blob_of({1, 2, 3, 4});
    ask.first_blob = blob_of(vector_.challenge);
    ask.second_blob = blob_of(vector_.salt);
    packets_->send(ask, 3, default_channel);
  }
  void on_password(const base::auto_acquire_t<password_answer_packet_t>& answer) {
    const std::vector<std::uint8_t> nonce(answer->nonce.data(),
                                          answer->nonce.data() + answer->nonce.size());
    const test::digest_bytes_t expected =
        test::password_answer_of(vector_.stored_hash, vector_.challenge, nonce);
    const bool right = answer->response.size() == expected.size() &&
                       std::equal(expected.begin(), expected.end(), answer->response.data());
    note(right ? "password right" : "password wrong");
    if (!right) return;
    session_packet_01_t accepted_packet;
    accepted_packet.identity.client_id = 123456789;
    accepted_packet.connection_value = 77;
    packets_->send(accepted_packet, 3, default_channel);
  }
  void on_ready(const base::auto_acquire_t<outgoing_recording_packet_t>& ready) {
    note(ready->auto_start ? "ready, recording" : "ready");
  }
  void on_option(const base::auto_acquire_t<session_option_packet_t>& option) {
    note("option " + std::to_string(option->option) + "=" + std::to_string(option->value));
    if (option->option != 10 || option->value != 1) return;
    display_list_packet_t list;
    list.channel = 0;
    list.displays.push_back({true, {0, 0, width, height}});
    channel_->send(list, 0, default_channel);
    channel_->send(session_packet_0a_b_t(1, width, height, 0), 0, default_channel);
    for (const frame_update_packet_t& slice : frame_.slices)
      channel_->send(slice, 0, default_channel);
    screen_sent.bump();
  }

  ipc_scope_t scope_;
  base::event_dispatcher_t dispatcher_;
  ipc_endpoint_t listener_;
  test::password_vector_t vector_ = test::password_vector();
  test::coded_frame_t frame_;
  std::unique_ptr<ipc_endpoint_t> link_;
  std::unique_ptr<ipc_packet_link_t> packets_;
  std::unique_ptr<packet_channel_t> channel_;
  std::mutex lock_;
  std::vector<std::string> events_;
};

class session_link_test : public test::ipc_test_t {
 protected:
  ipc_scope_t scope() const {
    return ipc_scope_t{prefix_, false, static_cast<std::uint32_t>(::geteuid())};
  }
  service_address_t address() {
    service_address_t out;
    out.dispatcher = &dispatcher_;
    out.scope = scope();
    out.self = self();
    out.service = self();
    return out;
  }
  void SetUp() override {
    test::ipc_test_t::SetUp();
    ASSERT_TRUE(namespace_.create(prefix_, false));
    dispatcher_.start();
  }
  void TearDown() override {
    dispatcher_.stop();
    test::ipc_test_t::TearDown();
  }

  ipc_namespace_t namespace_;
  base::event_dispatcher_t dispatcher_{2};
  base::test::temp_dir_t dir_;
};

std::string failure_of(const std::function<void()>& make) {
  try {
    make();
  } catch (const base::construct_exception_t& e) {
    return e.what();
  }
  return "<none>";
}

TEST_F(session_link_test, each_form_fails_with_its_own_text) {
  headless_ui_t ui;
  outgoing_session_config_t config;
  config.token_directory = dir_ / "tokens";
  service_address_t nobody = address();
  nobody.service = base::upid_t(0x7ffffff0);
  ipc_endpoint_t idle_listener(&dispatcher_, nullptr);
  ASSERT_TRUE(idle_listener.listen(scope(), self()));
  service_address_t no_request = address();
  no_request.listener = &idle_listener;
  struct case_t {
    outgoing_session_config_t::kind_t kind;
    service_address_t where;
    const char* text;
  } cases[] = {
      {outgoing_session_config_t::kind_open, nobody, "Service connection failed."},
      {outgoing_session_config_t::kind_playback, nobody, "Service connection failed."},
      {outgoing_session_config_t::kind_accept, nobody, "Unable to accept."},
      {outgoing_session_config_t::kind_accept, no_request, "Unable to accept."},
  };
  for (const case_t& c : cases) {
    config.kind = c.kind;
    EXPECT_NE(
        failure_of([&] { outgoing_session_t session(config, c.where, &ui, {}); }).find(c.text),
        std::string::npos)
        << static_cast<int>(c.kind);
  }
}

// Megabytes the received queue takes before it has no room: the frames
// after them wait in the service, whose gate has the peer hold its stream.
// Nothing is started, so nothing is handled meanwhile.
int megabytes_taken(ipc_endpoint_t& link) {
  base::prot::packet_dispatcher_t& queue = link.received_queue();
  int taken = 0;
  for (; taken < 80 && queue.has_room(); ++taken) {
    queue.enqueue(base::auto_acquire_t<tqnet::packet_t>(new session_option_packet_t(1, taken)),
                  1u << 20);
  }
  return taken;
}

// Every link a session of this side reads the peer's frames from: its own,
// and the headless or windowed frontend's, linked or handed over.
TEST_F(session_link_test, every_session_link_leaves_the_peers_frames_waiting_in_the_service) {
  ipc_endpoint_t listener(&dispatcher_, nullptr);
  ASSERT_TRUE(listener.listen(scope(), self()));
  outgoing_session_config_t config;
  config.token_directory = dir_ / "tokens";
  config.control_loop = dispatcher_.poster();
  const int bound = static_cast<int>(session_service_link_t::received_bytes >> 20);

  session_service_link_t own(address(), false);
  EXPECT_EQ(megabytes_taken(own.endpoint()), bound) << "the session's own link";

  config.kind = outgoing_session_config_t::kind_open;
  auto linked =
      std::make_unique<headless_session_t>(scope(), self(), self(), &dispatcher_, nullptr, config);
  EXPECT_EQ(megabytes_taken(linked->link()), bound) << "a frontend's session it opened";

  // The listener hands over the oldest request it holds.
  config.kind = outgoing_session_config_t::kind_accept;
  auto accepted = std::make_unique<headless_session_t>(listener, &dispatcher_, nullptr, config);
  EXPECT_EQ(megabytes_taken(accepted->link()), bound) << "a session the service handed over";
  // As the frontend ends them: on the control thread.
  base::test::on_control_thread(dispatcher_, [&] {
    accepted.reset();
    linked.reset();
  });
}

TEST_F(session_link_test, a_session_over_its_own_link_authenticates_starts_and_shows_the_frame) {
  fake_service_t service(scope());
  headless_ui_t ui;
  ui.set_password("secret");
  headless_screen_t screen(&dispatcher_, dir_.path(), width, height);
  outgoing_session_config_t config;
  config.typed_address = "123456789";
  config.token_directory = dir_ / "tokens";
  config.control_loop = dispatcher_.poster();
  auto session = std::make_unique<outgoing_session_t>(config, address(), &ui, screen.factory());
  ui.attach(session.get());
  base::test::counter_t destroyed;
  session->set_destroy_handler([&] { destroyed.bump(); });
  EXPECT_FALSE(screen.save_png(dir_ / "early.png"));

  base::test::on_control_thread(dispatcher_, [&] { session->start(); });
  ASSERT_TRUE(service.accepted.wait_for(1));
  ASSERT_TRUE(service.screen_sent.wait_for(1));
  // Every slice is taken off the channel and drawn.
  const std::uint64_t expected = 2 + test::coded_frame(width, height, 7).slices.size();
  for (int i = 0; i < 500 && screen.packets_taken() < expected; ++i) ::usleep(10000);
  ASSERT_EQ(screen.packets_taken(), expected);
  EXPECT_EQ(session->state(), outgoing_session_t::state_t::state_running);
  const std::vector<std::string> events = service.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "request 1 123456789");
  EXPECT_EQ(events[1], "password right");
  // Ready for the session loop before the screen is asked for.
  const auto ready = std::find(events.begin(), events.end(), "ready");
  EXPECT_NE(ready, events.end());
  EXPECT_LT(ready, std::find(events.begin(), events.end(), "option 10=1"));
  imaging::image_t shown;
  for (int i = 0; i < 500; ++i) {
    shown = screen.picture();
    if (shown.has_pixels() &&
        imaging::test::same_pixels(shown, service.picture(), 0, 0, 0, 0, width, height)) {
      break;
    }
    ::usleep(10000);
  }
  ASSERT_TRUE(shown.has_pixels());
  EXPECT_TRUE(imaging::test::same_pixels(shown, service.picture(), 0, 0, 0, 0, width, height));
  const std::string png = dir_ / "shown.png";
  ASSERT_TRUE(screen.save_png(png));
  EXPECT_TRUE(imaging::test::same_pixels(imaging::read_png(png), service.picture(), 0, 0, 0, 0,
                                         width, height));

  // The service goes: the session ends, not finally, and shows the end.
  service.close_link();
  for (int i = 0; i < 500 && session->state() != outgoing_session_t::state_t::state_ended; ++i) {
    ::usleep(10000);
  }
  EXPECT_EQ(session->state(), outgoing_session_t::state_t::state_ended);
  EXPECT_EQ(destroyed.count(), 0);
  session.reset();
}

TEST_F(session_link_test, a_playback_hands_the_opened_recording_to_the_service) {
  fake_service_t service(scope());
  headless_ui_t ui;
  const std::string path = dir_ / "talk.korvane";
  std::ofstream(path) << "recorded bytes";
  outgoing_session_config_t config;
  config.kind = outgoing_session_config_t::kind_playback;
  config.recording_path = path.c_str();
  config.token_directory = dir_ / "tokens";
  config.control_loop = dispatcher_.poster();
  headless_screen_t screen(&dispatcher_, dir_.path());
  auto session = std::make_unique<outgoing_session_t>(config, address(), &ui, screen.factory());
  EXPECT_STREQ(session->peer_display_name().c_str(), "talk.korvane");
  base::test::on_control_thread(dispatcher_, [&] { session->start(); });
  std::vector<std::string> events;
  for (int i = 0; i < 300 && (events.empty() || events.back() != "ready"); ++i) {
    events = service.events();
    ::usleep(10000);
  }
  // The request, the descriptor handed over beside it, the encoding mode
  // (the one option of a playback) and the ready answer.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].rfind("request 3", 0), 0u);
  EXPECT_EQ(events[1], "recording recorded bytes");
  EXPECT_EQ(events[2], "option 24=0");
  EXPECT_EQ(events[3], "ready");
  base::test::on_control_thread(dispatcher_, [&] { session->close(false, true); });
  session.reset();
}

}  // namespace
}  // namespace app
