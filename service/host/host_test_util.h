/*
 * Replaces what surrounds a session host with recorders and preset answers. Packets the host sends
 * are turned into bytes at once and kept in lists, from which a test reads them back as their
 * classes; in the other direction, packet_msg builds a message that appears to come from a link.
 * Public fields hold both the answers the fakes give and the logs of what was asked. fake_host_t
 * joins services, steps and links to a bound host, and memory_store_t supplies settings.
 */
#pragma once
// Fakes of a session host's surroundings for its tests: the two links
// (they record what the host sends), the service and the later steps, and a
// provider with one writable text layer.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "net/framing/packet_endpoint.h"
#include "protocol/service/screen_recording_packets.h"
#include "service/host/host_links.h"
#include "service/host/host_services.h"
#include "service/host/session_host.h"
#include "service/host/session_steps.h"

namespace app::test {

// An endpoint that moves no data: a write claims to have taken the full length and a read yields
// nothing. The links need one because the host can ask for their endpoint.
class fake_endpoint_t : public tqnet::packet_endpoint_t {
 public:
  fake_endpoint_t() : packet_endpoint_t(tqnet::framing_none) {}
  void request_send_notification() override {}
  std::uint32_t write(const void*, std::uint32_t length) override { return length; }
  std::uint32_t read(void*, std::uint32_t) override { return 0; }
};

// A sent packet as its bytes (id byte first), read back as its class.
struct sent_packet_t {
  std::vector<std::uint8_t> bytes;
  std::uint32_t queue = 0;

  // No bytes also gives 0, which is a real packet id too (the session hello has 0x00), so check
  // that something was sent before comparing with 0.
  std::uint8_t id() const { return bytes.empty() ? 0 : bytes[0]; }
  template <class P>
  base::auto_acquire_t<P> as() const {
    base::prot::packet_registry_t registry;
    // The id is the high byte of the header word: a word of 0x0b02 would register the factory
    // under 0x0b. The registry is local and knows P alone.
    registry.add_factory(P::header_word >> 8, base::prot::make_packet_factory<P>());
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    auto packet = registry.read_packet(reader);
    // The cast is unchecked, so P must be the class that belongs to id(); compare the id first
    // when it is in doubt.
    return base::auto_acquire_t<P>(static_cast<P*>(packet.get()));
  }
};

// Writes the packet out immediately, so later changes to the packet object do not alter the record
// and the record does not keep the packet alive. The byte order matches the reader in as().
inline sent_packet_t sent_of(const tqnet::packet_t& packet, std::uint32_t queue) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::packet_registry_t().write_packet(packet, writer);
  const std::uint8_t* at = buffer.peek(buffer.size());
  // Copies the bytes out, since the buffer they lie in ends with this function.
  return {std::vector<std::uint8_t>(at, at + buffer.size()), queue};
}

// The ids of what was sent, in order.
inline std::vector<std::uint8_t> ids_of(const std::vector<sent_packet_t>& sent) {
  std::vector<std::uint8_t> ids;
  for (const sent_packet_t& p : sent) ids.push_back(p.id());
  return ids;
}

struct control_t {
  std::uint32_t kind;
  std::uint32_t value;
  // Lets a test compare a whole list of controls, order included, in one expectation.
  bool operator==(const control_t&) const = default;
};

