#include "net/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/crypto/certificate.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "net/tcp_socket.h"

namespace tqnet {

namespace {

// One SSL_read never yields more than a record; a larger reservation would
// only hold memory.
constexpr std::uint32_t read_chunk = 64 * 1024;

bool is_ip_text(const base::string_t& host) {
  unsigned char scratch[16];
  return inet_pton(AF_INET, host.c_str(), scratch) == 1 ||
         inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

// Empties the thread's error queue before an operation whose outcome
// SSL_get_error will read. Clearing walks and frees every slot of the queue,
// a cost on each record; a queue that is empty already needs nothing.
void clear_errors() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

}  // namespace

tls_stream_t::tls_stream_t() : logger_("tls_stream") {
  actor_ = fiber::spawn(scheduler(), [this] { run(); });
}

tls_stream_t::~tls_stream_t() {
  if (actor_ && actor_->state() != fiber::fiber_t::state_finished && fiber::current())
    actor_->join();
  actor_.reset();
  // What the owner wrote last (a final packet before it hangs up) still
  // goes out, followed by close_notify.
  if (state_ == state_open && base_) hand_over_rest();
  // The internal BIO belongs to the SSL object once handed over.
  internal_bio_.release();
}

void tls_stream_t::hand_over_rest() {
  // Everything accepted is encrypted into memory first: the pair's buffer is
  // far smaller than what a writer may have queued.
  base::byte_buffer_t cipher;
  auto drain = [&] {
    std::uint32_t moved = 0;
    for (int ready = network_bio_.pending(); ready > 0; ready = network_bio_.pending()) {
      std::uint8_t* space = cipher.prepare(static_cast<std::uint32_t>(ready));
      if (space == nullptr) return moved;
      const int got = network_bio_.read(space, ready);
      if (got <= 0) break;
      cipher.commit(static_cast<std::uint32_t>(got));
      moved += static_cast<std::uint32_t>(got);
    }
    return moved;
  };
  drain();
  while (encrypt_count_ != 0) {
    clear_errors();
    const int k =
        SSL_write(ssl_.get(), plain_send_.peek(encrypt_count_), static_cast<int>(encrypt_count_));
    if (k > 0) {
      plain_send_.consume(static_cast<std::uint32_t>(k));
      encrypt_count_ -= static_cast<std::uint32_t>(k);
    }
    const std::uint32_t moved = drain();
    if (k <= 0 && (SSL_get_error(ssl_.get(), k) != SSL_ERROR_WANT_WRITE || moved == 0)) break;
  }
  clear_errors();
  SSL_shutdown(ssl_.get());
  drain();
  clear_errors();
  stream_ref_t base = base_;
  base_.reset();
  if (cipher.empty() || fiber::current() == nullptr || base->owner() != nullptr) {
    // No fiber to wait on (or the base is still someone else's): what the
    // base takes now is all that goes.
    std::uint32_t written = 0;
    if (!cipher.empty()) (void)base->write_buffer(cipher, written);
    return;
  }
  auto rest = std::make_shared<base::byte_buffer_t>(std::move(cipher));
  fiber::spawn(scheduler(), [base, rest] {
    base->attach();
    fiber::timer_t timer;
    timer.start(linger_ms);
    while (!rest->empty()) {
      std::uint32_t written = 0;
      if (!result_is_success(base->write_buffer(*rest, written)) || rest->empty()) break;
      base->want_writable();
      if (!result_is_success(base->wait_event(timer, true, false))) break;
    }
  });
}

bool tls_stream_t::all_sent() const { return encrypt_count_ == 0 && network_bio_.pending() <= 0; }

void tls_stream_t::want_all_sent() {
  if (state_ == state_open && all_sent()) {
    post(fiber::msg_ref_t(new all_sent_msg_t(this)));
    return;
  }
  all_sent_requested_ = true;
  fiber::post(actor_.get(), fiber::msg_ref_t(new start_readwrite_msg_t));
}

result_t tls_stream_t::close(base::deadline_t deadline) {
  assert_on_owner();
  if (state_ != state_open) return result_t::from_result_code(result_invalid_state);
  want_all_sent();
  result_t result = wait_for_event(all_sent_msg_t::type_id(), deadline);
  if (result_is_success(result) && state_ == state_open) {
    clear_errors();
    SSL_shutdown(ssl_.get());
    clear_errors();
    want_all_sent();
    result = wait_for_event(all_sent_msg_t::type_id(), deadline);
  }
  if (state_ == state_open) state_ = state_closed;
  if (tcp_socket_t* tcp = socket()) tcp->close();
  return result;
}

void tls_stream_t::set_base_stream(const stream_ref_t& base) {
  base->detach();
  base_ = base;
  fiber::post(actor_.get(), fiber::msg_ref_t(new update_base_stream_msg_t));
}

void tls_stream_t::set_context(const tls_context_t& context) { context.apply(ssl_context_); }

void tls_stream_t::set_expected_host(const base::string_t& host) { expected_host_ = host; }

void tls_stream_t::set_expected_fingerprint(const base::auto_blob_t& fingerprint) {
  expected_fingerprint_ = fingerprint;
}

result_t tls_stream_t::ssl_failure(const char* what) {
  // The newest entry is what ended the operation; older ones are its causes
  // on the way (a bad signature's padding under "certificate verify failed").
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  char text[1024];
  ERR_error_string_n(code, text, sizeof text);
  logger_.error("%s failed: ssl error %lx", what, code);
  logger_.error("%s", text);
  return result_t::from_category_code(result_category_tls, static_cast<std::uint32_t>(code));
}

result_t tls_stream_t::start_handshake(bool server, base::deadline_t deadline) {
  assert_on_owner();
  ssl_context_.set_mode(SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  internal_bio_.release();
  if (!ssl_.create(ssl_context_)) return ssl_failure("SSL_new");
  if (!expected_host_.empty()) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
    const bool set = is_ip_text(expected_host_)
                         ? X509_VERIFY_PARAM_set1_ip_asc(param, expected_host_.c_str()) == 1
                         : X509_VERIFY_PARAM_set1_host(param, expected_host_.c_str(), 0) == 1;
    if (!set) return ssl_failure("expected host");
  }
  if (!internal_bio_.make_pair(network_bio_, bio_buffer_size, bio_buffer_size))
    return ssl_failure("BIO_new_bio_pair");
  SSL_set_bio(ssl_.get(), internal_bio_.get(), internal_bio_.get());
  // OpenSSL then asks for whole buffers rather than header and body of
  // each record apart, which halves the reads from the base stream.
  SSL_set_read_ahead(ssl_.get(), 1);
  internal_bio_.release();
  if (server)
    SSL_set_accept_state(ssl_.get());
  else
    SSL_set_connect_state(ssl_.get());
  fiber::post(actor_.get(), fiber::msg_ref_t(new start_handshake_msg_t));

  fiber::timer_t timer;
  deadline.start_timer(timer);
  result_t outcome = result_t::from_result_code(result_success);
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (event_from<handshake_msg_t>(this, msg)) return fiber::step_t::done;
        return end_of_stream_step(this, msg, outcome);
      },
      &timer);
  return wait_result(end, outcome);
}

