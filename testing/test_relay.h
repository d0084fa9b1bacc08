#pragma once
// A relay of our own on loopback for end-to-end tests: N instances sharing
// one directory of clients, TLS under a CA made at start, the client's
// certificate requested and its fingerprint recorded, every answer
// scriptable, every received and sent frame recorded. It speaks through
// its own encoders (relay_packets.h, vconn_packets.h, relay_notices.h),
// never the client's packet classes.
//
// Besides registration and the requests it routes virtual connections
// between registered clients: a 0x08 becomes a 0x0A on the callee's
// registration link at the same instance, the callee's 0x0B a 0x09 to the
// opener; raw frames pass with the tag of the receiving end; a close (0x0D)
// or a dropped link becomes a 0x0E at the other end. Candidate lists pass
// unchanged, so the two ends can punch on loopback. Aliases claimed with a
// 0x04 are unique (a taken one is granted with a number) and found by a
// 0x06 by alias. It also serves chunked blobs (0x1F) and the network
// configuration (0x3C), forwards client requests (0x3A) to their target
// client, keeps each client's address books (0x1B, roster_server.h) and
// answers account requests (0x3E) through its account service, device
// identity requests (0x4E) through its device identity service, message
// requests (0x2F) through its message server and the
// support-queue requests (0x4B) through its support-queue server, whose
// notifications (0x4D) go to each machine's registration link.
//
// Each instance listens on its own thread; each link runs on a thread of
// its own with plain OpenSSL. The destructor stops everything.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/account_server.h"
#include "testing/device_id_server.h"
#include "testing/message_server.h"
#include "testing/relay_notices.h"
#include "testing/relay_packets.h"
#include "testing/relay_wire.h"
#include "testing/roster_server.h"
#include "testing/support_queue_server.h"
#include "testing/vconn_packets.h"

namespace testing {

struct relay_instance_spec_t {
  std::string name;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
};

// How the relay answers a request type (or the hello).
struct reply_script_t {
  enum kind_t { answer, stall, drop, wrong_type, refuse };
  kind_t kind = answer;
  // answer: the code, and the fields after it when the code is 1.
  std::uint8_t code = 1;
  bytes_t fields;
  // refuse (and redirect: refuse with groups): the terminate packet 0x03.
  std::uint32_t refuse_flags = 0;
  std::vector<relay_group_spec_t> groups;
  // answer: sent this much later (later packets to the same link may pass it).
  std::chrono::milliseconds delay{0};
};

// What the relay does after the hello.
struct hello_script_t {
  std::uint16_t min_version = 2;
  std::uint16_t max_version = 3;
  std::vector<std::uint16_t> excluded;
  // answer: accept (0x02); stall: no version request at all; wrong_type: a
  // 0x05 instead of the acceptance; refuse: 0x03 with `groups`.
  reply_script_t reply;
};

struct client_record_t {
  std::uint32_t id = 0;
  std::string alias;
  std::string fingerprint;  // SHA-1 of the certificate's DER, 40 lower-case hex digits
  std::string instance;
  std::string observed_address;
  std::uint16_t observed_port = 0;
  std::uint16_t version = 0;  // agreed in the hello
  std::uint16_t hello_flags = 0;
  bool online = false;     // a registering link is up
  std::uint32_t link = 0;  // the registration link (0: none yet)
};

struct link_info_t {
  std::uint32_t id = 0;
  std::string instance;
  std::string fingerprint;
  bool registering = false;  // hello caller bit 0
  bool alive = false;
  std::string observed_address;
  std::uint16_t observed_port = 0;
  std::uint16_t version = 0;
  std::string alpn;  // the names the client offered in its TLS hello, joined by ","
};

// A step of the virtual-connection exchange the relay performs on its own,
// scriptable like a reply (script_vconn). For each: answer = as normal
// (with a delay when given); stall = never sent; drop = the receiving link
// is closed instead; wrong_type = a 0x16 with the request id goes out
// instead; refuse = a terminate packet 0x03 instead.
enum class vconn_step_t {
  offer,         // 0x0A to the callee; answer with a code other than 1: that code to the opener
  open_reply,    // 0x09 to the opener; answer with a code other than 1: a failure reply
  close_notice,  // 0x0E to the other end; answer with a code other than 1: that code
  data,          // a raw frame, tag translated
};

struct vconn_options_t {
  // A callee that does not answer its 0x0A: the opener gets 0x09 code 34
  // after this long; 0 waits for ever.
  std::chrono::milliseconds offer_timeout{5000};
  // Bits removed from the opener's flags in the 0x0A (0x01: the callee is
  // not asked to punch). The 0x09 still echoes the opener's flags.
  std::uint8_t offer_flags_clear = 0;
  // Words passed in the 0x0A and the 0x09 (flags 0x08 and 0x10 added).
  bool send_value = false;
  std::uint64_t value = 0;
  bool send_feature_word = false;
  std::uint64_t feature_word = 0;
};

struct vconn_record_t {
  std::string instance;
  std::uint32_t opener_client = 0, callee_client = 0;
  std::uint32_t opener_link = 0, callee_link = 0;
  std::uint16_t opener_number = 0, callee_number = 0;
  std::uint8_t flags = 0;  // the opener's
  bool open = false;       // false: offered, not answered yet
};

// What a 0x07 says about a client instead of the truth (to test the
// client's checks): flags such as 0x02 "same machine" or 0x10 "wakeable
// offline", or a wrong fingerprint (40 hex digits).
struct peer_override_t {
  bool set_flags = false;
  std::uint32_t flags = 0;
  std::string fingerprint;
  // Not 0: the record names this client id instead (a relay that answers
  // for another machine).
  std::uint32_t client_id = 0;
};

struct frame_record_t {
  std::chrono::steady_clock::time_point time;
  std::string instance;
  std::uint32_t link = 0;
  bool from_client = true;
  std::uint16_t tag = 0;
  int type = -1;
  bytes_t raw;  // the frame's payload, tag first
  bytes_t attachment;
};

// A named blob the relay serves in chunks (requests 0x1F kinds 1 to 4,
// answered by 0x20).
struct blob_spec_t {
  std::string name;
  bytes_t content;
  std::uint32_t chunk_size = 1024;
  bytes_t digest;  // announced SHA-256; empty: the content's true digest
  // Chunk replies are held and sent in reverse order, up to this many at a
  // time (held at most 50 ms); 0 or 1: in request order.
  std::uint32_t reorder_batch = 0;
  int fail_chunk = -1;   // this index is answered with code 23
  int stall_chunk = -1;  // this index is never answered
};

class test_relay_t {
 public:
  explicit test_relay_t(std::vector<relay_instance_spec_t> instances);
  ~test_relay_t();
  test_relay_t(const test_relay_t&) = delete;
  test_relay_t& operator=(const test_relay_t&) = delete;

