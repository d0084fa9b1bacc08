#pragma once
// A byte stream that runs TLS over another byte stream (TCP or a proxy
// stream). The SSL object talks to a BIO pair in memory; the stream's actor
// fiber moves ciphertext between the pair and the base stream, drives the
// handshake, decrypts into the plain receive buffer and encrypts from the
// plain send buffer. To the owner it is an ordinary stream: write() takes
// every byte, read() returns what is decrypted, readiness comes as events.
// Ciphertext moves between the base stream and the pair's own buffers
// without a copy of its own.

#include <cstdint>

#include "base/crypto/tls_bio.h"
#include "base/crypto/tls_context.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "net/stream.h"
#include "net/tls_context.h"

namespace tqnet {

class tls_stream_t : public stream_t {
 public:
  static constexpr std::uint32_t bio_buffer_size = 0x28400;
  // Above this much plaintext waiting for encryption the stream stops
  // reporting writable, so a fast writer cannot grow the buffer without end.
  static constexpr std::uint32_t send_high_water = 1024 * 1024;
  // A stream dropped with bytes not yet taken by its base stream hands them
  // to a fiber of their own, which writes them for at most this long.
  static constexpr std::uint32_t linger_ms = 5000;

  enum state_t : std::uint32_t {
    state_new = 0,
    state_failed = 1,
    state_handshaking = 2,
    state_open = 3,
    // close() sent close_notify and closed the base: nothing passes any more.
    state_closed = 4,
  };

  // The handshake completed; member 0 is the TLS stream.
  class handshake_msg_t : public fiber::message_t<handshake_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "handshake_msg_t";
    using message_t::message_t;
  };
  // Everything written so far went to the base stream, encrypted; one per
  // want_all_sent(). Member 0 is the TLS stream.
  class all_sent_msg_t : public fiber::message_t<all_sent_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "all_sent_msg_t";
    using message_t::message_t;
  };
  // To the actor.
  class update_base_stream_msg_t : public fiber::message_t<update_base_stream_msg_t> {
   public:
    static constexpr const char msg_name[] = "update_base_stream_msg_t";
  };
  class start_handshake_msg_t : public fiber::message_t<start_handshake_msg_t> {
   public:
    static constexpr const char msg_name[] = "start_handshake_msg_t";
  };
  class start_readwrite_msg_t : public fiber::message_t<start_readwrite_msg_t> {
   public:
    static constexpr const char msg_name[] = "start_readwrite_msg_t";
  };

  // On a fiber; spawns the actor on that fiber's scheduler.
  tls_stream_t();
  ~tls_stream_t() override;

  // On the owner, which must own `base` too: the base stream's events go to
  // the actor from now on.
  void set_base_stream(const stream_ref_t& base);
  // Throws what tls_context_t::apply throws.
  void set_context(const tls_context_t& context);
  // Checks the peer certificate's subjectAltName (or common name) against a
  // host name or IP address text, besides the chain. Before start_handshake.
  void set_expected_host(const base::string_t& host);
  // Pins the peer: a certificate with another SHA-1 fingerprint fails the
  // handshake before any data passes ({ssl, X509_V_ERR_CERT_REJECTED}).
  void set_expected_fingerprint(const base::auto_blob_t& fingerprint);
  // On the owner: runs the handshake; result_success once it completed.
  result_t start_handshake(bool server, base::deadline_t deadline);

  // On the owner, once open: all_sent_msg_t when every byte written so far
  // has left for the base stream (at once when nothing is waiting).
  void want_all_sent();
  // On the owner: the clean end of the session. Waits until all is sent,
  // sends close_notify, waits until that is sent too, then closes the TCP
  // socket under the chain. result_invalid_state unless open; otherwise
  // what the waits give (the socket is closed either way).
  result_t close(base::deadline_t deadline);

  // SHA-1 of the peer certificate's DER form; empty without one.
  base::auto_blob_t peer_fingerprint() const;
  // One line, single spaces; empty before the handshake.
  base::string_t cipher_description() const;
  std::uint32_t state() const { return state_; }

  result_t write(const void* data, std::uint32_t n, std::uint32_t& written) override;
  result_t read(void* buffer, std::uint32_t n, std::uint32_t& read) override;
  using stream_t::write_buffer;
  // Takes the buffer's array when nothing waits for encryption.
  result_t write_buffer(base::byte_buffer_t& buffer, std::uint32_t& written) override;
  void want_writable() override;
  void want_readable() override;
  bool writable_now() override { return state_ == state_open && may_report_writable(); }
  std::uint64_t bytes_sent() override { return bytes_sent_; }
  std::uint64_t bytes_received() override { return bytes_received_; }
  // Tests see whether a call left work for the actor.
  bool actor_has_messages_for_test() const { return actor_ && actor_->has_messages(); }
  tcp_socket_t* socket() override;
  tls_stream_t* tls_layer(std::uint32_t index) override;

 private:
  void run();
  void pump();
  std::uint32_t flush_out();
  std::uint32_t feed_in();
  void handshake_step();
  void decrypt_step();
  void encrypt_step();
  void notify_step();
  void fail(const result_t& result);
  // Nothing waits for encryption and the pair holds no ciphertext.
  bool all_sent() const;
  // On destruction: the rest, with close_notify, goes out on a fiber of its own.
  void hand_over_rest();
  // Counts n bytes just added to the plain send buffer and wakes the actor.
  void queued_for_encryption(std::uint32_t n);
  // The library's error queue into the log; gives {ssl, code}.
  result_t ssl_failure(const char* what);
  // Records taken from the base (with the last handshake flight, or read
  // ahead) but not decrypted yet: no base event announces them again.
  bool input_held() const;
  // A pump now would read, decrypt, send and report nothing.
  bool idle_until_readable() const;
  bool may_report_readable() const;
  bool may_report_writable() const;
  void ask_base_readable();
  void ask_base_writable();

  base::logger_t logger_;
  fiber::fiber_ref_t actor_;
  stream_ref_t base_;
  base::ssl_t ssl_;
  base::ssl_context_t ssl_context_;
  base::bio_t internal_bio_;
  base::bio_t network_bio_;
  std::uint32_t state_ = state_new;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t bytes_received_ = 0;
  std::uint32_t encrypt_count_ = 0;
  std::uint32_t wanted_count_ = 0;
  base::byte_buffer_t plain_send_;
  base::byte_buffer_t plain_receive_;
  base::string_t expected_host_;
  base::auto_blob_t expected_fingerprint_;
  bool base_writable_ = false;
  bool base_readable_ = false;
  bool base_write_requested_ = false;
  bool base_read_requested_ = false;
  bool write_requested_ = false;
  bool read_requested_ = false;
  bool all_sent_requested_ = false;
  // The peer ended the TLS session (close_notify) or the base stream closed:
  // the close reaches the owner once the decrypted bytes are read.
  bool peer_closed_ = false;
  bool close_posted_ = false;
  // A write has run the pump off the actor since the actor's last message.
  bool pumped_off_actor_ = false;
};

using tls_stream_ref_t = base::auto_acquire_t<tls_stream_t>;

}  // namespace tqnet