void tls_stream_t::run() {
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) return;
    pumped_off_actor_ = false;
    stream_t* base = base_.get();
    if (fiber::msg_cast<update_base_stream_msg_t>(msg)) {
      if (base) base->attach();
    } else if (base && stream_event<writable_msg_t>(base, msg)) {
      base_write_requested_ = false;
      base_writable_ = true;
      pump();
    } else if (base && stream_event<readable_msg_t>(base, msg)) {
      base_read_requested_ = false;
      base_readable_ = true;
      pump();
    } else if (fiber::msg_cast<start_handshake_msg_t>(msg)) {
      state_ = state_handshaking;
      pump();
    } else if (fiber::msg_cast<start_readwrite_msg_t>(msg)) {
      pump();
    } else if (auto* error = base ? stream_event<error_msg_t>(base, msg) : nullptr) {
      fail(error->result);
    } else if (base && stream_event<close_msg_t>(base, msg)) {
      peer_closed_ = true;
      if (state_ != state_open || plain_receive_.empty()) {
        close_posted_ = true;
        post_close();
      }
    }
  }
}

void tls_stream_t::pump() {
  flush_out();
  feed_in();
  switch (state_) {
    case state_handshaking:
      handshake_step();
      notify_step();
      break;
    case state_open:
      decrypt_step();
      encrypt_step();
      notify_step();
      break;
    case state_new:
      notify_step();
      break;
    default:
      break;
  }
}