  bool running() const { return running_; }
  std::string address(const std::string& instance) const;
  std::uint16_t port(const std::string& instance) const;
  std::string ca_pem() const { return ca_pem_; }
  // The "tq.tqnet.*" settings a client needs to use `instance`.
  std::vector<std::pair<std::string, std::string>> client_settings(
      const std::string& instance) const;
  // The same as settings-file lines "key=value", values escaped as the
  // settings text holds them (the CA's line breaks as "\n").
  std::string client_settings_text(const std::string& instance) const;

  void script_hello(const hello_script_t& script);
  void script_request(std::uint8_t request_type, const reply_script_t& script);
  // The type is answered as without a script again.
  void clear_script(std::uint8_t request_type);
  // A packet (type byte first) to every link that has passed the hello.
  void send_to_clients(const bytes_t& packet);
  // A frame payload (tag first) to one link; false when it is gone.
  bool send_on_link(std::uint32_t link, const bytes_t& payload);
  // A packet to the registration link of a client; false when offline.
  bool send_to_client(std::uint32_t client_id, const bytes_t& packet);
  // Ends a link with a TLS close (as a relay that drops it).
  bool close_link(std::uint32_t link);
  // Takes the relay off the network as a killed relay process is: every
  // link cut without a TLS close, new connections closed at once. Brought
  // back, it has the same CA, ports and directory, so clients register
  // again under their old ids.
  void set_down(bool down);

  void script_vconn(vconn_step_t step, const reply_script_t& script);
  void set_vconn_options(const vconn_options_t& options);
  void override_peer(std::uint32_t client_id, const peer_override_t& what);
  std::vector<vconn_record_t> vconns() const;
  void add_blob(const blob_spec_t& blob);
  // The answer to a 0x3C (default: success with no sections).
  void set_network_config(const std::vector<config_section_t>& sections);
  // The text a named-value request (0x2C) for `name` gets; a name never set
  // gets the empty text.
  void set_named_value(const std::string& name, const std::string& text);
  std::vector<link_info_t> links() const;
  // The address-book server's record of the roster requests (0x1b) it
  // answered, and one client's books as they stand.
  std::vector<roster_request_record_t> roster_requests() const;
  std::vector<roster_book_spec_t> roster_books(std::uint32_t client_id) const;
  // Runs `change` on the support-queue server under the relay's lock, then
  // sends the notifications it gives (dropped for a client offline).
  void change_support_queue(
      const std::function<std::vector<sq_push_t>(support_queue_server_t&)>& change);
  std::vector<sq_request_log_t> support_queue_requests() const;
  // The account service that answers the account requests (0x3e).
  account_server_t& accounts() { return accounts_; }
  // The device identity service that answers 0x4e.
  device_id_server_t& devices() { return devices_; }
  // The in-app message server that answers 0x2f (unless scripted); a
  // channel's notice is motd_packet(0, channel), a named image a blob.
  void set_message(const relay_message_spec_t& message);
  void remove_message(std::uint32_t channel);
  std::vector<relay_message_request_t> message_requests() const;
  // The client events (0x31) received, in order: kind and text.
  std::vector<std::pair<std::uint32_t, std::string>> client_events() const;

