#include "testing/test_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/strings/string.h"
#include "net/tls_test_util.h"
#include "testing/relay_notices.h"
#include "testing/test_relay_link.h"

namespace testing {

namespace {

int accept_self_signed_leaf(int passed, X509_STORE_CTX* store) {
  if (passed == 1) return 1;
  return X509_STORE_CTX_get_error(store) == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ? 1 : 0;
}

// Keeps the names a client offers (in the link's text, the SSL's app data)
// and chooses none, as a relay that ignores them.
int note_alpn_offer(SSL* ssl, const unsigned char**, unsigned char*, const unsigned char* in,
                    unsigned int length, void*) {
  auto* offered = static_cast<std::string*>(SSL_get_app_data(ssl));
  for (unsigned int at = 0; offered != nullptr && at < length;) {
    const unsigned int size = in[at++];
    if (size > length - at) break;
    if (!offered->empty()) *offered += ',';
    offered->append(reinterpret_cast<const char*>(in + at), size);
    at += size;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

std::string hex_of(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

tqnet::test::test_identity_t rsa_identity(const tqnet::test::cert_spec_t& spec,
                                          const tqnet::test::test_identity_t* issuer) {
  tqnet::test::test_identity_t id;
  id.key = new base::private_key_t;
  id.key->generate_rsa(2048);
  id.cert = tqnet::test::make_test_cert(id.key, spec, issuer ? issuer->key.get() : nullptr,
                                        issuer ? issuer->cert.get() : nullptr);
  return id;
}

}  // namespace

test_relay_t::test_relay_t(std::vector<relay_instance_spec_t> specs) {
  tqnet::test::cert_spec_t ca_spec;
  ca_spec.common_name = "Korvane Test Relay CA";
  ca_spec.is_ca = true;
  const tqnet::test::test_identity_t ca = rsa_identity(ca_spec, nullptr);
  ca_pem_ = ca.cert->to_pem_string().c_str();
  running_ = true;
  for (const relay_instance_spec_t& spec : specs) {
    auto instance = std::make_unique<instance_t>();
    instance->spec = spec;
    tqnet::test::cert_spec_t leaf;
    leaf.common_name = spec.address;
    leaf.alt_names = {"IP:" + spec.address, "DNS:localhost"};
    leaf.serial = static_cast<long>(instances_.size() + 2);
    const tqnet::test::test_identity_t server = rsa_identity(leaf, &ca);
    instance->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(instance->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(instance->ctx, TLS1_2_VERSION);
    SSL_CTX_use_certificate(instance->ctx, server.cert->x509());
    SSL_CTX_use_PrivateKey(instance->ctx, server.key->pkey());
    SSL_CTX_set_verify(instance->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       accept_self_signed_leaf);
    SSL_CTX_set_alpn_select_cb(instance->ctx, note_alpn_offer, nullptr);
    instance->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(instance->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(spec.port);
    ::inet_pton(AF_INET, spec.address.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    // A later instance on another address takes the first one's port when
    // it can: a client's single connect method then reaches every instance.
    bool bound = false;
    if (spec.port == 0 && !instances_.empty() && instances_.front()->spec.address != spec.address) {
      address.sin_port = htons(instances_.front()->spec.port);
      bound =
          ::bind(instance->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      address.sin_port = 0;
    }
    if ((!bound &&
         ::bind(instance->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ||
        ::listen(instance->listen_fd, 16) != 0) {
      running_ = false;
    }
    ::getsockname(instance->listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    instance->spec.port = ntohs(address.sin_port);
    instances_.push_back(std::move(instance));
  }
  for (auto& instance : instances_) {
    instance_t* raw = instance.get();
    raw->thread = std::thread([this, raw] { listen_loop(*raw); });
  }
  housekeeping_ = std::thread([this] { housekeeping(); });
}

test_relay_t::~test_relay_t() {
  stop_ = true;
  if (housekeeping_.joinable()) housekeeping_.join();
  for (auto& instance : instances_)
    if (instance->thread.joinable()) instance->thread.join();
  std::vector<std::shared_ptr<link_t>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.swap(owned_links_);
  }
  // Every link sees the stop within a poll interval and ends with a TLS
  // close; one stuck in a handshake or a write is cut off after that.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (auto& link : all) {
    link->wake();
    while (!link->finished && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (auto& link : all) {
    ::shutdown(link->fd, SHUT_RDWR);
    if (link->thread.joinable()) link->thread.join();
  }
  for (auto& instance : instances_) {
    ::close(instance->listen_fd);
    SSL_CTX_free(instance->ctx);
  }
}

std::string test_relay_t::address(const std::string& name) const {
  for (const auto& instance : instances_)
    if (instance->spec.name == name) return instance->spec.address;
  return std::string();
}

std::uint16_t test_relay_t::port(const std::string& name) const {
  for (const auto& instance : instances_)
    if (instance->spec.name == name) return instance->spec.port;
  return 0;
}

std::vector<std::pair<std::string, std::string>> test_relay_t::client_settings(
    const std::string& name) const {
  const std::string where = address(name) + ":" + std::to_string(port(name));
  return {
      {"tq.tqnet.boot_addrs", name + "#" + where},
      {"tq.tqnet.conn_methods", "direct:" + std::to_string(port(name))},
      {"tq.tqnet.proxy.mode", "0"},
      {"tq.tqnet.last_relay", ""},
      {"tq.tqnet.ca_certs", ca_pem_},
  };
}

std::string test_relay_t::client_settings_text(const std::string& instance) const {
  std::string text;
  for (const auto& [key, value] : client_settings(instance))
    text += key + "=" + base::string_t(value.c_str()).escaped().c_str() + "\n";
  return text;
}

void test_relay_t::script_hello(const hello_script_t& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  hello_ = script;
}

void test_relay_t::set_named_value(const std::string& name, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  named_values_[name] = text;
}

void test_relay_t::script_request(std::uint8_t type, const reply_script_t& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[type] = script;
}

void test_relay_t::clear_script(std::uint8_t type) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.erase(type);
}

void test_relay_t::send_to_clients(const bytes_t& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& link : owned_links_)
    if (link->registered && link->alive) link->queue(tagged(0, packet));
}

bool test_relay_t::send_on_link(std::uint32_t id, const bytes_t& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::shared_ptr<link_t> link = find_link(id);
  if (!link || !link->alive) return false;
  link->queue(payload);
  return true;
}

bool test_relay_t::send_to_client(std::uint32_t client_id, const bytes_t& packet) {
  std::uint32_t link = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const client_record_t& client : directory_)
      if (client.id == client_id && client.online) link = client.link;
  }
  return link != 0 && send_on_link(link, tagged(0, packet));
}

bool test_relay_t::close_link(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::shared_ptr<link_t> link = find_link(id);
  if (!link || !link->alive) return false;
  link->closing = true;
  link->wake();
  return true;
}

void test_relay_t::set_down(bool down) {
  down_ = down;
  if (!down) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The serving threads see the cut sockets fail and finish as for a hang-up.
  for (const auto& link : owned_links_)
    if (link->alive) ::shutdown(link->fd, SHUT_RDWR);
}

std::shared_ptr<test_relay_t::link_t> test_relay_t::find_link(std::uint32_t id) const {
  for (const auto& link : owned_links_)
    if (link->id == id) return link;
  return nullptr;
}

void test_relay_t::script_vconn(vconn_step_t step, const reply_script_t& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  vconn_scripts_[step] = script;
}

void test_relay_t::set_vconn_options(const vconn_options_t& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  vconn_options_ = options;
}

void test_relay_t::override_peer(std::uint32_t client_id, const peer_override_t& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_[client_id] = what;
}

std::vector<roster_request_record_t> test_relay_t::roster_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return roster_.requests();
}

void test_relay_t::change_support_queue(
    const std::function<std::vector<sq_push_t>(support_queue_server_t&)>& change) {
  std::vector<sq_push_t> pushes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pushes = change(support_queue_);
  }
  for (const sq_push_t& push : pushes) send_to_client(push.client, push.packet);
}

std::vector<sq_request_log_t> test_relay_t::support_queue_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return support_queue_.requests();
}

std::vector<roster_book_spec_t> test_relay_t::roster_books(std::uint32_t client_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return roster_.books(client_id);
}

std::vector<link_info_t> test_relay_t::links() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<link_info_t> out;
  for (const auto& link : owned_links_) {
    if (!link->registered) continue;
    link_info_t info;
    info.id = link->id;
    info.instance = link->instance->spec.name;
    info.fingerprint = link->fingerprint;
    info.registering = link->registering;
    info.alive = link->alive;
    info.observed_address = link->observed_address;
    info.observed_port = link->observed_port;
    info.version = link->version;
    info.alpn = link->alpn;
    out.push_back(info);
  }
  return out;
}

std::vector<client_record_t> test_relay_t::clients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return directory_;
}

std::vector<frame_record_t> test_relay_t::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<frame_record_t> test_relay_t::sent_frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

namespace {

bool wait_in(std::mutex& mutex, std::condition_variable& changed,
             const std::vector<frame_record_t>& list,
             const std::function<bool(const frame_record_t&)>& match,
             std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, limit, [&] {
    for (const frame_record_t& frame : list)
      if (match(frame)) return true;
    return false;
  });
}

}  // namespace

bool test_relay_t::wait_for_frame(const std::function<bool(const frame_record_t&)>& match,
                                  std::chrono::milliseconds limit) {
  return wait_in(mutex_, frames_changed_, frames_, match, limit);
}

bool test_relay_t::wait_for_sent_frame(const std::function<bool(const frame_record_t&)>& match,
                                       std::chrono::milliseconds limit) {
  return wait_in(mutex_, frames_changed_, sent_, match, limit);
}

void test_relay_t::record_sent(const link_t& link, const bytes_t& payload) {
  const parsed_frame_t frame = parse_frame(payload);
  frame_record_t entry;
  entry.time = std::chrono::steady_clock::now();
  entry.instance = link.instance->spec.name;
  entry.link = link.id;
  entry.from_client = false;
  entry.tag = frame.tag;
  entry.type = frame.type;
  entry.raw = payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!keep(entry)) return;
    sent_.push_back(std::move(entry));
  }
  frames_changed_.notify_all();
}

