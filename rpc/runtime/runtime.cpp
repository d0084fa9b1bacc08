#include "rpc/runtime/runtime_impl.h"

#include <mutex>

#include "base/files/path.h"
#include "base/strings/key_prefix.h"
#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "platform/home_dir.h"
#include "rpc/apartments/inproc_apartment.h"
#include "rpc/apartments/ipc_apartment.h"
#include "rpc/events/fiber_dispatcher.h"
#include "rpc/events/thread_dispatcher.h"
#include "rpc/kit/proxy.h"

namespace quiver {
namespace {

// The per-thread table: the thread's runtime, and the runtimes of its fibers.
thread_local runtime_t* thread_runtime = nullptr;
thread_local std::map<std::uint32_t, runtime_t*>* fiber_runtimes = nullptr;

std::atomic<std::uint32_t> ipc_scope{1};

std::mutex makers_lock;
apartment_maker_t makers[5] = {};

apartment_maker_t maker_of(std::uint32_t kind) {
  std::lock_guard guard(makers_lock);
  return kind < 5 ? makers[kind] : nullptr;
}

runtime_t** slot_of_caller(bool create) {
  const std::uint32_t fiber = fiber::current_id();
  if (fiber == 0) return &thread_runtime;
  if (!fiber_runtimes) {
    if (!create) return nullptr;
    fiber_runtimes = new std::map<std::uint32_t, runtime_t*>();
  }
  if (!create) {
    auto it = fiber_runtimes->find(fiber);
    return it == fiber_runtimes->end() ? nullptr : &it->second;
  }
  return &(*fiber_runtimes)[fiber];
}

void drop_fiber_slot() {
  const std::uint32_t fiber = fiber::current_id();
  if (fiber == 0 || !fiber_runtimes) return;
  fiber_runtimes->erase(fiber);
  if (fiber_runtimes->empty()) {
    delete fiber_runtimes;
    fiber_runtimes = nullptr;
  }
}

}  // namespace

void set_apartment_maker(std::uint32_t kind, apartment_maker_t maker) {
  std::lock_guard guard(makers_lock);
  if (kind < 5) makers[kind] = maker;
}

runtime_t::runtime_t(std::uint32_t flags, dispatcher_ref_t host, std::int64_t ipc_home)
    : owner_("quiver"),
      flags_(flags),
      process_id_(static_cast<std::uint32_t>(base::current_process_id())),
      ipc_home_(ipc_home),
      logger_("quiver"),
      host_(std::move(host)),
      factory_(new object_factory_t()),
      trace_(new rpc_trace_t()) {
  logger_.set_verbose((flags & flag_verbose) != 0);
  logger_.verbose("runtime opened, flags 0x%x", flags);
}

runtime_t::~runtime_t() { logger_.verbose("runtime destroyed"); }

i_unknown_t* runtime_t::query_interface(const guid_t& id) {
  i_unknown_t* found = nullptr;
  if (id == base_interface_id || id == i_runtime_t::interface_id ||
      id == quiver_impl::i_rpc_address_observable_t::interface_id) {
    found = static_cast<i_runtime_t*>(this);
  } else if (id == quiver_impl::i_rpc_runtime_t::interface_id) {
    found = static_cast<quiver_impl::i_rpc_runtime_t*>(this);
  } else if (id == i_rpc_trace_host_t::interface_id) {
    found = static_cast<i_rpc_trace_host_t*>(this);
  }
  if (found) found->add_ref();
  return found;
}

quiver_impl::apartment_args_t runtime_t::args() {
  quiver_impl::apartment_args_t a;
  a.flags = flags_;
  a.runtime = this;
  a.factory = factory_.get();
  a.dispatcher = host_.get();
  a.trace = trace_.get();
  a.ipc_home = ipc_home_;
  return a;
}

void runtime_t::open_apartments() {
  inproc_ = quiver_impl::rpc_apartment_ref_t(new quiver_impl::inproc_apartment_t(args()));
  apartments_[quiver_impl::kind_inproc] = inproc_;
  align_apartments();
}

void runtime_t::align_apartments() {
  const std::uint32_t flags = flags_;
  if (!(flags & flag_interproc) && interproc_) interproc_->pre_close();
  if (!(flags & flag_tqnet) && tqnet_) tqnet_->pre_close();
  struct optional_t {
    std::uint32_t flag;
    std::uint32_t kind;
    quiver_impl::rpc_apartment_ref_t* member;
  } optional[] = {{flag_interproc, quiver_impl::kind_interproc, &interproc_},
                  {flag_tqnet, quiver_impl::kind_tqnet, &tqnet_}};
  for (const optional_t& o : optional) {
    if (!(flags & o.flag) && *o.member) {
      apartments_.erase(o.kind);
      (*o.member)->close();
      o.member->reset();
    } else if ((flags & o.flag) && !*o.member) {
      apartment_maker_t maker = maker_of(o.kind);
      if (!maker && o.kind == quiver_impl::kind_interproc) {
        *o.member = quiver_impl::rpc_apartment_ref_t(new quiver_impl::ipc_apartment_t(args()));
        apartments_[o.kind] = *o.member;
        continue;
      }
      if (!maker) {
        logger_.warning("no %s apartment in this program", quiver_impl::kind_name(o.kind));
        continue;
      }
      *o.member = maker(args());
      apartments_[o.kind] = *o.member;
    }
  }
}

void runtime_t::shut_down() {
  for (auto& [kind, apartment] : apartments_) apartment->pre_close();
  for (quiver_impl::rpc_apartment_ref_t* member : {&tqnet_, &interproc_, &inproc_}) {
    quiver_impl::rpc_apartment_ref_t apartment = std::move(*member);
    if (apartment) apartment->close();
  }
  apartments_.clear();
}

void runtime_t::register_rpc_address_observer(i_rpc_address_observer_t* observer) {
  owner_.check("register_rpc_address_observer");
  for (auto& [kind, apartment] : apartments_) {
    if (auto observable = query<quiver_impl::i_rpc_address_observable_t>(apartment.get())) {
      observable->register_rpc_address_observer(observer);
    }
  }
}

void runtime_t::unregister_rpc_address_observer(i_rpc_address_observer_t* observer) {
  owner_.check("unregister_rpc_address_observer");
  for (auto& [kind, apartment] : apartments_) {
    if (auto observable = query<quiver_impl::i_rpc_address_observable_t>(apartment.get())) {
      observable->unregister_rpc_address_observer(observer);
    }
  }
}

void runtime_t::run() {
  owner_.check("run");
  running_ = true;
  if (host_) host_->run();
}

void runtime_t::quit() {
  owner_.check("quit");
  running_ = false;
  if (host_) host_->quit();
}

void runtime_t::step() {
  owner_.check("step");
  const auto apartments = apartments_;
  for (auto& [kind, apartment] : apartments) apartment->receive_and_invoke();
}

void runtime_t::set_flags(std::uint32_t flags) {
  flags_ = flags;
  logger_.set_verbose((flags & flag_verbose) != 0);
  for (auto& [kind, apartment] : apartments_) {
    if (auto settable = query<quiver_impl::i_rpc_flags_t>(apartment.get())) {
      settable->set_flags(flags);
    } else {
      logger_.warning("the %s apartment takes no flags", quiver_impl::kind_name(kind));
    }
  }
  align_apartments();
}

object_factory_ref_t runtime_t::get_object_factory() {
  owner_.check("get_object_factory");
  return factory_;
}

unknown_ref_t runtime_t::storage_of(std::uint32_t kind, const guid_t& iid, const char* method) {
  owner_.check(method);
  const quiver_impl::rpc_apartment_ref_t apartment = get_rpc_apartment(kind);
  if (!apartment) return nullptr;
  return adopt(apartment->query_interface(iid));
}

unknown_ref_t runtime_t::get_inproc_object_storage() {
  return storage_of(quiver_impl::kind_inproc, {0x2f34cadbc4673d24ull, 0x18379b9d14ba7022ull},
                    "get_inproc_object_storage");
}

unknown_ref_t runtime_t::get_interproc_object_storage() {
  return storage_of(quiver_impl::kind_interproc, {0x21f6e493a256fe6dull, 0x9dce0ae1a8181d5dull},
                    "get_interproc_object_storage");
}

unknown_ref_t runtime_t::get_tqnet_object_storage() {
  return storage_of(quiver_impl::kind_tqnet, {0x951b20cfe9d2c4bbull, 0x9ce805b3ca9b6b07ull},
                    "get_tqnet_object_storage");
}

quiver_impl::rpc_apartment_ref_t runtime_t::get_rpc_apartment(std::uint32_t kind) {
  owner_.check("get_rpc_apartment");
  auto it = apartments_.find(kind);
  if (it == apartments_.end()) {
    logger_.verbose("no %s apartment", quiver_impl::kind_name(kind));
    return nullptr;
  }
  return it->second;
}

quiver_impl::rpc_apartment_ref_t runtime_t::get_rpc_apartment(const rpc_address_t& address) {
  owner_.check("get_rpc_apartment");
  if (address.network_id != 0) {
    const quiver_impl::rpc_apartment_ref_t tqnet = tqnet_;
    if (!tqnet) {
      logger_.verbose("no network apartment for %s", address.to_string().c_str());
      throw except_t(rc::rpc_apartment_not_exists);
    }
    if (tqnet->get_rpc_address().network_id != address.network_id) return tqnet;
  }
  if (address.process_id == 0 || address.process_id == process_id_) return inproc_;
  const quiver_impl::rpc_apartment_ref_t interproc = interproc_;
  if (!interproc) {
    logger_.verbose("no inter-process apartment for %s", address.to_string().c_str());
    throw except_t(rc::rpc_apartment_not_exists);
  }
  return interproc;
}

void runtime_t::start_rpc_trace(const base::string_t& name) {
  owner_.check("i_rpc_trace_host_t::start_rpc_trace");
  trace_->start(name);
}

void runtime_t::stop_rpc_trace() {
  owner_.check("i_rpc_trace_host_t::stop_rpc_trace");
  trace_->stop();
}

runtime_ref_t get_runtime() {
  runtime_t** slot = slot_of_caller(false);
  if (!slot || !*slot) return nullptr;
  return runtime_ref_t(static_cast<i_runtime_t*>(*slot));
}

runtime_scope_t::runtime_scope_t(std::uint32_t flags, dispatcher_ref_t host,
                                 std::int64_t ipc_home) {
  if (!host) {
    if (fiber::current_id() != 0) {
      host = make_fiber_dispatcher();
    } else {
      host = dispatcher_ref_t(new thread_event_dispatcher_t());
    }
  }
  runtime_t** slot = slot_of_caller(true);
  if (*slot) {
    base::logger_t("quiver").verbose("a runtime is open here already");
    throw except_t(rc::e_fail);
  }
  base::auto_acquire_t<runtime_t> made(new runtime_t(flags, std::move(host), ipc_home));
  try {
    made->open_apartments();
  } catch (...) {
    made->shut_down();
    if (fiber::current_id() != 0) drop_fiber_slot();
    throw;
  }
  made->add_ref();  // the table's reference
  *slot = made.get();
  runtime_ = runtime_ref_t(static_cast<i_runtime_t*>(made.get()));
}

runtime_scope_t::~runtime_scope_t() {
  if (closed_) return;
  closed_ = true;
  runtime_.reset();
  runtime_t** slot = slot_of_caller(false);
  if (!slot || !*slot) {
    base::logger_t("quiver").error("no runtime to close here");
    return;
  }
  runtime_t* runtime = *slot;
  *slot = nullptr;
  if (fiber::current_id() != 0) drop_fiber_slot();
  try {
    runtime->shut_down();
  } catch (const except_t& e) {
    base::logger_t("quiver").error("closing the runtime failed: %s", result_name(e.code()));
  }
  static_cast<i_runtime_t*>(runtime)->release();
}

std::uint32_t set_ipc_scope(std::uint32_t scope) { return ipc_scope.exchange(scope); }

std::uint32_t get_ipc_scope() {
  const std::uint32_t scope = ipc_scope.load();
  if (scope > 2) throw except_t(rc::e_unexpected);
  return scope;
}

bool invoking_foreign_call() {
  const runtime_ref_t runtime = get_runtime();
  if (!runtime) return false;
  for (const std::uint32_t kind : {quiver_impl::kind_interproc, quiver_impl::kind_tqnet}) {
    const quiver_impl::rpc_apartment_ref_t apartment = runtime->get_rpc_apartment(kind);
    if (apartment && apartment->is_invoking()) return true;
  }
  return false;
}

bool is_proxy_connected(i_unknown_t* object) {
  if (object == nullptr) return true;
  auto proxy = query<i_proxy_t>(object);
  return !proxy || proxy->is_connected();
}

base::string_t config_directory() {
  static const base::string_t directory = [] {
    base::path_t path(base::string_t(platform::home_directory().c_str()));
    path.append(base::string_t::format(".korvane_%s", base::key_prefix()));
    path.create_directories();
    return path.str();
  }();
  return directory;
}

}  // namespace quiver
