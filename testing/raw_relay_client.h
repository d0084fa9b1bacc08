#pragma once
// A client of the test's own for driving the test relay with raw frames:
// plain OpenSSL over a blocking loopback socket, a self-signed certificate
// made at construction, the hello written with the relay's own encoder.
// Every read has a limit. Independent of the product's network classes.

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "testing/relay_packets.h"
#include "testing/relay_wire.h"

namespace testing {

class raw_relay_client_t {
 public:
  // `same_certificate`: a second link of that client (a visiting link).
  explicit raw_relay_client_t(const raw_relay_client_t* same_certificate = nullptr);
  ~raw_relay_client_t();
  raw_relay_client_t(const raw_relay_client_t&) = delete;
  raw_relay_client_t& operator=(const raw_relay_client_t&) = delete;

  // TCP (from `local_port` when not 0, with address and port reuse) and TLS
  // trusting `ca_pem`. The relay's version request is read by `hello`.
  bool connect(const std::string& address, std::uint16_t port, const std::string& ca_pem,
               std::uint16_t local_port = 0);
  // Reads the 0x00, answers 0x01 {version, flags}, reads the 0x02 into
  // `accept`; false on a refusal (then `first` holds the packet) or time-out.
  bool hello(std::uint16_t flags, accept_spec_t& accept, std::uint16_t version = 3,
             bytes_t* first = nullptr);
  // One frame payload, tag first.
  bool send_payload(const bytes_t& payload);
  // A packet under tag 0, with the attachment prefix when `attachment` is
  // not empty.
  bool send_packet(const bytes_t& packet, const bytes_t& attachment = bytes_t());
  // The next frame's payload; false on time-out or close.
  bool read_payload(bytes_t& payload, std::chrono::milliseconds limit);
  // Skips frames until a tag-0 packet of `type` (type byte first).
  bool read_packet(int type, bytes_t& packet, std::chrono::milliseconds limit);
  // Skips frames until one with `tag`; its bytes after the tag.
  bool read_tagged(std::uint16_t tag, bytes_t& data, std::chrono::milliseconds limit);
  // True when the relay closed the link within the limit.
  bool wait_closed(std::chrono::milliseconds limit);
  void close();

  std::string fingerprint() const { return fingerprint_; }
  std::uint16_t local_port() const { return local_port_; }

 private:
  bool fill(std::chrono::steady_clock::time_point until);
  // Skips frames until one matches; its bytes after the tag (tag 0: the packet).
  bool read_until(const std::function<bool(const parsed_frame_t&)>& match, bytes_t& out,
                  std::chrono::milliseconds limit);

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool eof_ = false;
  std::string fingerprint_;
  std::uint16_t local_port_ = 0;
  bytes_t in_;  // received, not yet taken
};

// The packets a test's client sends in the relay's own encoding.
bytes_t hello_reply_packet(std::uint16_t version, std::uint16_t flags);
// 0x06 kind 1, a lookup by client id.
bytes_t lookup_packet(std::uint32_t request_id, std::uint32_t client_id);
// The fields of a 0x02, as a test client reads them (flags 0x01, 0x08, 0x10).
bool parse_accept(const bytes_t& packet, accept_spec_t& accept);

}  // namespace testing
