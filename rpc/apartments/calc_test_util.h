#pragma once
// A small interface for the apartment tests, declared with the kit, and a
// worker thread with its own runtime.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "rpc/apartments/inproc_apartment.h"
#include "rpc/core/runtime.h"
#include "rpc/kit/kit.h"
#include "rpc/thread/runtime_poster.h"

namespace quiver::test {

class i_calc_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x6b6f7276616e6574ull, 0x7465737400000001ull};
  static constexpr const char interface_name[] = "quiver::test::i_calc_t";
  virtual std::uint32_t add(const std::uint32_t& a, const std::uint32_t& b) = 0;
  virtual void note(const base::string_t& text) = 0;
  virtual base::string_t echo(const base::string_t& text) = 0;
  // Calls other->add(v, 1) while this call runs.
  virtual std::uint32_t call_back(const base::auto_acquire_t<i_calc_t>& other,
                                  const std::uint32_t& v) = 0;
  virtual void fail() = 0;
};
using calc_ref_t = base::auto_acquire_t<i_calc_t>;

namespace calc_m {
using add = method_t<&i_calc_t::add, kind_send,
                     guid_t{0x6b6f7276616e6574ull, 0x7465737400000101ull}, "add">;
using note = method_t<&i_calc_t::note, kind_post,
                      guid_t{0x6b6f7276616e6574ull, 0x7465737400000102ull}, "note">;
using echo = method_t<&i_calc_t::echo, kind_send,
                      guid_t{0x6b6f7276616e6574ull, 0x7465737400000103ull}, "echo">;
using call_back = method_t<&i_calc_t::call_back, kind_send,
                           guid_t{0x6b6f7276616e6574ull, 0x7465737400000104ull}, "call_back">;
using fail = method_t<&i_calc_t::fail, kind_send,
                      guid_t{0x6b6f7276616e6574ull, 0x7465737400000105ull}, "fail">;
}  // namespace calc_m

class calc_proxy_t final : public proxy_of_t<i_calc_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::uint32_t add(const std::uint32_t& a, const std::uint32_t& b) override {
    return call<calc_m::add>(a, b);
  }
  void note(const base::string_t& text) override { call<calc_m::note>(text); }
  base::string_t echo(const base::string_t& text) override { return call<calc_m::echo>(text); }
  std::uint32_t call_back(const calc_ref_t& other, const std::uint32_t& v) override {
    return call<calc_m::call_back>(other, v);
  }
  void fail() override { call<calc_m::fail>(); }
};
using calc_kit = interface_kit_t<calc_proxy_t, calc_m::add, calc_m::note, calc_m::echo,
                                 calc_m::call_back, calc_m::fail>;

class calc_t final : public object_t<i_calc_t> {
 public:
  std::uint32_t add(const std::uint32_t& a, const std::uint32_t& b) override { return a + b; }
  void note(const base::string_t& text) override {
    std::lock_guard guard(lock);
    notes.push_back(text);
    noted.notify_all();
  }
  base::string_t echo(const base::string_t& text) override { return text; }
  std::uint32_t call_back(const calc_ref_t& other, const std::uint32_t& v) override {
    return other ? other->add(v, 1) : 0;
  }
  void fail() override { throw except_t(rc::e_invalidarg); }

  bool wait_notes(std::size_t n) {
    std::unique_lock guard(lock);
    return noted.wait_for(guard, std::chrono::seconds(5), [&] { return notes.size() >= n; });
  }
  std::mutex lock;
  std::condition_variable noted;
  std::vector<base::string_t> notes;
};

// A thread that opens a runtime, runs `setup` on it, then serves calls until stop.
class worker_t {
 public:
  explicit worker_t(std::function<void()> setup = {}, std::uint32_t flags = 0) {
    register_interface<calc_kit>();
    thread_ = std::thread([this, setup, flags] {
      runtime_scope_t scope(flags);
      if (setup) setup();
      {
        std::lock_guard guard(lock_);
        host_ = scope.runtime()->get_host();
        poster_ = create_runtime_poster();
        ready_ = true;
      }
      ready_cv_.notify_all();
      scope.runtime()->run();
      poster_.reset();
    });
    std::unique_lock guard(lock_);
    ready_cv_.wait(guard, [&] { return ready_; });
  }
  ~worker_t() { stop(); }

  // Runs a task on the worker and waits for it.
  void run(std::function<void()> task) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    poster_->post([&] {
      task();
      std::lock_guard guard(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock guard(m);
    cv.wait(guard, [&] { return done; });
  }
  void stop() {
    if (!thread_.joinable()) return;
    host_->quit();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  dispatcher_ref_t host_;
  runtime_poster_ref_t poster_;
  std::thread thread_;
};

inline base::auto_acquire_t<quiver_impl::i_inproc_object_storage_t> inproc_storage() {
  return query<quiver_impl::i_inproc_object_storage_t>(
      get_runtime()->get_inproc_object_storage().get());
}

inline base::auto_acquire_t<quiver_impl::apartment_base_t> inproc_apartment() {
  auto apartment = get_runtime()->get_rpc_apartment(quiver_impl::kind_inproc);
  return base::auto_acquire_t<quiver_impl::apartment_base_t>(
      static_cast<quiver_impl::apartment_base_t*>(apartment.get()));
}

}  // namespace quiver::test
