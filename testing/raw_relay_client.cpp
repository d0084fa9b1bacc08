#include "testing/raw_relay_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/tls_test_util.h"

namespace testing {

namespace {

constexpr std::chrono::milliseconds step_limit{5000};

std::string hex_digest(X509* cert) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert, &der);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der, static_cast<std::size_t>(size), digest);
  OPENSSL_free(der);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

raw_relay_client_t::raw_relay_client_t(const raw_relay_client_t* same_certificate) {
  // Writes to a relay that hung up give EPIPE on this thread.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  if (same_certificate) {
    ctx_ = same_certificate->ctx_;
    SSL_CTX_up_ref(ctx_);
    fingerprint_ = same_certificate->fingerprint_;
    return;
  }
  const tqnet::test::test_identity_t identity =
      tqnet::test::make_self_signed_identity("Korvane Client");
  ctx_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_use_certificate(ctx_, identity.cert->x509());
  SSL_CTX_use_PrivateKey(ctx_, identity.key->pkey());
  fingerprint_ = hex_digest(identity.cert->x509());
}

raw_relay_client_t::~raw_relay_client_t() {
  close();
  SSL_CTX_free(ctx_);
}

void raw_relay_client_t::close() {
  if (ssl_) {
    if (!eof_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool raw_relay_client_t::connect(const std::string& address, std::uint16_t port,
                                 const std::string& ca_pem, std::uint16_t local_port) {
  close();
  eof_ = false;
  in_.clear();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  timeval limit{5, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  if (local_port != 0) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(local_port);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return false;
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
  sockaddr_in mine{};
  socklen_t length = sizeof mine;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&mine), &length);
  local_port_ = ntohs(mine.sin_port);

  X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
  BIO* pem = BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size()));
  X509* ca = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
  BIO_free(pem);
  if (ca == nullptr) return false;
  X509_STORE_add_cert(store, ca);  // a second add of the same CA is harmless
  X509_free(ca);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  return SSL_connect(ssl_) == 1;
}

bool raw_relay_client_t::fill(std::chrono::steady_clock::time_point until) {
  if (!ssl_ || eof_) return false;
  if (SSL_pending(ssl_) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  }
  std::uint8_t chunk[16384];
  const int got = SSL_read(ssl_, chunk, sizeof chunk);
  if (got <= 0) {
    eof_ = true;
    return false;
  }
  in_.insert(in_.end(), chunk, chunk + got);
  return true;
}

bool raw_relay_client_t::read_payload(bytes_t& payload, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (in_.size() >= 2) {
      const std::size_t size = static_cast<std::size_t>(in_[0] << 8 | in_[1]);
      if (in_.size() >= 2 + size) {
        payload.assign(in_.begin() + 2, in_.begin() + 2 + static_cast<long>(size));
        in_.erase(in_.begin(), in_.begin() + 2 + static_cast<long>(size));
        return true;
      }
    }
    if (!fill(until)) return false;
  }
}

bool raw_relay_client_t::read_until(const std::function<bool(const parsed_frame_t&)>& match,
                                    bytes_t& out, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  bytes_t payload;
  for (int frames = 0; frames < 10000; ++frames) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_payload(payload, left)) return false;
    const parsed_frame_t frame = parse_frame(payload);
    if (frame.ok && match(frame)) {
      out = frame.packet;
      return true;
    }
  }
  return false;
}

bool raw_relay_client_t::read_packet(int type, bytes_t& packet, std::chrono::milliseconds limit) {
  return read_until([type](const parsed_frame_t& f) { return f.tag == 0 && f.type == type; },
                    packet, limit);
}

bool raw_relay_client_t::read_tagged(std::uint16_t tag, bytes_t& data,
                                     std::chrono::milliseconds limit) {
  return read_until([tag](const parsed_frame_t& f) { return f.tag == tag; }, data, limit);
}

bool raw_relay_client_t::wait_closed(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!eof_ && std::chrono::steady_clock::now() < until) {
    if (!fill(until)) continue;
    in_.clear();
  }
  return eof_;
}

bool raw_relay_client_t::send_payload(const bytes_t& payload) {
  if (!ssl_ || payload.size() > 0xFFFF) return false;
  wire_writer_t w;
  w.u16(static_cast<std::uint32_t>(payload.size())).raw(payload);
  const bytes_t& frame = w.bytes();
  return SSL_write(ssl_, frame.data(), static_cast<int>(frame.size())) ==
         static_cast<int>(frame.size());
}

bool raw_relay_client_t::send_packet(const bytes_t& packet, const bytes_t& attachment) {
  wire_writer_t w;
  w.u16(0);
  if (!attachment.empty() && !packet.empty())
    w.u8(0xFF).u8(packet[0]).u64(1).buf(attachment).u16(0);
  w.raw(packet);
  return send_payload(w.take());
}

bool raw_relay_client_t::hello(std::uint16_t flags, accept_spec_t& accept, std::uint16_t version,
                               bytes_t* first) {
  bytes_t packet;
  if (!read_packet(0x00, packet, step_limit)) return false;
  if (!send_packet(hello_reply_packet(version, flags))) return false;
  bytes_t payload;
  if (!read_payload(payload, step_limit)) return false;
  const parsed_frame_t frame = parse_frame(payload);
  if (first) *first = frame.packet;
  return frame.type == 0x02 && parse_accept(frame.packet, accept);
}

bytes_t hello_reply_packet(std::uint16_t version, std::uint16_t flags) {
  wire_writer_t w;
  w.u8(0x01).u8(0x00).u16(version).u16(1).u16(0).u16(0).u16(0).u16(flags);
  return w.take();
}

bytes_t lookup_packet(std::uint32_t request_id, std::uint32_t client_id) {
  wire_writer_t w;
  w.u8(0x06).u8(0x01).u32(request_id).u8(1).u32(client_id).u32(0);
  return w.take();
}

bool parse_accept(const bytes_t& packet, accept_spec_t& accept) {
  wire_reader_t r(packet);
  if (r.u8() != 0x02 || r.u8() != 0x00) return false;
  accept.flags = static_cast<std::uint16_t>(r.u16());
  if (accept.flags & ~0x0019u) return false;  // fields this reader does not know
  if (accept.flags & 0x0001) {
    accept.client_id = r.u32();
    accept.alias = r.str();
  }
  if (accept.flags & 0x0008) {
    accept.ipv4 = r.u32();
    accept.port = static_cast<std::uint16_t>(r.u16());
  }
  if (accept.flags & 0x0010) {
    const bytes_t name = r.raw(r.u8());
    accept.relay_name.assign(name.begin(), name.end());
  }
  return r.ok() && r.left() == 0;
}

}  // namespace testing
