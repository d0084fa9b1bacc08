#pragma once
// What every apartment embeds to write calls and replies, decode incoming
// messages, invoke decoded calls, keep the calls that wait for replies, and
// refuse work once it is closing. Native order for in-process and
// inter-process apartments, network order (with the frame header) for the
// network apartment.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "rpc/core/except.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/thread_owner.h"
#include "rpc/core/trace.h"
#include "rpc/kit/call.h"
#include "rpc/kit/class_registry.h"
#include "rpc/kit/invoker.h"

namespace quiver {

class marshal_context_t;

// One synchronous call waiting for its reply, in the frame of send_call.
struct pending_call_t {
  std::uint32_t state = 0;  // 0 waiting, 1 replied, 2 failed
  rpc_address_t target;
  call_t* call = nullptr;
  rpc_address_t reply_to;
  std::uint32_t result = 0;
  std::uint64_t call_id = 0;
};

// One decoded incoming call. A call that will not run (unknown method,
// arguments that do not read) keeps its failure code and gets an error reply.
struct call_record_t {
  bool has_reply = false;
  std::uint64_t call_id = 0;
  rpc_address_t reply_address;
  guid_t method_id;
  invoker_ref_t invoker;
  std::uint32_t result = 0;
  trace_record_t trace;
};

using logout_map_t = std::map<rpc_address_t, i_invoker_t*>;

class call_core_t {
 public:
  call_core_t(const thread_owner_t& owner, std::uint32_t flags, bool network,
              quiver_impl::i_rpc_apartment_t* apartment, quiver_impl::i_rpc_runtime_t* runtime,
              i_object_factory_t* factory, rpc_trace_t* trace);

  base::logger_t& logger() { return logger_; }
  std::uint32_t flags() const { return flags_; }
  void set_flags(std::uint32_t flags);
  void pre_close() { closing_ = true; }
  bool closing() const { return closing_; }
  // rpc_apartment_closed after pre_close.
  void check_open(const char* method);
  void close();

  quiver_impl::rpc_runtime_ref_t runtime() const { return runtime_; }
  // A fresh opaque call id.
  std::uint64_t next_call_id() { return ++last_call_id_; }

  // Enters a given pending call in the map (the caller's guard removes it).
  void write_call(call_t& call, const rpc_address_t& target, const guid_t& method_id,
                  pending_call_t* pending, base::auto_blob_t& out, marshal_context_t* context);
  void write_reply(call_record_t& record, base::auto_blob_t& out, marshal_context_t* context);
  // True for a reply (which completes its pending call); a call appends a
  // record. Throws for a message that cannot even be framed. `from_network`
  // (not 0): the machine the transport says sent it; a reply then completes
  // only a call made to that machine, and a call's reply address names it.
  bool read_message(const base::auto_blob_t& message, std::vector<call_record_t>& records,
                    logout_map_t& logouts, std::uint64_t from_network = 0);
  void invoke(call_record_t& record);
  void fail_calls_to(const rpc_address_t& address, std::uint32_t code);
  // Every pending call whose target matches fails with the code.
  void fail_calls_matching(const std::function<bool(const rpc_address_t&)>& target_matches,
                           std::uint32_t code);
  void forget(std::uint64_t call_id) { pending_.erase(call_id); }
  std::size_t pending_count() const { return pending_.size(); }

 private:
  void read_call(i_stream_reader_t& in, std::vector<call_record_t>& records, logout_map_t& logouts,
                 std::uint64_t from_network);
  void read_reply(i_stream_reader_t& in, std::uint64_t from_network);

  base::logger_t logger_;
  std::uint32_t flags_;
  bool network_;
  bool closing_ = false;
  // The embedding apartment: not counted, it owns this core.
  quiver_impl::i_rpc_apartment_t* apartment_;
  quiver_impl::rpc_runtime_ref_t runtime_;
  object_factory_ref_t factory_;
  base::auto_acquire_t<rpc_trace_t> trace_;
  std::map<std::uint64_t, pending_call_t*> pending_;
  std::uint64_t last_call_id_;
};

}  // namespace quiver
