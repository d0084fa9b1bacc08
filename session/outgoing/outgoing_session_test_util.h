#pragma once
// For tests of the outgoing session and the classes it owns: the service's
// side of the link, a screen that notes its calls, and fixtures that build a
// session over them, on the test's thread or with a control thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "base/wire/data_reader.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/session_out_test_util.h"

namespace app::test {

// The service's side of the link: it keeps the order in which handlers
// were installed and builds the bytes of packets it sends the session.
class service_side_t final : public i_packet_link_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override {
    link.send(packet, queue, channel);
  }
  packet_statistics_t statistics() const override { return {}; }
  void set_handler(const base::prot::packet_handler_slot_t& binder) override {
    installed.push_back(static_cast<std::uint8_t>(binder.get()->packet_id()));
    link.set_handler(binder);
  }
  void remove_handler(const base::prot::packet_handler_t& binder) override {
    link.remove_handler(binder);
  }

  // A packet of the service link.
  bool deliver(const tqnet::packet_t& packet) {
    fake_packet_link_t scratch;
    scratch.send(packet, 0, default_channel);
    return link.deliver(scratch.sent.at(0).bytes);
  }
  // A packet of the peer, inside the session channel's envelope.
  bool deliver_from_peer(const tqnet::packet_t& packet) {
    fake_packet_link_t scratch;
    packet_channel_t peer_channel(&scratch, default_channel, true);
    peer_channel.send(packet, 0, default_channel);
    return link.deliver(scratch.sent.at(0).bytes);
  }

  std::vector<std::uint8_t> sent_ids() const {
    std::vector<std::uint8_t> ids;
    for (const auto& sent : link.sent) ids.push_back(sent.bytes.at(0));
    return ids;
  }
  template <class packet_class_t>
  packet_class_t sent_as(std::size_t index) const {
    const auto& bytes = link.sent.at(index).bytes;
    EXPECT_EQ(bytes.at(0), packet_class_t::header_word >> 8);
    base::prot::data_reader_be_t reader(bytes.data() + 1,
                                        static_cast<std::uint32_t>(bytes.size() - 1));
    return packet_class_t(reader);
  }

  // Each sent packet as "svc <id>", session options inside envelopes as
  // "opt <id>=<value>", thumbnail requests as "thumb <w>x<h> <digest
  // bytes>", clipboard file notices as "clip <kind> <id>", other envelopes
  // as "env".
  std::vector<std::string> sent_lines() const {
    struct catcher_t {
      void on(const base::auto_acquire_t<session_option_packet_t>& option) {
        line = "opt " + std::to_string(option->option) + "=" + std::to_string(option->value);
      }
      void on_clipboard_files(const base::auto_acquire_t<session_packet_17_b_t>& files) {
        line = "clip " + std::to_string(files->kind) + " " + std::to_string(files->transfer_id);
      }
      void on_thumbnail(const base::auto_acquire_t<thumbnail_packet_t>& thumb) {
        line = "thumb " + std::to_string(thumb->width) + "x" + std::to_string(thumb->height) + " " +
               std::to_string(thumb->digest.size());
      }
      std::string line;
    };
    std::vector<std::string> lines;
    for (const auto& sent : link.sent) {
      if (sent.bytes.at(0) != 0x03) {
        lines.push_back("svc " + std::to_string(sent.bytes.at(0)));
        continue;
      }
      fake_packet_link_t peer_link;
      packet_channel_t peer(&peer_link, default_channel, false);
      catcher_t catcher;
      peer.set_handler(base::prot::member_packet_handler_t<session_option_packet_t, catcher_t>(
          &catcher, &catcher_t::on));
      peer.set_handler(base::prot::member_packet_handler_t<thumbnail_packet_t, catcher_t>(
          &catcher, &catcher_t::on_thumbnail));
      peer.set_handler(base::prot::member_packet_handler_t<session_packet_17_b_t, catcher_t>(
          &catcher, &catcher_t::on_clipboard_files));
      peer_link.deliver(sent.bytes);
      lines.push_back(catcher.line.empty() ? "env" : catcher.line);
    }
    return lines;
  }

  fake_packet_link_t link;
  std::vector<std::uint8_t> installed;
};

