#include "rpc/thread/runtime_thread.h"

#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/runtime.h"

namespace quiver {

runtime_thread_t::runtime_thread_t(runtime_thread_target_ref_t target, std::uint32_t flags,
                                   i_unknown_t* callback)
    : thread_(std::make_unique<base::thread_t>([this] { body(); })),
      target_(std::move(target)),
      flags_(flags) {
  if (callback) {
    callback_.owner.thread_id = base::current_thread_id32();
    callback_.owner.fiber_id = fiber::current_id();
    callback_.iid = base_interface_id;
    callback_.object = reinterpret_cast<std::uintptr_t>(callback);
    // The creator's apartment exports the object for the hand-over (counted
    // for itself); the new thread gives that count back once it holds its
    // own. Only exported objects are reachable by their word.
    if (const runtime_ref_t runtime = get_runtime()) {
      if (auto apartment = runtime->get_rpc_apartment(quiver_impl::kind_inproc)) {
        apartment->export_rpc_ref(
            rpc_ref_t{base_interface_id, callback_.object, apartment->get_rpc_address()}, callback);
        handed_over_ = true;
      }
    }
  }
}

runtime_thread_t::~runtime_thread_t() {
  // The last reference can go on the thread itself (a posted stop holds
  // one): it cannot join itself, so its run ends alone.
  if (thread_->is_current()) thread_->detach();
  thread_.reset();
}

void runtime_thread_t::start() { thread_->start(nullptr); }

void runtime_thread_t::join() { thread_->join(); }

runtime_poster_ref_t runtime_thread_t::poster() {
  std::lock_guard guard(lock_);
  return poster_;
}

void runtime_thread_t::stop() {
  runtime_poster_ref_t poster;
  {
    std::lock_guard guard(lock_);
    poster = poster_;
    // Remembered, so that a thread that has no poster yet quits once it has.
    if (!poster) {
      stop_requested_ = true;
      return;
    }
  }
  if (poster->is_owner()) {
    if (const runtime_ref_t runtime = get_runtime()) runtime->quit();
    return;
  }
  base::auto_acquire_t<runtime_thread_t> self(this);
  poster->post([self] { self->stop(); });
}

void runtime_thread_t::body() {
  // Held by the run, not by this object, which may go while the target
  // runs (see the destructor); after the scope, as the members would go.
  const runtime_thread_target_ref_t target = target_;
  runtime_poster_ref_t held_poster;
  runtime_scope_t scope(flags_);
  {
    const runtime_ref_t runtime = get_runtime();
    unknown_ref_t callback;
    if (callback_.object != 0) {
      if (auto apartment =
              query<quiver_impl::i_rpc_apartment_t>(runtime->get_inproc_object_storage().get())) {
        callback = apartment->acquire_rpc_stub(callback_, true);
        if (handed_over_) {
          apartment->post_release(rpc_ref_t{base_interface_id, callback_.object, callback_.owner},
                                  callback_.owner, 1);
        }
      }
    }
    const runtime_poster_ref_t made = create_runtime_poster();
    held_poster = made;
    bool stop_now;
    {
      std::lock_guard guard(lock_);
      poster_ = made;
      stop_now = stop_requested_;
    }
    if (stop_now) stop();
    // Nothing of this object is touched once the target returns.
    target->run(callback);
  }
}

base::auto_acquire_t<runtime_thread_t> create_runtime_thread(runtime_thread_target_ref_t target,
                                                             std::uint32_t flags,
                                                             i_unknown_t* callback) {
  return base::auto_acquire_t<runtime_thread_t>(
      new runtime_thread_t(std::move(target), flags, callback));
}

}  // namespace quiver
