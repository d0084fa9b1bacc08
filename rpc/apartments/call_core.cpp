#include "rpc/apartments/call_core.h"

#include "base/crypto/random.h"
#include "rpc/core/marshal_context.h"
#include "rpc/core/runtime.h"
#include "rpc/core/trace_names.h"
#include "rpc/kit/factory_registry.h"
#include "rpc/streams/stream.h"

namespace quiver {
namespace {

constexpr std::uint8_t frame_kind_call = 5;

template <class Fn>
void with_writer(bool network, base::auto_blob_t& out, Fn&& fn) {
  if (network) {
    net_stream_writer_t writer(out);
    fn(static_cast<i_stream_writer_t&>(writer));
    out.truncate(writer.get_position());
  } else {
    stream_writer_t writer(out);
    fn(static_cast<i_stream_writer_t&>(writer));
    out.truncate(writer.get_position());
  }
}

template <class Fn>
auto with_reader(bool network, const base::auto_blob_t& in, Fn&& fn) {
  if (network) {
    net_stream_reader_t reader(in);
    return fn(static_cast<i_stream_reader_t&>(reader));
  }
  stream_reader_t reader(in);
  return fn(static_cast<i_stream_reader_t&>(reader));
}

base::string_t method_name(const guid_t& id) { return get_rpc_trace_names()->get_mid_name(id); }

}  // namespace

void marshal_context_t::commit() {
  std::vector<std::function<void()>> actions = std::move(actions_);
  actions_.clear();
  for (auto& action : actions) {
    try {
      action();
    } catch (const except_t&) {
      // One failed hand-over must not stop the others.
    }
  }
}

call_core_t::call_core_t(const thread_owner_t& owner, std::uint32_t flags, bool network,
                         quiver_impl::i_rpc_apartment_t* apartment,
                         quiver_impl::i_rpc_runtime_t* runtime, i_object_factory_t* factory,
                         rpc_trace_t* trace)
    : logger_(owner.name),
      flags_(flags),
      network_(network),
      apartment_(apartment),
      runtime_(runtime),
      factory_(factory),
      trace_(trace),
      // Call ids start at a random point and count up: opaque, never addresses.
      last_call_id_(base::random_u64() >> 1) {
  logger_.set_verbose((flags & 0x80) != 0);
}

void call_core_t::set_flags(std::uint32_t flags) {
  flags_ = flags;
  logger_.set_verbose((flags & 0x80) != 0);
}

void call_core_t::check_open(const char* method) {
  if (!closing_) return;
  logger_.error("%s on a closing apartment", method);
  throw except_t(rc::rpc_apartment_closed);
}

void call_core_t::close() {
  runtime_.reset();
  factory_.reset();
}

void call_core_t::write_call(call_t& call, const rpc_address_t& target, const guid_t& method_id,
                             pending_call_t* pending, base::auto_blob_t& out,
                             marshal_context_t* context) {
  with_writer(network_, out, [&](i_stream_writer_t& w) {
    w.apartment = apartment_;
    w.receiver = target;
    w.context = context;
    if (network_) {
      w.write_u8(frame_kind_call);
      target.write(w);
    }
    w.write_bool(true);
    w.write_guid(method_id);
    w.write_bool(pending != nullptr);
    if (pending) {
      w.write_u64(pending->call_id);
      pending->reply_to.write(w);
    }
    call.write_arguments(w);
    const bool active = trace_ && trace_->active;
    w.write_bool(active);
    if (active) {
      trace_->method_id = method_id;
      w.write_u32(trace_->count + 1);
      w.write_string(trace_->name);
    }
  });
  if (pending) pending_[pending->call_id] = pending;
  if (trace_ && trace_->active) {
    logger_.debug("trace %u %s: call %s", trace_->count + 1, trace_->name.c_str(),
                  method_name(method_id).c_str());
  }
}

void call_core_t::write_reply(call_record_t& record, base::auto_blob_t& out,
                              marshal_context_t* context) {
  with_writer(network_, out, [&](i_stream_writer_t& w) {
    w.apartment = apartment_;
    w.receiver = record.reply_address;
    w.context = context;
    if (network_) {
      w.write_u8(frame_kind_call);
      record.reply_address.write(w);
    }
    w.write_bool(false);
    w.write_u64(record.call_id);
    w.write_bool(record.result != 0);
    if (record.result == 0) {
      if (record.invoker) record.invoker->write_results(w);
    } else {
      w.write_i32(static_cast<std::int32_t>(record.result));
    }
  });
}

bool call_core_t::read_message(const base::auto_blob_t& message,
                               std::vector<call_record_t>& records, logout_map_t& logouts,
                               std::uint64_t from_network) {
  return with_reader(network_, message, [&](i_stream_reader_t& r) {
    r.class_source = factory_.get();
    r.locator = runtime_.get();
    if (network_) {
      r.read_u8();
      rpc_address_t ignored;
      ignored.read(r);
    }
    const bool is_call = r.read_bool();
    if (is_call) {
      read_call(r, records, logouts, from_network);
    } else {
      read_reply(r, from_network);
    }
    return !is_call;
  });
}

void call_core_t::read_call(i_stream_reader_t& r, std::vector<call_record_t>& records,
                            logout_map_t& logouts, std::uint64_t from_network) {
  call_record_t record;
  r.read_guid(record.method_id);
  // The header up to the arguments first, so that a call that cannot run
  // still gets its error reply and no caller waits for ever.
  record.has_reply = r.read_bool();
  if (record.has_reply) {
    record.call_id = r.read_u64();
    record.reply_address.read(r);
    if (from_network != 0) record.reply_address.network_id = from_network;
  }
  const base::auto_acquire_t<i_invoker_factory_t> factory =
      get_factory_registry()->get_invoker_factory(record.method_id);
  if (!factory) {
    logger_.verbose("no invoker for method %s", method_name(record.method_id).c_str());
    if (!record.has_reply) throw except_t(rc::deserialize_error);
    record.result = rc::deserialize_error;
    records.push_back(std::move(record));
    return;
  }
  record.invoker = factory->create_invoker(apartment_);
  try {
    record.invoker->read_arguments(r);
    record.trace.active = r.read_bool();
    if (record.trace.active) {
      record.trace.method_id = record.method_id;
      record.trace.count = r.read_u32();
      r.read_string(record.trace.name);
    }
  } catch (const except_t& e) {
    if (!record.has_reply) throw;
    logger_.error("arguments of %s do not read: %s", method_name(record.method_id).c_str(),
                  result_name(e.code()));
    record.result = e.code();
    record.invoker.reset();
    records.push_back(std::move(record));
    return;
  }
  i_invoker_t* invoker = record.invoker.get();
  const bool is_logout = record.method_id == mid_rpc_addr_logout;
  records.push_back(std::move(record));
  if (is_logout) {
    if (const rpc_address_t* address = invoker->logout_address())
      logouts.emplace(*address, invoker);
  }
}

void call_core_t::read_reply(i_stream_reader_t& r, std::uint64_t from_network) {
  const std::uint64_t call_id = r.read_u64();
  auto it = pending_.find(call_id);
  // Another machine's reply to our call to this one is a forgery.
  if (it != pending_.end() && from_network != 0 && it->second->target.network_id != from_network) {
    logger_.error("reply for call %llu from machine %llu, which was not called",
                  static_cast<unsigned long long>(call_id),
                  static_cast<unsigned long long>(from_network));
    throw except_t(rc::deserialize_error);
  }
  if (it == pending_.end()) {
    logger_.verbose("reply for unknown call %llu", static_cast<unsigned long long>(call_id));
    throw except_t(rc::deserialize_error);
  }
  pending_call_t* pending = it->second;
  pending_.erase(it);
  try {
    if (r.read_bool()) {
      pending->result = static_cast<std::uint32_t>(r.read_i32());
      // A failure reply that carries success is still a failure.
      if (pending->result == 0) pending->result = rc::deserialize_error;
      pending->state = 2;
      return;
    }
    pending->call->read_results(r);
    pending->state = 1;
  } catch (const except_t& e) {
    // Results that fail to read fail the call, never look like success.
    pending->result = e.code();
    pending->state = 2;
    throw;
  } catch (...) {
    pending->result = rc::deserialize_error;
    pending->state = 2;
    throw;
  }
}

void call_core_t::invoke(call_record_t& record) {
  if (!record.invoker) return;  // refused while decoding; the reply carries the code
  base::auto_acquire_t<rpc_trace_t> trace = trace_;
  struct end_trace_t {
    rpc_trace_t* trace;
    ~end_trace_t() {
      if (trace) trace->active = false;
    }
  } end_trace{trace.get()};
  if (trace) {
    static_cast<trace_record_t&>(*trace) = record.trace;
    if (trace->active) {
      logger_.debug("trace %u %s: invoke %s", trace->count, trace->name.c_str(),
                    method_name(record.method_id).c_str());
      ++trace->count;
    }
  }
  try {
    record.invoker->invoke();
  } catch (const except_t& e) {
    record.result = e.code();
    if (!record.has_reply) {
      logger_.error("%s failed: %s", method_name(record.method_id).c_str(), result_name(e.code()));
      throw;
    }
  } catch (...) {
    logger_.error("%s failed", method_name(record.method_id).c_str());
    throw;
  }
}

void call_core_t::fail_calls_to(const rpc_address_t& address, std::uint32_t code) {
  fail_calls_matching([&](const rpc_address_t& target) { return target == address; }, code);
}

void call_core_t::fail_calls_matching(
    const std::function<bool(const rpc_address_t&)>& target_matches, std::uint32_t code) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (target_matches(it->second->target)) {
      it->second->state = 2;
      it->second->result = code;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quiver