class fake_screen_t final : public i_session_screen_t {
 public:
  fake_screen_t(std::vector<std::string>* calls, std::function<void()>* first_image,
                remote_image_t* image)
      : calls_(calls), first_image_(first_image), image_(image) {}
  i_remote_image_t* view_settings() override { return image_; }
  void set_first_image_handler(std::function<void()> handler) override {
    *first_image_ = std::move(handler);
  }
  void start() override { calls_->push_back("start"); }
  void stop() override { calls_->push_back("stop"); }
  void feature_control(std::uint8_t kind, std::uint8_t generation, std::uint64_t flags) override {
    calls_->push_back("control " + std::to_string(kind) + " " + std::to_string(generation) + " " +
                      std::to_string(flags));
  }
  void reset_queues() override { calls_->push_back("reset"); }
  void set_remote_input(bool on) override {
    calls_->push_back(std::string("remote input ") + (on ? "1" : "0"));
  }
  void set_input_allowed(bool on) override {
    calls_->push_back(std::string("input allowed ") + (on ? "1" : "0"));
  }
  void peer_value(std::int8_t value) override {
    calls_->push_back("value " + std::to_string(value));
  }
  bool write_thumbnail(const std::string&) override {
    calls_->push_back("thumbnail");
    return true;
  }

 private:
  std::vector<std::string>* calls_;
  std::function<void()>* first_image_;
  remote_image_t* image_;
};

inline base::auto_blob_t bytes_of(std::size_t n, std::uint8_t value) {
  std::vector<std::uint8_t> bytes(n, value);
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(n));
}

class outgoing_session_fixture_t : public ::testing::Test {
 protected:
  std::unique_ptr<outgoing_session_t> make(outgoing_session_config_t config = {}) {
    if (config.typed_address.empty()) config.typed_address = "123456789";
    config.token_directory = dir / "tokens";
    config.own_identity.client_id = 42;
    auto session =
        std::make_unique<outgoing_session_t>(config, &service, &ui, [this](i_packet_link_t*) {
          return std::make_unique<fake_screen_t>(&screen_calls, &first_image, screen_image);
        });
    ui.attach(session.get());
    session->set_destroy_handler([this] { ++destroyed; });
    return session;
  }

  void accept(outgoing_session_t& session) {
    session_packet_01_t accepted;
    accepted.identity.client_id = 123456789;
    accepted.identity.alias = "peer";
    accepted.connection_value = 77;
    ASSERT_TRUE(service.deliver(accepted));
    ASSERT_EQ(session.state(), outgoing_session_t::state_t::state_running);
  }

  base::test::temp_dir_t dir;
  service_side_t service;
  headless_ui_t ui;
  std::vector<std::string> screen_calls;
  // What the screen calls once it shows its first picture.
  std::function<void()> first_image;
  // The screens' view settings; none unless a test gives them.
  remote_image_t* screen_image = nullptr;
  int destroyed = 0;
};

// Sessions whose start runs on a control thread of their own.
class threaded_session_fixture_t : public outgoing_session_fixture_t {
 protected:
  threaded_session_fixture_t() { dispatcher.start(); }
  ~threaded_session_fixture_t() override {
    if (session) {
      base::test::on_control_thread(dispatcher, [&] { session->close(false, true); });
      base::test::on_control_thread(dispatcher, [] {});
      session.reset();
    }
    dispatcher.stop();
  }
  outgoing_session_config_t threaded_config() {
    outgoing_session_config_t config;
    config.control_loop = dispatcher.poster();
    config.dispatcher = &dispatcher;
    return config;
  }
  // Started (again: a second start does nothing) and accepted for
  // `client_id`; the start was posted to the control thread, and the empty
  // step after it waits for it.
  void start_running(std::uint32_t client_id, const char* alias = "-") {
    base::test::on_control_thread(dispatcher, [&] { session->start(); });
    session_packet_01_t accepted;
    accepted.identity.client_id = client_id;
    accepted.identity.alias = alias;
    ASSERT_TRUE(service.deliver(accepted));
    base::test::on_control_thread(dispatcher, [] {});
    ASSERT_TRUE(session->running());
  }

  usage_events_t usage;
  base::event_dispatcher_t dispatcher{1};
  // Last: closed and gone before the members it uses.
  std::unique_ptr<outgoing_session_t> session;
};

}  // namespace app::test