class fake_peer_link_t : public i_peer_link_t {
 public:
  // The address is the link's identity; the value of the int is not used. A message counts as
  // coming from this link when it is built with &source_tag of this same object.
  const void* source() const override { return &source_tag; }
  const tqnet::packet_endpoint_t* endpoint() const override { return &end; }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    // Shares one list with push_raw, so the order between packets and raw sends is kept.
    pushed.push_back(sent_of(*packet, queue));
  }
  void push_raw(const void* bytes, std::uint32_t length, std::uint32_t queue,
                std::uint8_t) override {
    // The bytes are taken as they are. id() and as() work on them only if they begin with a packet
    // id.
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    pushed.push_back({std::vector<std::uint8_t>(at, at + length), queue});
  }
  void flush_all() override { ++flushes; }
  void set_rate_limit(std::uint32_t rate) override { rate_limits.push_back(rate); }
  void send_control(std::uint32_t kind, std::uint32_t value) override {
    controls.push_back({kind, value});
  }
  const tqnet::peer_info_t& peer_info() const override { return info; }
  void add_packet_type(const service_packet_type_t& type, bool raw_copy) override {
    // A plain log: remove_packet_type does not take the entry out again but writes to its own
    // list. A type added and then removed shows up in both.
    types.push_back({type.id, raw_copy});
  }
  void remove_packet_type(std::uint8_t id) override { removed_types.push_back(id); }
  std::uint8_t route_kind() override { return route; }
  bool is_peer_local() override { return local; }
  base::string_t cipher_description() override { return cipher; }
  void watch_reroutes() override { reroutes_watched = true; }
  void apply_block_limit() override { ++block_limits_applied; }
  void set_statistics_mode(std::uint8_t mode, double factor) override {
    statistics_modes.emplace_back(mode, factor);
  }
  link_figures_t link_figures() override { return figures; }
  tqnet::connection_flags_t connection_flags() override { return flags; }
  void send_account_token(const base::auto_blob_t& token) override {
    // An invalid token is recorded as an empty entry, so a test can see that the call was made.
    // The null case is kept apart so that data() and size() are not asked of an invalid blob.
    const std::uint8_t* at = token.is_valid() ? token.data() : nullptr;
    account_tokens.emplace_back(at, at == nullptr ? at : at + token.size());
  }

  // From here to `cipher`, the answers the host gets when it asks about the connection; a test
  // changes them before the host asks.
  std::uint8_t route = 1;
  bool local = false;
  base::string_t cipher = "TLS_TEST";
  bool reroutes_watched = false;
  int block_limits_applied = 0;
  std::vector<std::pair<std::uint8_t, double>> statistics_modes;
  link_figures_t figures;
  tqnet::connection_flags_t flags;
  int source_tag = 0;
  fake_endpoint_t end;
  // What the host takes as the relay's record of the peer. Tests of identity or permissions set
  // client_id or fingerprint here, apart from what a hello claims.
  tqnet::peer_info_t info;
  std::vector<sent_packet_t> pushed;
  std::vector<control_t> controls;
  std::vector<std::uint32_t> rate_limits;
  std::vector<std::pair<std::uint8_t, bool>> types;
  std::vector<std::vector<std::uint8_t>> account_tokens;
  std::vector<std::uint8_t> removed_types;
  int flushes = 0;
};

class fake_process_link_t : public i_process_link_t {
 public:
  const void* source() const override { return &source_tag; }
  const tqnet::packet_endpoint_t* endpoint() const override { return &end; }
  result_t send(const tqnet::packet_t& packet) override {
    // This link's send has no queue, so 0 is stored to fit the common record.
    sent.push_back(sent_of(packet, 0));
    // Sending succeeds whatever the packet, so this fake cannot show how the host deals with a
    // broken process link.
    return result_t::from_result_code(result_success);
  }
  void add_packet_type(const service_packet_type_t& type) override { types.push_back(type.id); }

  int source_tag = 0;
  fake_endpoint_t end;
  std::vector<sent_packet_t> sent;
  std::vector<std::uint8_t> types;
};

// A packet message as a link delivers it.
template <class P>
fiber::msg_ref_t packet_msg(const void* source, P* packet, std::uint16_t queue = 0) {
  // The message's reference takes over the packet, so pass a freshly allocated one and do not
  // delete it. The const_cast merely fits the parameter type, as the source serves as an address.
  return tqnet::make_packet_msg<P>(const_cast<void*>(source), tqnet::packet_ref_t(packet), 0,
                                   queue);
}

class fake_services_t : public i_host_services_t {
 public:
  config::config_provider_t* provider() override { return store; }
  bool is_system_wide() const override { return system_wide; }
  bool send_to_processes(std::int32_t role, std::uint32_t sub_id,
                         const base::auto_acquire_t<tqnet::packet_t>& packet, bool) override {
    // The flag that chooses between the first process and all of them is not recorded, so a test
    // cannot check it here.
    to_processes.push_back({role, sub_id, sent_of(*packet, 0)});
    return true;
  }
  base::upid_t run_script(const base::string_t&, std::uint32_t) override { return {}; }
  bool process_alive(std::int32_t role, std::uint32_t uid) override {
    // With frontend_alive set and console at 1000, role 3 for uid 1000 is alive, while uid 1001 or
    // another role is not.
    return role == 3 && frontend_alive && uid == console;
  }
  bool session_user(std::uint32_t&) override { return false; }
  bool has_user_session_source() const override { return false; }
  std::uint32_t console_uid() override { return console; }
  base::string_t console_user_name() override { return "user"; }
  base::string_t user_name_of(std::uint32_t) override { return "user"; }
  bool user_identity(std::uint32_t, user_identity_t&) override { return false; }
  void session_user_chosen(std::uint32_t uid, std::uint32_t) override { chosen_user = uid; }
  bool forward_to_process(std::int32_t role, std::uint32_t sub_id, std::uint32_t session_id,
                          const base::auto_acquire_t<tqnet::packet_t>& packet) override {
    // Recorded before the answer is given, so a packet shows up here even when process_joined is
    // false and the host is told that nobody took it. send_to_relay does the same with relay_up.
    forwarded.push_back({role, sub_id, session_id, sent_of(*packet, 0)});
    return process_joined;
  }
  // As the service's: its switches are read from the settings.
  bool has_invitation_service() const override {
    // Tested first, so the store is not read while `invitations` is false and may then stay null.
    // Both switches default to off: a test has to set the flag and the two keys to get true.
    return invitations &&
           config::read_bool_setting(store, "tq.features.session_invitation.send", false) &&
           config::read_bool_setting(store, "tq.features.accept", false);
  }
  bool send_to_relay(const base::auto_acquire_t<tqnet::packet_t>& packet) override {
    to_relay.push_back(sent_of(*packet, 0));
    return relay_up;
  }
  bool screen_recording_request(const screen_recording_packet_t& packet,
                                std::uint32_t uid) override {
    recording_requests.push_back({static_cast<std::int32_t>(uid), 0, sent_of(packet, 0)});
    return true;
  }
  tunnel_budget_t* tunnel_budget() override { return tunnels; }
  base::auto_blob_t account_token(std::uint32_t uid) override {
    const auto found = account_tokens.find(uid);
    // A user without an entry gets an empty blob, the interface's answer for no token. An entry is
    // passed with its size, so it may contain zero bytes.
    if (found == account_tokens.end()) return base::auto_blob_t();
    return base::auto_blob_t(found->second.data(),
                             static_cast<std::uint32_t>(found->second.size()));
  }

