#pragma once
// Replaces a relayed path by a direct TCP link: connects to every candidate
// of the peer at once (punching from the relay link's own port towards the
// peer's public endpoint, plain connects to its listening ports), takes the
// links the peer made towards this end, checks each by TLS against the
// peer certificate the relay named, and keeps exactly one. The opening end
// marks its first verified link with 0x0c; the accepting end keeps every
// verified link until the mark arrives on one. The end that dialled opens;
// when both ends dialled each other at once, the connection manager picks
// one opener for the pair before either starts (two openers would each
// keep a link the other drops).
//
// TLS roles: a plain connect (to a listening port, whose end always plays
// TLS server) plays TLS client and sends the hello. A punched connect may
// meet the peer's punched connect as one TCP link (simultaneous open), so
// its role follows the puncher's: the opening end is TLS client and sends
// the hello, the accepting end is TLS server and answers it. The punch
// listener on the other side takes the opposite role from its expectation.

#include <cstddef>
#include <cstdint>

#include "base/containers/list.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/timer.h"
#include "net/packet_stream.h"
#include "net/packets/field_records.h"
#include "net/tls_context.h"

namespace tqnet {

class packet_channel_t;

class tcp_puncher_t : public base::acquirable_t {
 public:
  enum role_t : std::uint8_t { role_opener = 0, role_acceptor = 1 };
  // The hello flag of a link that belongs to a managed connection.
  static constexpr std::uint16_t hello_flag_managed = 0x02;
  // The peer names the candidates: each is a socket and a fiber here, so
  // a list beyond what a real peer sends (its interfaces, listening ports
  // and public endpoint) is cut rather than tried whole.
  static constexpr std::size_t max_candidates = 32;

  // Waits and retries; tests shorten them.
  struct timing_t {
    std::uint32_t step_ms = 15000;       // connect, TLS handshake, hello each
    std::uint32_t retry_pause_ms = 250;  // between punched connects
    // The accepting end's pause grows by this much with every try, the
    // opening end's stays: the two ends' tries then fall at changing
    // offsets, and through NATs that reset early SYNs one pair meets
    // within the one-way delay even when the ends started apart.
    std::uint32_t retry_spread_ms = 60;
    std::uint32_t punch_tries = 4;
    std::uint32_t grace_ms = 5000;         // after the last attempt ended
    std::uint32_t select_wait_ms = 15000;  // accepting end: for the mark
  };

  // To the actor.
  class addrs_msg_t : public fiber::message_t<addrs_msg_t> {
   public:
    static constexpr const char msg_name[] = "addrs_msg_t";
  };
  class accept_msg_t : public fiber::message_t<accept_msg_t> {
   public:
    static constexpr const char msg_name[] = "accept_msg_t";
    accept_msg_t(packet_stream_ref_t link, base::auto_blob_t print)
        : connection(std::move(link)), fingerprint(std::move(print)) {}
    FIBER_MSG_FIELDS(connection, fingerprint)
    packet_stream_ref_t connection;
    base::auto_blob_t fingerprint;
  };
  class cancel_msg_t : public fiber::message_t<cancel_msg_t> {
   public:
    static constexpr const char msg_name[] = "cancel_msg_t";
    explicit cancel_msg_t(const result_t& why) : result(why) {}
    FIBER_MSG_FIELDS(result)
    result_t result;
  };
  class select_msg_t : public fiber::message_t<select_msg_t> {
   public:
    static constexpr const char msg_name[] = "select_msg_t";
    select_msg_t(packet_stream_ref_t link, base::auto_blob_t print, base::string_t what)
        : connection(std::move(link)), fingerprint(std::move(print)), text(std::move(what)) {}
    FIBER_MSG_FIELDS(connection, fingerprint, text)
    packet_stream_ref_t connection;
    base::auto_blob_t fingerprint;
    base::string_t text;
  };
  // To the owner: one of the two ends the puncher.
  class outcome_msg_t : public fiber::message_t<outcome_msg_t> {
   public:
    static constexpr const char msg_name[] = "outcome_msg_t";
    explicit outcome_msg_t(tcp_puncher_t* from = nullptr) : puncher(from) {}
    FIBER_MSG_FIELDS(puncher)
    tcp_puncher_t* puncher;
  };
  class error_msg_t : public fiber::message_t<error_msg_t, outcome_msg_t> {
   public:
    static constexpr const char msg_name[] = "error_msg_t";
    error_msg_t(tcp_puncher_t* from, const result_t& why) : message_t(from), result(why) {}
    FIBER_MSG_FIELDS(puncher, result)
    result_t result;
  };
  class connect_msg_t : public fiber::message_t<connect_msg_t, outcome_msg_t> {
   public:
    static constexpr const char msg_name[] = "connect_msg_t";
    connect_msg_t(tcp_puncher_t* from, packet_stream_ref_t link, base::auto_blob_t print)
        : message_t(from), connection(std::move(link)), fingerprint(std::move(print)) {}
    FIBER_MSG_FIELDS(puncher, connection, fingerprint)
    packet_stream_ref_t connection;
    base::auto_blob_t fingerprint;
  };