void test_relay_t::set_network_config(const std::vector<config_section_t>& sections) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_sections_ = sections;
}

void test_relay_t::set_data_recording(bool record, std::size_t max_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_data_ = record;
  max_data_bytes_ = max_bytes;
}

bool test_relay_t::keep(frame_record_t& frame) const {
  if (frame.tag == 0) return true;
  if (!record_data_) return false;
  if (frame.raw.size() > max_data_bytes_) frame.raw.resize(max_data_bytes_);
  return true;
}

void test_relay_t::record(const frame_record_t& frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_record_t kept = frame;
    if (!keep(kept)) return;
    frames_.push_back(std::move(kept));
  }
  frames_changed_.notify_all();
}

client_record_t& test_relay_t::register_client(const std::string& fingerprint,
                                               const std::string& instance) {
  for (client_record_t& client : directory_)
    if (client.fingerprint == fingerprint) return client;
  client_record_t client;
  client.id = next_client_id_++;
  client.fingerprint = fingerprint;
  client.instance = instance;
  directory_.push_back(client);
  return directory_.back();
}

std::uint32_t test_relay_t::id_list_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id_list_requests_;
}

bytes_t test_relay_t::id_list_states(const bytes_t& request) const {
  wire_reader_t r(request, 6);  // past type, revision and request id
  r.u32();
  const std::uint32_t count = r.u32();
  std::vector<std::uint8_t> states;
  for (std::uint32_t i = 0; i < count && r.ok() && r.left() >= 4; ++i) {
    const std::uint32_t id = r.u32();
    std::uint8_t state = 0;
    for (const client_record_t& client : directory_) {
      if (client.id == id) state = client.online ? 2 : 1;
    }
    states.push_back(state);
  }
  wire_writer_t w;
  w.u32(0).u32(static_cast<std::uint32_t>(states.size()));
  for (const std::uint8_t state : states) w.u8(state);
  return w.take();
}