void tls_stream_t::ask_base_readable() {
  base_readable_ = false;
  if (!base_read_requested_) {
    base_read_requested_ = true;
    base_->want_readable();
  }
}

void tls_stream_t::ask_base_writable() {
  base_writable_ = false;
  if (!base_write_requested_) {
    base_write_requested_ = true;
    base_->want_writable();
  }
}

std::uint32_t tls_stream_t::flush_out() {
  if (!base_ || state_ == state_failed) return 0;
  // A base that refused bytes and has not reported writable since would
  // refuse them again: leave the ciphertext in the pair until it does.
  if (!base_writable_ && base_write_requested_) return 0;
  // The ciphertext goes to the base straight from the pair's buffer.
  std::uint32_t moved = 0;
  for (;;) {
    char* chunk = nullptr;
    const int ready = BIO_nread0(network_bio_.get(), &chunk);
    if (ready <= 0) break;
    std::uint32_t written = 0;
    const result_t result = base_->write(chunk, static_cast<std::uint32_t>(ready), written);
    if (!result_is_success(result)) {
      fail(result);
      return 0;
    }
    if (written > 0 && BIO_nread(network_bio_.get(), &chunk, static_cast<int>(written)) !=
                           static_cast<int>(written))
      logger_.explode("BIO gave fewer than %u bytes", written);
    moved += written;
    if (written < static_cast<std::uint32_t>(ready)) {
      ask_base_writable();
      break;
    }
  }
  return moved;
}

std::uint32_t tls_stream_t::feed_in() {
  if (!base_ || state_ == state_failed || peer_closed_) return 0;
  const int request = network_bio_.read_request();
  if (request <= 0) return 0;
  // Likewise a base read dry is not read again before it reports readable.
  if (!base_readable_ && base_read_requested_) return 0;
  // Read from the base straight into the pair's buffer, no more than
  // OpenSSL asked for.
  char* space = nullptr;
  const int room = BIO_nwrite0(network_bio_.get(), &space);
  if (room <= 0) return 0;
  const std::uint32_t missing = static_cast<std::uint32_t>(std::min(request, room));
  std::uint32_t got = 0;
  const result_t result = base_->read(space, missing, got);
  if (!result_is_success(result)) {
    fail(result);
    return 0;
  }
  if (got > 0 &&
      BIO_nwrite(network_bio_.get(), &space, static_cast<int>(got)) != static_cast<int>(got))
    logger_.explode("BIO took fewer than %u bytes", got);
  // A read that got all it asked for may find more at once; only a short
  // one means the base has run dry.
  if (got < missing) ask_base_readable();
  return got;
}

void tls_stream_t::handshake_step() {
  for (;;) {
    clear_errors();
    const int r = SSL_do_handshake(ssl_.get());
    const std::uint32_t out = flush_out();
    const std::uint32_t in = feed_in();
    if (state_ == state_failed) return;
    if (r > 0) {
      if (expected_fingerprint_.is_valid() && peer_fingerprint() != expected_fingerprint_) {
        logger_.error("peer certificate does not carry the expected fingerprint");
        fail(result_t::from_category_code(result_category_tls, X509_V_ERR_CERT_REJECTED));
        return;
      }
      state_ = state_open;
      post(fiber::msg_ref_t(new handshake_msg_t(this)));
      ask_base_readable();
      ask_base_writable();
      return;
    }
    const int e = SSL_get_error(ssl_.get(), r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      fail(ssl_failure("handshake"));
      return;
    }
    if (out == 0 && in == 0) return;
  }
}

