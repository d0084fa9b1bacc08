#pragma once
// What the HTTP CONNECT and the SOCKS proxy streams share: a stream over a
// connected inner stream to a proxy, with an actor fiber of its own that
// runs the proxy exchange and relays the inner stream's events. Once the
// tunnel stands the stream is transparent. Each concrete stream gets its
// own message classes (and type ids) through the template argument.

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "fiber/fiber.h"
#include "fiber/quit_exception.h"
#include "fiber/scheduler.h"
#include "net/stream.h"

namespace tqnet {

template <class self_t>
class proxy_stream_t : public stream_t {
 public:
  // Caller to the actor: take over the inner stream.
  class update_base_stream_msg_t : public fiber::message_t<update_base_stream_msg_t> {
   public:
    static constexpr const char msg_name[] = "update_base_stream_msg_t";
  };
  // Caller to the actor: open the tunnel. The password is a private copy,
  // wiped once the exchange has taken it.
  class proxy_connect_req_msg_t : public fiber::message_t<proxy_connect_req_msg_t> {
   public:
    static constexpr const char msg_name[] = "proxy_connect_req_msg_t";
    ~proxy_connect_req_msg_t() override { wipe(); }
    void wipe() {
      if (password.is_valid() && password.size()) OPENSSL_cleanse(password.data(), password.size());
    }
    FIBER_MSG_FIELDS(host, port, user, password)
    base::string_t host;
    std::uint32_t port = 0;
    base::string_t user;
    base::auto_blob_t password;
  };
  // Actor to the owner: the tunnel stands.
  class proxy_connect_msg_t : public fiber::message_t<proxy_connect_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "proxy_connect_msg_t";
    using fiber::message_t<proxy_connect_msg_t, stream_event_msg_t>::message_t;
  };

  proxy_stream_t() : logger_("proxy_stream") {
    actor_ = fiber::spawn(
        scheduler(), [this] { run(); }, "");
  }
  ~proxy_stream_t() override {
    if (actor_) actor_->join();
    actor_.reset();
    inner_.reset();
  }

  // Takes the connected stream to the proxy; its events go to the actor.
  void set_base_stream(const stream_ref_t& inner) {
    inner->detach();
    inner_ = inner;
    fiber::post(actor_.get(), fiber::msg_ref_t(new update_base_stream_msg_t));
  }

  result_t connect(const base::string_t& host, std::uint16_t port, const base::string_t& user,
                   const base::auto_blob_t& password, base::deadline_t deadline) {
    auto* request = new proxy_connect_req_msg_t;
    request->host = host;
    request->port = port;
    request->user = user;
    if (password.is_valid())
      request->password = base::auto_blob_t(password.data(), password.size());
    fiber::post(actor_.get(), fiber::msg_ref_t(request));
    return wait_connected(deadline);
  }

  result_t wait_connected(base::deadline_t deadline) {
    return wait_for_event(proxy_connect_msg_t::type_id(), deadline);
  }

  result_t write(const void* data, std::uint32_t n, std::uint32_t& written) override {
    written = 0;
    if (!inner_) return result_t::from_result_code(result_closed);
    const result_t result = inner_->write(data, n, written);
    if (result_is_success(result)) bytes_sent_ += written;
    return result;
  }
  result_t read(void* buffer, std::uint32_t n, std::uint32_t& got) override {
    got = 0;
    if (!inner_) return result_t::from_result_code(result_closed);
    const result_t result = inner_->read(buffer, n, got);
    if (result_is_success(result)) bytes_received_ += got;
    return result;
  }
  void want_writable() override {
    if (inner_) inner_->want_writable();
  }
  void want_readable() override {
    if (inner_) inner_->want_readable();
  }
  std::uint64_t bytes_sent() override { return bytes_sent_; }
  std::uint64_t bytes_received() override { return bytes_received_; }
  tcp_socket_t* socket() override { return inner_ ? inner_->socket() : nullptr; }
  tls_stream_t* tls_layer(std::uint32_t index) override {
    return inner_ ? inner_->tls_layer(index) : nullptr;
  }

  stream_t* inner() const { return inner_.get(); }

 protected:
  base::logger_t logger_;
  stream_ref_t inner_;

 private:
  void run() {
    fiber::enable_quit();
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) return;
      if (fiber::msg_cast<update_base_stream_msg_t>(msg)) {
        if (inner_) inner_->attach();
        continue;
      }
      if (auto* request = fiber::msg_cast<proxy_connect_req_msg_t>(msg)) {
        const result_t result = inner_ ? static_cast<self_t*>(this)->exchange(*request)
                                       : result_t::from_result_code(result_invalid_state);
        request->wipe();
        if (result_is_success(result))
          post(fiber::msg_ref_t(new proxy_connect_msg_t(this)));
        else
          post_error(result);
        continue;
      }
      if (!inner_) continue;
      // The inner stream's events, renamed to this stream.
      if (stream_event<writable_msg_t>(inner_.get(), msg))
        post_writable();
      else if (stream_event<readable_msg_t>(inner_.get(), msg))
        post_readable();
      else if (stream_event<close_msg_t>(inner_.get(), msg))
        post_close();
      else if (auto* error = stream_event<error_msg_t>(inner_.get(), msg))
        post_error(error->result);
    }
  }

  fiber::fiber_ref_t actor_;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t bytes_received_ = 0;
};

}  // namespace tqnet