bytes_t test_relay_t::peer_lookup(const bytes_t& request, std::uint8_t& code) {
  // {type, revision, u32 id, u8 kind, u32 client id | str alias, u32 flags}
  wire_reader_t r(request, 6);
  const std::uint32_t kind = r.u8();
  std::uint32_t wanted_id = 0;
  std::string wanted_alias;
  if (kind == 1) wanted_id = r.u32();
  if (kind == 2) wanted_alias = r.str();
  code = 23;
  if (!r.ok()) return bytes_t();
  for (const client_record_t& client : directory_) {
    if (!(kind == 1 && client.id == wanted_id) &&
        !(kind == 2 && !wanted_alias.empty() && client.alias == wanted_alias))
      continue;
    peer_record_spec_t record;
    record.flags = client.online ? 0x01 : 0x00;
    record.client_id = client.id;
    record.alias = client.alias;
    std::string fingerprint = client.fingerprint;
    const auto changed = overrides_.find(client.id);
    if (changed != overrides_.end()) {
      if (changed->second.set_flags) record.flags = changed->second.flags;
      if (!changed->second.fingerprint.empty()) fingerprint = changed->second.fingerprint;
      if (changed->second.client_id != 0) record.client_id = changed->second.client_id;
    }
    for (std::size_t i = 0; i + 1 < fingerprint.size(); i += 2)
      record.fingerprint.push_back(
          static_cast<std::uint8_t>(std::stoi(fingerprint.substr(i, 2), nullptr, 16)));
    for (const auto& instance : instances_) {
      if (instance->spec.name != client.instance) continue;
      record.group.name = instance->spec.name;
      record.group.addresses.push_back({0, instance->spec.address, {instance->spec.port}});
    }
    in_addr address{};
    ::inet_pton(AF_INET, client.observed_address.c_str(), &address);
    record.ipv4 = ntohl(address.s_addr);
    record.port = client.observed_port;
    code = 1;
    return peer_record(record);
  }
  return bytes_t();
}