void tls_stream_t::decrypt_step() {
  while (wanted_count_ != 0 && !peer_closed_) {
    const std::uint32_t chunk = std::min(wanted_count_, read_chunk);
    std::uint8_t* space = plain_receive_.prepare(chunk);
    if (space == nullptr) logger_.explode("plain receive buffer cannot grow");
    clear_errors();
    const int k = SSL_read(ssl_.get(), space, static_cast<int>(chunk));
    const int e = k > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), k);
    if (k > 0) plain_receive_.commit(static_cast<std::uint32_t>(k));
    const std::uint32_t out = flush_out();
    const std::uint32_t in = feed_in();
    if (state_ == state_failed) return;
    if (k > 0) {
      wanted_count_ -= std::min(wanted_count_, static_cast<std::uint32_t>(k));
      const int pending = SSL_pending(ssl_.get());
      if (pending < 0) {
        logger_.error("SSL_pending gave %d", pending);
        fail(result_t::from_result_code(result_invalid_state));
        return;
      }
      // Drain what the library holds decrypted already: no socket event
      // would bring it out.
      if (wanted_count_ == 0 && pending > 0) wanted_count_ = static_cast<std::uint32_t>(pending);
      continue;
    }
    if (e == SSL_ERROR_ZERO_RETURN) {
      // close_notify: a clean end, not an error.
      peer_closed_ = true;
      wanted_count_ = 0;
      return;
    }
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      fail(ssl_failure("SSL_read"));
      return;
    }
    if (out == 0 && in == 0) return;
  }
}

void tls_stream_t::encrypt_step() {
  while (encrypt_count_ != 0) {
    clear_errors();
    const int k =
        SSL_write(ssl_.get(), plain_send_.peek(encrypt_count_), static_cast<int>(encrypt_count_));
    const int e = k > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), k);
    if (k > 0) {
      plain_send_.consume(static_cast<std::uint32_t>(k));
      encrypt_count_ -= static_cast<std::uint32_t>(k);
    }
    const std::uint32_t out = flush_out();
    const std::uint32_t in = feed_in();
    if (state_ == state_failed) return;
    if (k > 0) continue;
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      fail(ssl_failure("SSL_write"));
      return;
    }
    if (out == 0 && in == 0) return;
  }
}

bool tls_stream_t::input_held() const {
  if (state_ != state_open || !ssl_.is_valid()) return false;
  if (SSL_has_pending(ssl_.get()) == 1) return true;
  BIO* in = SSL_get_rbio(ssl_.get());
  return in != nullptr && BIO_ctrl_pending(in) > 0;
}

bool tls_stream_t::idle_until_readable() const {
  return base_read_requested_ && !base_readable_ && !peer_closed_ && !write_requested_ &&
         !all_sent_requested_ && encrypt_count_ == 0 && network_bio_.pending() <= 0 &&
         !input_held();
}

bool tls_stream_t::may_report_readable() const {
  if (!plain_receive_.empty()) return true;
  // A read already asked for reports once it has decrypted something.
  if (wanted_count_ != 0) return false;
  return base_readable_ || input_held();
}

bool tls_stream_t::may_report_writable() const {
  return base_writable_ && plain_send_.size() < send_high_water;
}

void tls_stream_t::notify_step() {
  if (state_ != state_open) return;
  if (read_requested_ && may_report_readable()) {
    read_requested_ = false;
    post_readable();
  }
  if (write_requested_ && may_report_writable()) {
    write_requested_ = false;
    post_writable();
  }
  if (all_sent_requested_ && all_sent()) {
    all_sent_requested_ = false;
    post(fiber::msg_ref_t(new all_sent_msg_t(this)));
  }
  if (peer_closed_ && !close_posted_ && plain_receive_.empty()) {
    close_posted_ = true;
    post_close();
  }
}