  tcp_puncher_t(std::uint8_t role, const tls_context_ref_t& context,
                const base::auto_blob_t& expected_fingerprint, const base::string_t& hello_text);
  ~tcp_puncher_t() override;
  tcp_puncher_t(const tcp_puncher_t&) = delete;
  tcp_puncher_t& operator=(const tcp_puncher_t&) = delete;

  // On the owner's fiber, which gets the outcome.
  virtual void start();
  // Punched connects to these candidates wait `punch_delay_ms` first (the
  // moment both ends agreed on); plain connects go at once.
  void set_candidates(std::uint16_t local_port, const ip_endpoint_list_t& candidates,
                      std::uint32_t punch_delay_ms = 0);
  // `connection` passed TLS and the hello on the calling fiber.
  void take_accepted(const packet_stream_ref_t& connection, const base::auto_blob_t& fingerprint);
  void cancel(const result_t& result);

  void set_timing(const timing_t& timing) { timing_ = timing; }
  std::uint8_t role() const { return role_; }
  // A new role, taken only while no candidate and no link was given (no
  // attempt has read the old one); false once punching has begun.
  bool set_role(std::uint8_t role);
  bool is_punching() const { return punching_; }
  bool is_started() const { return actor_.get() != nullptr; }
  std::uint32_t running_attempts() const { return running_; }

 private:
  void run();
  void post_owner(fiber::msg_t* msg);
  std::uint32_t start_attempts();
  void attempt_started();
  // The pause before punched try `attempt` (from 1).
  std::uint32_t retry_pause(std::uint32_t attempt) const;
  void punch_attempt(ip_endpoint_t candidate, std::uint32_t delay_ms);
  void connect_attempt(ip_endpoint_t candidate);
  void accepted_attempt(packet_stream_ref_t connection, base::auto_blob_t fingerprint);
  // Connect, TLS and hello; the stream when all passed. `client` picks the
  // TLS direction, which is also the side that sends the hello.
  result_t open_link(const ip_endpoint_t& candidate, bool punched, bool client,
                     packet_stream_ref_t& link, base::auto_blob_t& fingerprint);
  void verify_attempt(const packet_stream_ref_t& connection, const base::auto_blob_t& fingerprint,
                      const base::string_t& text);
  void report_winner(select_msg_t& selected);
  void stop_attempts();

  base::logger_t logger_;
  std::uint8_t role_;
  base::auto_blob_t expected_fingerprint_;
  ip_endpoint_list_t candidates_;
  tls_context_ref_t context_;
  fiber::fiber_ref_t actor_;
  fiber::fiber_ref_t owner_;
  std::uint16_t local_port_ = 0;
  std::uint32_t punch_delay_ms_ = 0;
  bool cancelled_ = false;
  // Candidates or a link were given: the role is fixed from here.
  bool punching_ = false;
  base::string_t hello_text_;
  timing_t timing_;
  std::uint32_t running_ = 0;
  fiber::timer_t* grace_timer_ = nullptr;
  base::data::list_t<fiber::fiber_ref_t> attempts_;
};

using tcp_puncher_ref_t = base::auto_acquire_t<tcp_puncher_t>;

}  // namespace tqnet