bytes_t test_relay_t::forward_client_request(const link_t& link, const bytes_t& request,
                                             std::uint8_t& code) {
  // {type, revision, u32 id, u64 value, u32 target client, u32 packet id, blob}
  wire_reader_t r(request, 6);
  const std::uint64_t value = r.u64();
  const std::uint32_t target = r.u32();
  const std::uint32_t packet_id = r.u32();
  const bytes_t payload = r.buf();
  code = 5;
  if (!r.ok()) return bytes_t();
  std::uint32_t sender = 0;
  for (const client_record_t& client : directory_)
    if (client.fingerprint == link.fingerprint) sender = client.id;
  code = 3;  // the relay knows no such client
  for (const client_record_t& client : directory_) {
    if (client.id != target) continue;
    code = 34;  // known, but offline
    if (!client.online) continue;
    const std::shared_ptr<link_t> to = find_link(client.link);
    if (!to || !to->alive) break;
    // The receiver learns the sender from the relay, never from the payload.
    to->queue(tagged(0, client_notification_packet(0, value, sender, packet_id, payload)));
    code = 1;
    break;
  }
  return bytes_t();
}

bytes_t test_relay_t::claim_alias(const link_t& link, const bytes_t& request, std::uint8_t& code) {
  // {type, revision, u32 id, str alias}
  wire_reader_t r(request, 6);
  const std::string wanted = r.str();
  code = 5;  // invalid alias
  if (!r.ok() || wanted.empty()) return bytes_t();
  auto held_by_other = [&](const std::string& alias) {
    for (const client_record_t& client : directory_)
      if (client.alias == alias && client.fingerprint != link.fingerprint) return true;
    return false;
  };
  // One alias names one client: a taken one is granted with a number
  // before the domain ("name-2@domain"), as a relay may answer with an
  // alias other than the one asked for.
  std::string granted = wanted;
  const std::size_t at = wanted.find('@');
  const std::string name = wanted.substr(0, at);
  const std::string domain = at == std::string::npos ? "" : wanted.substr(at);
  for (std::uint32_t n = 2; held_by_other(granted); ++n)
    granted = name + "-" + std::to_string(n) + domain;
  for (client_record_t& client : directory_)
    if (client.fingerprint == link.fingerprint) client.alias = granted;
  code = 1;
  return wire_writer_t().str(granted).take();
}

void test_relay_t::listen_loop(instance_t& instance) {
  while (!stop_) {
    pollfd p{instance.listen_fd, POLLIN, 0};
    if (::poll(&p, 1, poll_ms) <= 0) continue;
    const int fd = ::accept4(instance.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (down_) {
      ::close(fd);
      continue;
    }
    // Each TLS record goes out at once: with Nagle's rule the last record
    // of a burst (less than one loopback segment) would wait for the
    // client's delayed ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto link = std::make_shared<link_t>();
    link->relay = this;
    link->instance = &instance;
    link->fd = fd;
    link->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      link->id = next_link_++;
      owned_links_.push_back(link);
    }
    link->thread = std::thread([this, link] { serve(link); });
  }
}