  std::vector<client_record_t> clients() const;
  // Online-state requests (0x1D) received so far. Unless scripted, each is
  // answered from the directory: 2 for a client online, 1 for one known
  // but offline, 0 for an id nobody has.
  std::uint32_t id_list_requests() const;
  // Raw data frames (tag != 0) are recorded like packets by default; a
  // throughput test turns them off or keeps only their first bytes.
  void set_data_recording(bool record, std::size_t max_bytes = SIZE_MAX);
  // Frames received from clients, in arrival order.
  std::vector<frame_record_t> frames() const;
  // Frames the relay wrote or began to write, in order (from_client false).
  std::vector<frame_record_t> sent_frames() const;
  // Waits until a recorded frame matches; false on time-out. Blocks the
  // calling thread: from a fiber, poll frames() between sleeps instead.
  bool wait_for_frame(const std::function<bool(const frame_record_t&)>& match,
                      std::chrono::milliseconds limit);
  bool wait_for_sent_frame(const std::function<bool(const frame_record_t&)>& match,
                           std::chrono::milliseconds limit);

  struct instance_t;
  struct link_t;

 private:
  friend struct link_t;
  void listen_loop(instance_t& instance);
  void serve(std::shared_ptr<link_t> link);
  client_record_t& register_client(const std::string& fingerprint, const std::string& instance);
  void record(const frame_record_t& frame);
  void record_sent(const link_t& link, const bytes_t& payload);
  // The 0x07 fields after the code for a 0x06 lookup; code 23 when unknown.
  bytes_t peer_lookup(const bytes_t& request, std::uint8_t& code);
  // The 0x1E fields for a 0x1D: one state per id present.
  bytes_t id_list_states(const bytes_t& request) const;
  // The 0x05 fields for a 0x04 alias claim of the link's client: the
  // alias granted, unique in the directory; code 5 for an empty one.
  bytes_t claim_alias(const link_t& link, const bytes_t& request, std::uint8_t& code);
  // A 0x3A of the link's client: its payload goes on to the target client's
  // registration link as a client notification naming the sender; code 3
  // for a client id the relay does not know, 34 for one that is offline.
  bytes_t forward_client_request(const link_t& link, const bytes_t& request, std::uint8_t& code);
  struct pending_offer_t;
  struct vconn_t;
  // Virtual-connection routing (test_relay_vconn.cpp), under mutex_.
  void on_open_request(link_t& from, const parsed_frame_t& frame);
  void on_accept_answer(link_t& from, const parsed_frame_t& frame);
  void on_close(link_t& from, const parsed_frame_t& frame);
  void on_data(link_t& from, const parsed_frame_t& frame);
  void on_link_end(link_t& link);
  void expire_offers();
  void deliver(link_t& to, vconn_step_t step, const bytes_t& packet, std::uint16_t tag = 0);
  void fail_opener(const pending_offer_t& offer, std::uint8_t code);
  std::shared_ptr<link_t> find_link(std::uint32_t id) const;
  void housekeeping();
  // Blob transfer (test_relay_blobs.cpp), under mutex_.
  void on_blob_request(link_t& from, const parsed_frame_t& frame);
  void release_held_chunks(bool all);
  struct held_chunk_t;

  std::string ca_pem_;
  bool running_ = false;
  std::vector<std::unique_ptr<instance_t>> instances_;
  mutable std::mutex mutex_;
  std::condition_variable frames_changed_;
  hello_script_t hello_;
  std::map<std::uint8_t, reply_script_t> scripts_;
  std::map<std::string, std::string> named_values_;
  std::vector<client_record_t> directory_;
  std::vector<frame_record_t> frames_;
  std::vector<frame_record_t> sent_;
  std::map<vconn_step_t, reply_script_t> vconn_scripts_;
  vconn_options_t vconn_options_;
  std::map<std::uint32_t, peer_override_t> overrides_;
  std::vector<std::shared_ptr<pending_offer_t>> offers_;
  std::vector<std::shared_ptr<vconn_t>> vconns_;
  std::thread housekeeping_;
  bool record_data_ = true;
  std::size_t max_data_bytes_ = SIZE_MAX;
  // Under mutex_: whether (and how much of) a frame is kept.
  bool keep(frame_record_t& frame) const;
  std::map<std::string, blob_spec_t> blobs_;
  std::vector<config_section_t> config_sections_;
  roster_server_t roster_;
  support_queue_server_t support_queue_;
  device_id_server_t devices_;
  std::map<std::uint32_t, std::string> blob_handles_;
  std::uint32_t next_blob_handle_ = 1;
  std::vector<std::shared_ptr<held_chunk_t>> held_chunks_;
  std::vector<std::shared_ptr<link_t>> owned_links_;
  account_server_t accounts_;
  message_server_t messages_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> down_{false};
  std::uint32_t next_client_id_ = 1000;
  std::uint32_t id_list_requests_ = 0;
  std::uint32_t next_link_ = 1;
};

}  // namespace testing