  struct to_process_t {
    std::int32_t role;
    std::uint32_t sub_id;
    sent_packet_t packet;
  };
  struct forwarded_t {
    std::int32_t role;
    std::uint32_t sub_id;
    std::uint32_t session_id;
    sent_packet_t packet;
  };
  // Null until a test sets it; the host gets this pointer as its settings provider.
  config::config_provider_t* store = nullptr;
  tunnel_budget_t* tunnels = nullptr;
  bool system_wide = false;
  bool frontend_alive = false;
  std::uint32_t console = 1000;
  // Keeps this value until session_user_chosen is called, so a test can tell "no user chosen" from
  // uid 0.
  std::uint32_t chosen_user = 0xffffffff;
  std::vector<to_process_t> to_processes;
  bool process_joined = true;
  std::vector<forwarded_t> forwarded;
  bool relay_up = true;
  bool invitations = false;
  std::vector<sent_packet_t> to_relay;
  // The account tokens of the users' account information.
  std::map<std::uint32_t, std::string> account_tokens;
  // The user is the request's role field.
  std::vector<to_process_t> recording_requests;
};

// Steps that finish at once: each call is logged or counted, and those with a result return the
// preset one.
class fake_steps_t : public i_session_steps_t {
 public:
  std::uint32_t authenticate(session_host_t&, std::uint32_t offered, bool single, bool two_factor,
                             bool*) override {
    // Logs what was offered and returns `outcome` without any dialogue. The bool pointer is left
    // untouched, so the caller keeps the value it put there.
    dialogues.push_back({offered, single, two_factor});
    return outcome;
  }
  bool new_session_process(session_host_t&, bool) override {
    ++process_starts;
    return process_ok;
  }
  void run_session(session_host_t&) override { ++sessions; }
  bool restart_session_process(session_host_t&, bool wait, session_loop_env_t*) override {
    restarts.push_back(wait);
    return restart_ok;
  }
  void consume_volatile_token(session_host_t&, const base::auto_blob_t&) override {
    // Counted only; a token in the settings store stays where it is.
    ++tokens_consumed;
  }

  struct dialogue_t {
    std::uint32_t offered;
    bool single_attempt;
    bool two_factor_unusable;
  };
  std::uint32_t outcome = 0;
  bool process_ok = true;
  // Fails by default, unlike process_ok: a test that needs a working restart has to ask for it.
  bool restart_ok = false;
  std::vector<dialogue_t> dialogues;
  int process_starts = 0;
  int sessions = 0;
  std::vector<bool> restarts;
  int tokens_consumed = 0;
};

// A host over fake services and links, bound as `kind`. On a fiber.
struct fake_host_t {
  // The body runs after all members are built, so the links exist when the host is bound to them.
  explicit fake_host_t(std::uint32_t kind) { host.bind(kind, &peer, &process); }
  fake_services_t services;
  fake_steps_t steps;
  fake_peer_link_t peer;
  fake_process_link_t process;
  host_request_t request;
  // Must stay the last member: it is built from the services, steps and request above, and being
  // destroyed first it goes while the links it was bound to still exist.
  session_host_t host{services, steps, request};
};

// A provider with one text layer the test writes into.
struct memory_store_t {
  memory_store_t() {
    // The defaults layer is the sole one and starts out empty. Code that needs a place to save at
    // run time finds none, which the restart test uses to make keeping a token fail.
    store.add_layer(config::config_location_defaults,
                    std::make_unique<config::config_text_layer_t>("", 0));
  }
  void set(const char* key, const char* value) {
    // Writes to the layer directly instead of saving through the provider. The layer is there
    // because the constructor added it.
    store.find_layer(config::config_location_defaults)->assign(key, value);
  }
  config::config_provider_t store;
};

}  // namespace app::test