void test_relay_t::serve(std::shared_ptr<link_t> link) {
  // A client that hangs up must give EPIPE here, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  timeval limit{10, 0};
  ::setsockopt(link->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  link->ssl = SSL_new(link->instance->ctx);
  SSL_set_app_data(link->ssl, &link->alpn);
  SSL_set_fd(link->ssl, link->fd);
  const std::string name = link->instance->spec.name;
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      link->alive = false;
    }
    SSL_free(link->ssl);
    link->ssl = nullptr;
    // The client sees the end now; the descriptor stays open until the
    // relay goes, so no other thread can ever act on a reused number.
    ::shutdown(link->fd, SHUT_RDWR);
    link->finished = true;
  };
  if (SSL_accept(link->ssl) != 1) {
    finish();
    return;
  }
  if (X509* peer = SSL_get1_peer_certificate(link->ssl)) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(peer, &der);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(der, static_cast<std::size_t>(size), digest);
    link->fingerprint = hex_of(digest, sizeof digest);
    OPENSSL_free(der);
    X509_free(peer);
  }
  sockaddr_in peer_address{};
  socklen_t length = sizeof peer_address;
  ::getpeername(link->fd, reinterpret_cast<sockaddr*>(&peer_address), &length);

  hello_script_t hello;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hello = hello_;
  }
  if (hello.reply.kind != reply_script_t::stall)
    link->send(tagged(0, version_request(hello.min_version, hello.max_version, hello.excluded)));

  for (;;) {
    link->flush();
    std::uint8_t prefix[2];
    if (!link->read_exact(prefix, 2, stop_)) break;
    bytes_t payload(static_cast<std::size_t>(prefix[0] << 8 | prefix[1]));
    if (!payload.empty() && !link->read_exact(payload.data(), payload.size(), stop_)) break;
    const parsed_frame_t frame = parse_frame(payload);
    frame_record_t entry;
    entry.time = std::chrono::steady_clock::now();
    entry.instance = name;
    entry.link = link->id;
    entry.tag = frame.tag;
    entry.type = frame.type;
    entry.raw = payload;
    entry.attachment = frame.attachment;
    record(entry);
    if (!frame.ok) continue;
    if (frame.tag != 0) {
      if (link->registered) {
        std::lock_guard<std::mutex> lock(mutex_);
        on_data(*link, frame);
      }
      continue;
    }
    if (frame.type < 0) continue;

    if (!link->registered) {
      if (frame.type != 0x01) continue;
      const hello_reply_fields_t fields = parse_hello_reply(frame.packet);
      if (!fields.ok) break;
      if (hello.reply.kind == reply_script_t::drop) break;
      if (hello.reply.kind == reply_script_t::wrong_type) {
        link->send(tagged(0, reply_packet(0x05, 0, 0, 1, wire_writer_t().str("").take())));
        continue;
      }
      if (hello.reply.kind == reply_script_t::refuse) {
        link->send(tagged(
            0, refuse_packet(hello.reply.code, hello.reply.refuse_flags, hello.reply.groups)));
        continue;
      }
      accept_spec_t accept;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        client_record_t& client = register_client(link->fingerprint, name);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer_address.sin_addr, text, sizeof text);
        link->observed_address = text;
        link->observed_port = ntohs(peer_address.sin_port);
        link->version = fields.version;
        link->registering = (fields.flags & 1) != 0;
        // Only the registering link places the client; a visiting link to
        // another instance leaves its record (and its peers' view) alone.
        if (link->registering) {
          client.instance = name;
          client.observed_address = text;
          client.observed_port = link->observed_port;
          client.version = fields.version;
          client.hello_flags = fields.flags;
          client.online = true;
          client.link = link->id;
        }
        // Caller bit 0: a registering link gets an id and alias.
        accept.flags = (fields.flags & 1) ? 0x0019 : 0x0018;
        accept.client_id = client.id;
        accept.alias = client.alias;
        accept.ipv4 = ntohl(peer_address.sin_addr.s_addr);
        accept.port = link->observed_port;
        accept.relay_name = name;
        link->registered = true;
      }
      link->send(tagged(0, accept_packet(accept)));
      continue;
    }

    const std::uint8_t type = static_cast<std::uint8_t>(frame.type);
    if (type == 0x0B || type == 0x0D) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (type == 0x0B)
        on_accept_answer(*link, frame);
      else
        on_close(*link, frame);
      continue;
    }
    if (type == 0x11) {
      wire_reader_t r(frame.packet, 2);
      const std::uint32_t value = r.u32();
      const std::uint16_t flags = static_cast<std::uint16_t>(r.u16());
      const bytes_t blob = r.buf();
      if (r.ok() && (flags & 1) && !(flags & 4))
        link->send(
            tagged(0, echo_packet(value, static_cast<std::uint16_t>((flags & ~3u) | 2u), blob)));
      continue;
    }
    if (type == 0x4E) {
      std::weak_ptr<link_t> weak = link;
      devices_.handle(frame.packet, [weak](const bytes_t& packet) {
        if (auto to = weak.lock()) to->queue(tagged(0, packet));
      });
      continue;
    }
    if (type == 0x2F) {
      bytes_t answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = scripts_.find(type);
        if (found == scripts_.end()) answer = messages_.answer(frame.packet, frame.attachment);
      }
      if (!answer.empty()) {
        link->queue(tagged(0, answer));
        continue;
      }
    }
    if (type == 0x3E) {
      // Held replies may go out later, from the test's thread: they queue.
      std::weak_ptr<link_t> weak = link;
      accounts_.handle(frame.packet, frame.attachment, [weak](const bytes_t& packet) {
        if (auto to = weak.lock()) to->queue(tagged(0, packet));
      });
      continue;
    }
    std::uint8_t reply_type = 0;
    std::uint8_t revision = 0;
    if (!reply_type_for(type, reply_type, revision)) continue;
    reply_script_t script;
    std::vector<sq_push_t> pushes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (type == 0x1D) ++id_list_requests_;
      auto found = scripts_.find(type);
      if (found != scripts_.end()) {
        script = found->second;
      } else if (type == 0x08) {
        on_open_request(*link, frame);
        continue;
      } else if (type == 0x1F) {
        on_blob_request(*link, frame);
        continue;
      } else if (type == 0x06) {
        script.fields = peer_lookup(frame.packet, script.code);
      } else if (type == 0x04) {
        script.fields = claim_alias(*link, frame.packet, script.code);
      } else if (type == 0x1D) {
        script.fields = id_list_states(frame.packet);
      } else if (type == 0x3C) {
        script.fields = config_fields(config_sections_);
      } else if (type == 0x2C) {
        script.fields = named_value_fields(named_values_, frame.packet);
      } else if (type == 0x3A) {
        script.fields = forward_client_request(*link, frame.packet, script.code);
      } else if (type == 0x1B) {
        std::uint32_t client = 0;
        for (const client_record_t& known : directory_)
          if (known.fingerprint == link->fingerprint) client = known.id;
        script.fields = roster_.answer(client, link->id, frame.packet, script.code);
      } else if (type == 0x4B) {
        std::uint32_t client = 0;
        for (const client_record_t& known : directory_)
          if (known.fingerprint == link->fingerprint) client = known.id;
        script.fields = support_queue_.answer(client, frame.packet, pushes);
      } else {
        script.fields = default_reply_fields(type, frame.packet);
      }
    }
    const std::uint32_t id = request_id_of(frame.packet);
    switch (script.kind) {
      case reply_script_t::stall:
        break;
      case reply_script_t::answer:
        link->queue(tagged(0, reply_packet(reply_type, revision, id, script.code, script.fields)),
                    script.delay);
        break;
      case reply_script_t::wrong_type: {
        const std::uint8_t other = reply_type == 0x28 ? 0x16 : 0x28;
        link->send(tagged(0, reply_packet(other, 0, id, 1, bytes_t())));
        break;
      }
      case reply_script_t::refuse:
        link->send(tagged(0, refuse_packet(script.code, script.refuse_flags, script.groups)));
        break;
      case reply_script_t::drop:
        goto done;
    }
    for (const sq_push_t& push : pushes) send_to_client(push.client, push.packet);
  }
done:
  if (link->registered) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A reconnect may have registered a newer link already: only the
    // client's current registration link takes it offline.
    for (client_record_t& client : directory_)
      if (client.link == link->id) client.online = false;
    on_link_end(*link);
  }
  SSL_shutdown(link->ssl);
  finish();
}

}  // namespace testing
