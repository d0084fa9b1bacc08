#pragma once
// Helpers of the relay client tests (included by tests only): a small
// loopback relay of the tests' own (TLS under a test CA, the version offer,
// then scripted answer bytes), a recording method listener, a settings
// store over texts, a loopback port that refuses connections.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "fiber/scheduler.h"
#include "net/hello.h"
#include "net/hello_packets.h"
#include "net/net_test_util.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"
#include "relay/link/conn_method.h"

namespace tqnet::test {

using stage_t = std::pair<std::string, std::string>;

constexpr std::uint32_t wait_ms = 10000;
inline const result_t success = result_t::from_result_code(result_success);

inline const test_identity_t& relay_ca() {
  static const test_identity_t ca = make_ca_identity("test relay ca");
  return ca;
}

// The loopback relay's certificate from the test CA (made once: key
// generation is slow under the sanitizers).
inline const test_identity_t& relay_identity() {
  static const test_identity_t id = [] {
    cert_spec_t spec;
    spec.common_name = "relay";
    spec.alt_names = {"IP:127.0.0.1", "DNS:relay.test", "DNS:localhost"};
    return make_signed_identity(relay_ca(), spec);
  }();
  return id;
}

// A client context that trusts the test CA.
inline tls_context_ref_t client_context() {
  static const test_identity_t client = make_self_signed_identity("client");
  tls_context_ref_t context(new tls_context_t);
  context->set_credentials(client.key, client.cert);
  context->add_trusted_certificate(relay_ca().cert);
  return context;
}

// One connection's script: the version range offered, then the bytes of
// the packet sent after the client's hello.
struct relay_answer_t {
  std::string packet_hex;
  std::uint16_t min_version = 1;
  std::uint16_t max_version = 3;
};

// 0x02 with id 42 and alias "a"; 0x03 relay full without groups; 0x12.
inline const relay_answer_t accept_answer{"02 00 0001 0000002a 00000001 61"};
inline const relay_answer_t refuse_answer{"03 01 0a 00000000 00"};
inline const relay_answer_t stray_answer{"12 00 0000"};

// Accepts one connection per answer in turn on 127.0.0.1; records the
// hello flags of each (presence bits removed).
class loopback_relay_t {
 public:
  loopback_relay_t(fiber::scheduler_t& scheduler, std::vector<relay_answer_t> answers)
      : answers_(std::move(answers)) {
    listener_ = tcp_socket_ref_t(new tcp_socket_t);
    EXPECT_EQ(listener_->listen_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), 0),
              success);
    base::ip_address_t local;
    EXPECT_TRUE(listener_->local_address(local, port_));
    listener_->detach();
    fiber_ = fiber::spawn_child(&scheduler, [this] { serve(); });
  }
  ~loopback_relay_t() { fiber_->join(); }

  std::uint16_t port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }
  const std::vector<std::uint16_t>& hello_flags() const { return hello_flags_; }
  std::uint32_t connections() const { return connections_; }
  // A pause between the TLS handshake and the version offer (see the note
  // in the proxy tests).
  std::uint32_t settle_ms = 0;

 private:
  void serve() {
    listener_->attach();
    const test_identity_t& id = relay_identity();
    // Client certificates are self-signed.
    tls_context_ref_t context = make_tls_context(id);
    for (const relay_answer_t& answer : answers_) {
      if (!receive_matching([&](const fiber::msg_ref_t& m) {
            return stream_event<tcp_socket_t::accept_msg_t>(listener_.get(), m) != nullptr;
          }))
        return;
      tcp_socket_ref_t accepted(new tcp_socket_t);
      if (!result_is_success(accepted->accept(*listener_))) return;
      ++connections_;
      tls_stream_ref_t tls(new tls_stream_t);
      tls->set_base_stream(stream_ref_t(accepted));
      tls->set_context(*context);
      if (!result_is_success(tls->start_handshake(true, base::deadline_t::starting_now(wait_ms))))
        continue;
      base::auto_acquire_t<packet_stream_t> packets(new packet_stream_t(framing_u16));
      packets->set_base_stream(stream_ref_t(tls));
      packet_channel_ref_t channel(new packet_channel_t(packets.get(), true));
      register_network_packet_types(*channel);
      std::uint16_t flags = 0;
      std::uint16_t version = 0;
      fiber::sleep(settle_ms);
      if (!result_is_success(request_hello(*channel, flags, version, answer.min_version,
                                           answer.max_version, wait_ms)))
        continue;
      hello_flags_.push_back(flags &
                             ~(hello_reply_t::has_first_text | hello_reply_t::has_os |
                               hello_reply_t::has_second_text | hello_reply_t::has_more_texts));
      const auto bytes = base::test::hex(answer.packet_hex);
      channel->send_raw(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      // Keep the link until the client has read the answer.
      base::auto_blob_t ignored;
      packets->read_packet(ignored, base::deadline_t::starting_now(300));
      channel.reset();
    }
  }

  std::vector<relay_answer_t> answers_;
  tcp_socket_ref_t listener_;
  std::uint16_t port_ = 0;
  fiber::fiber_ref_t fiber_;
  std::vector<std::uint16_t> hello_flags_;
  std::uint32_t connections_ = 0;
};