void tls_stream_t::fail(const result_t& result) {
  if (state_ == state_failed) return;
  state_ = state_failed;
  post_error(result);
}

result_t tls_stream_t::write(const void* data, std::uint32_t n, std::uint32_t& written) {
  written = 0;
  if (state_ != state_open) return result_t::from_result_code(result_invalid_state);
  if (n == 0) return result_t::from_result_code(result_success);
  plain_send_.append(data, n);
  written = n;
  queued_for_encryption(n);
  return result_t::from_result_code(result_success);
}

result_t tls_stream_t::write_buffer(base::byte_buffer_t& buffer, std::uint32_t& written) {
  const std::uint32_t n = buffer.size();
  if (state_ != state_open || n == 0 || !plain_send_.empty())
    return stream_t::write_buffer(buffer, written);
  // Swapping arrays hands the bytes over without a copy; the caller gets
  // this stream's empty array to fill next.
  plain_send_.swap(buffer);
  buffer.clear();
  written = n;
  queued_for_encryption(n);
  return result_t::from_result_code(result_success);
}

void tls_stream_t::queued_for_encryption(std::uint32_t n) {
  bytes_sent_ += n;
  const std::uint32_t before = encrypt_count_;
  encrypt_count_ += n;
  if (before != 0) return;
  // An idle actor would encrypt these next and nothing else: do it here,
  // which spares the turn of the scheduler a message to it costs. Once per
  // turn of the actor, so writes in a row still gather into one record.
  if (!pumped_off_actor_ && state_ == state_open && !actor_->has_messages() &&
      actor_->state() != fiber::fiber_t::state_finished) {
    pumped_off_actor_ = true;
    pump();
    return;
  }
  fiber::post(actor_.get(), fiber::msg_ref_t(new start_readwrite_msg_t));
}

result_t tls_stream_t::read(void* buffer, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  if (state_ != state_open) return result_t::from_result_code(result_invalid_state);
  const std::uint32_t copied = std::min(n, plain_receive_.size());
  if (copied) {
    std::memcpy(buffer, plain_receive_.peek(copied), copied);
    plain_receive_.consume(copied);
    bytes_received_ += copied;
  }
  got = copied;
  if (copied < n && wanted_count_ == 0) {
    wanted_count_ = n - copied;
    // With the base dry and asked, nothing held and nothing to send, a pump
    // now would find nothing: the base's readable report starts the next.
    if (!idle_until_readable())
      fiber::post(actor_.get(), fiber::msg_ref_t(new start_readwrite_msg_t));
  }
  return result_t::from_result_code(result_success);
}

void tls_stream_t::want_writable() {
  if (state_ == state_open && may_report_writable()) {
    post_writable();
    return;
  }
  write_requested_ = true;
}

void tls_stream_t::want_readable() {
  if (may_report_readable()) {
    post_readable();
    return;
  }
  read_requested_ = true;
}

tcp_socket_t* tls_stream_t::socket() { return base_ ? base_->socket() : nullptr; }

tls_stream_t* tls_stream_t::tls_layer(std::uint32_t index) {
  if (index == 0) return this;
  return base_ ? base_->tls_layer(index - 1) : nullptr;
}

base::auto_blob_t tls_stream_t::peer_fingerprint() const {
  if (!ssl_.is_valid()) return base::auto_blob_t();
  const base::auto_acquire_t<base::certificate_t> peer = ssl_.peer_certificate();
  if (!peer || peer->x509() == nullptr) return base::auto_blob_t();
  return peer->sha1_fingerprint();
}

base::string_t tls_stream_t::cipher_description() const {
  if (!ssl_.is_valid()) return base::string_t();
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_.get());
  if (cipher == nullptr) return base::string_t();
  char text[256];
  if (SSL_CIPHER_description(cipher, text, sizeof text) == nullptr) return base::string_t();
  char out[256];
  std::size_t length = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') continue;
    if (*p == ' ' && length > 0 && out[length - 1] == ' ') continue;
    out[length++] = *p;
  }
  out[length] = 0;
  return base::string_t(out);
}

}  // namespace tqnet