// A loopback port that refuses every connection while the object lives:
// bound and never listening, so no other process can start listening on it
// (a port merely closed again may come alive in a parallel run, and an
// attempt to it then waits out its whole deadline).
class refused_port_t {
 public:
  refused_port_t() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~refused_port_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  refused_port_t(const refused_port_t&) = delete;
  refused_port_t& operator=(const refused_port_t&) = delete;

  std::uint16_t port() const { return port_; }
  std::string text() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class recording_listener_t : public conn_method_listener_t {
 public:
  recording_listener_t() : context_(client_context()) {}

  void status(const base::string_t& stage, const base::string_t& text) override {
    stages.emplace_back(stage.c_str(), text.c_str());
  }
  bool is_proxy_mandatory() override { return mandatory; }
  bool short_timeouts() override { return short_flag; }
  server_addr_t https_proxy() override { return http; }
  server_addr_t socks_proxy() override { return socks; }
  proxy_credentials_t proxy_credentials() override { return {}; }
  bool proxy_auto_auth() override { return false; }
  void set_proxy_in_use(const server_addr_t& proxy, const base::string_t& detail) override {
    in_use.emplace_back(proxy.to_string().c_str(), detail.c_str());
  }
  void set_tls_info(const base::string_t& text) override { tls_info = text.c_str(); }
  base::string_t custom_client_id() override { return "custom"; }
  const tls_context_t* tls_context() override { return context_.get(); }
  std::uint64_t next_sequence() override { return 0; }
  bool hello_flag() override { return hello; }

  std::vector<stage_t> stages;
  std::vector<stage_t> in_use;
  std::string tls_info;
  bool mandatory = false;
  bool short_flag = false;
  bool hello = false;
  server_addr_t http;
  server_addr_t socks;

 private:
  tls_context_ref_t context_;
};

// A layer over "key=value" lines that takes writes (as system.conf would).
class writable_text_layer_t : public config::config_text_layer_t {
 public:
  explicit writable_text_layer_t(const std::string& text)
      : config::config_text_layer_t(text.c_str(), static_cast<std::uint32_t>(text.size())) {}
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override {
    changed = true;
    writes.emplace_back(key.c_str(), value.empty() ? "" : value.c_str());
    return assign(key, value);
  }
  // Every write in order, (key, value).
  std::vector<std::pair<std::string, std::string>> writes;
  bool is_builtin() override { return false; }
};

// A store with the given settings at the system location; `layer`, when
// given, points at that layer afterwards.
inline std::unique_ptr<config::config_provider_t> settings_store(
    const std::string& text, writable_text_layer_t** layer = nullptr) {
  auto provider = std::make_unique<config::config_provider_t>();
  auto owned = std::make_unique<writable_text_layer_t>(text);
  if (layer) *layer = owned.get();
  provider->add_layer(6, std::move(owned));
  provider->add_layer(8, std::make_unique<writable_text_layer_t>(""));  // "service.conf"
  return provider;
}

}  // namespace tqnet::test
