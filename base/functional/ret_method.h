#pragma once
// The core's callables. A callable holds an invoker, a small object built in
// its inline storage that binds the code to call to the data it needs:
//
//   ret_method_t<void> a(this, &worker_t::on_tick);           // bound member
//   ret_method_t<void> b(this, &worker_t::deliver, ref, msg); // plus bound values
//   ret_method_t<void> c(&flush_all);                         // free function
//   ret_method_t<int(int)> d([](int x) { return x + 1; });    // small function object
//
// ret_method_t<R> takes no arguments; ret_method_t<R(A...)> takes A... at the
// call. Bound values are copied into a heap record at binding and handed to
// the member function by reference, before the call's own arguments; every
// copy of the callable copies the record. The callable can say which object
// it is bound to, which is how queued calls are cancelled by their owner.
//
// compact_method_t is the smaller form for callbacks that are never asked
// whom they belong to: 32 bytes of storage, no bound values, no target.

#include <cstddef>
#include <functional>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace base {

namespace method_detail {

[[noreturn]] void throw_empty_invoke();

template <typename R, typename... A>
class invoker_t {
 public:
  virtual ~invoker_t() = default;
  virtual R invoke(A... args) const = 0;
  // Copy-constructs this invoker into `store`.
  virtual void clone(void* store) const = 0;
  // The bound object, null when none.
  virtual const void* target() const noexcept = 0;
};

template <typename R, typename... A>
class i_compact_invoker_t {
 public:
  virtual ~i_compact_invoker_t() = default;
  virtual R invoke(A... args) const = 0;
  virtual void clone(void* store) const = 0;
};

template <typename R, typename F, typename... P>
R call_as(F&& f, P&&... p) {
  if constexpr (std::is_void_v<R>) {
    std::invoke(std::forward<F>(f), std::forward<P>(p)...);
  } else {
    return std::invoke(std::forward<F>(f), std::forward<P>(p)...);
  }
}

// A member function and the object to call it on. A virtual member function
// is looked up in the object's vtable at call time, as member pointers do.
template <typename O, typename M>
class member_binding_t {
 public:
  member_binding_t(O* obj, M method) noexcept : method_(method), obj_(obj) {}

  template <typename R, typename... P>
  R call(P&&... p) const {
    return call_as<R>(method_, obj_, std::forward<P>(p)...);
  }
  const void* target() const noexcept { return static_cast<const void*>(obj_); }

 private:
  M method_;
  O* obj_;
};

// As member_binding_t, plus copies of values fixed at binding, kept in a heap
// record so that the invoker stays small whatever the values are.
template <typename O, typename M, typename... V>
class member_values_binding_t {
 public:
  template <typename... P>
  member_values_binding_t(O* obj, M method, P&&... values)
      : method_(method), obj_(obj), record_(new record_t{{std::forward<P>(values)...}}) {}
  member_values_binding_t(const member_values_binding_t& other)
      : method_(other.method_), obj_(other.obj_), record_(new record_t(*other.record_)) {}
  member_values_binding_t& operator=(const member_values_binding_t&) = delete;
  ~member_values_binding_t() { delete record_; }

  template <typename R, typename... P>
  R call(P&&... p) const {
    return std::apply(
        [&](V&... values) -> R {
          return call_as<R>(method_, obj_, values..., std::forward<P>(p)...);
        },
        record_->values);
  }
  const void* target() const noexcept { return static_cast<const void*>(obj_); }

 private:
  struct record_t {
    std::tuple<V...> values;
  };

  M method_;
  O* obj_;
  record_t* record_;
};

// A free function or a function object; bound to no object.
template <typename F>
class callable_binding_t {
 public:
  template <typename P>
  explicit callable_binding_t(P&& f) : f_(std::forward<P>(f)) {}

  template <typename R, typename... P>
  R call(P&&... p) const {
    return call_as<R>(f_, std::forward<P>(p)...);
  }
  const void* target() const noexcept { return nullptr; }

 private:
  // A callable invoked through a const holder may still change its own state,
  // as a standard function wrapper allows.
  mutable F f_;
};

template <typename B, typename R, typename... A>
class invoker_impl_t final : public invoker_t<R, A...> {
 public:
  template <typename... P>
  explicit invoker_impl_t(std::in_place_t, P&&... p) : binding_(std::forward<P>(p)...) {}

  R invoke(A... args) const override { return binding_.template call<R>(std::forward<A>(args)...); }
  void clone(void* store) const override { ::new (store) invoker_impl_t(*this); }
  const void* target() const noexcept override { return binding_.target(); }

 private:
  B binding_;
};

template <typename B, typename R, typename... A>
class compact_invoker_impl_t final : public i_compact_invoker_t<R, A...> {
 public:
  template <typename... P>
  explicit compact_invoker_impl_t(std::in_place_t, P&&... p) : binding_(std::forward<P>(p)...) {}

  R invoke(A... args) const override { return binding_.template call<R>(std::forward<A>(args)...); }
  void clone(void* store) const override { ::new (store) compact_invoker_impl_t(*this); }

 private:
  B binding_;
};

// Inline room for one invoker of interface I, and whether it holds one.
// Copies clone the invoker; a binding that does not fit fails to compile.
template <typename I, std::size_t size>
class invoker_store_t {
 public:
  invoker_store_t() noexcept = default;
  invoker_store_t(const invoker_store_t& other) { copy_from(other); }
  invoker_store_t& operator=(const invoker_store_t& other) {
    if (this != &other) {
      destroy();
      copy_from(other);
    }
    return *this;
  }
  ~invoker_store_t() { destroy(); }

  template <typename impl_t, typename... P>
  void emplace(P&&... p) {
    static_assert(sizeof(impl_t) <= size, "binding too large for the inline storage");
    static_assert(alignof(impl_t) <= alignof(void*), "binding over-aligned for the inline storage");
    destroy();
    ::new (static_cast<void*>(bytes_)) impl_t(std::in_place, std::forward<P>(p)...);
    valid_ = true;
  }
  void destroy() noexcept {
    if (valid_) {
      valid_ = false;
      get()->~I();
    }
  }
  bool valid() const noexcept { return valid_; }
  const I* get() const noexcept { return std::launder(reinterpret_cast<const I*>(bytes_)); }

 private:
  void copy_from(const invoker_store_t& other) {
    if (other.valid_) {
      other.get()->clone(bytes_);
      valid_ = true;
    }
  }

  alignas(void*) unsigned char bytes_[size];
  bool valid_ = false;
};

template <typename M>
concept member_function = std::is_member_function_pointer_v<M>;

// Null function pointers and null member pointers give an empty callable.
template <typename F>
bool is_null_callable(const F& f) noexcept {
  if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>) {
    return f == nullptr;
  } else {
    return false;
  }
}

// Code that is not itself one of our callables, callable with A... for R.
template <typename F, typename self_t, typename R, typename... A>
concept foreign_callable = !std::is_base_of_v<self_t, std::remove_cvref_t<F>> &&
                           !std::is_member_pointer_v<std::decay_t<F>> &&
                           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
                           std::is_invocable_r_v<R, std::decay_t<F>&, A...>;

template <typename M, typename O, typename R, typename... A>
concept member_for = member_function<M> && std::is_invocable_r_v<R, M, O*, A...>;

template <typename R, typename... A>
class basic_ret_method_t {
 public:
  static constexpr std::size_t inline_size = 64;

  basic_ret_method_t() noexcept = default;
  basic_ret_method_t(std::nullptr_t) noexcept {}

  template <typename O, member_for<O, R, A...> M>
  basic_ret_method_t(O* obj, M method) {
    if (!is_null_callable(method))
      invoker_store_.template emplace<impl_t<member_binding_t<O, M>>>(obj, method);
  }

  template <typename O, member_function M, typename V0, typename... V>
  basic_ret_method_t(O* obj, M method, V0&& v0, V&&... v) {
    static_assert(std::is_invocable_r_v<R, M, O*, std::decay_t<V0>&, std::decay_t<V>&..., A...>,
                  "the member function does not take the bound values and the call's arguments");
    using binding_t = member_values_binding_t<O, M, std::decay_t<V0>, std::decay_t<V>...>;
    if (!is_null_callable(method)) {
      invoker_store_.template emplace<impl_t<binding_t>>(obj, method, std::forward<V0>(v0),
                                                         std::forward<V>(v)...);
    }
  }

  template <foreign_callable<basic_ret_method_t, R, A...> F>
  basic_ret_method_t(F&& f) {
    std::decay_t<F> fn(std::forward<F>(f));
    if (!is_null_callable(fn)) {
      invoker_store_.template emplace<impl_t<callable_binding_t<std::decay_t<F>>>>(std::move(fn));
    }
  }

  basic_ret_method_t(const basic_ret_method_t&) = default;
  basic_ret_method_t& operator=(const basic_ret_method_t&) = default;
  virtual ~basic_ret_method_t() = default;

  // Calls the bound code; an empty callable throws invalid_state_exception_t.
  virtual R invoke(A... args) const {
    if (!invoker_store_.valid()) throw_empty_invoke();
    return invoker_store_.get()->invoke(std::forward<A>(args)...);
  }
  // Does nothing on an empty callable (and gives R{}).
  virtual R invoke_if_valid(A... args) const {
    if (invoker_store_.valid()) return invoker_store_.get()->invoke(std::forward<A>(args)...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
  virtual bool is_valid() const noexcept { return invoker_store_.valid(); }
  // Bound to an object, as opposed to a free function; false when empty.
  virtual bool is_bound() const noexcept {
    return invoker_store_.valid() && invoker_store_.get()->target() != nullptr;
  }
  // Compares with the object pointer as it was given at binding.
  virtual bool is_bound_to(const void* obj) const noexcept {
    return obj != nullptr && invoker_store_.valid() && invoker_store_.get()->target() == obj;
  }

  R operator()(A... args) const { return invoke(std::forward<A>(args)...); }
  explicit operator bool() const noexcept { return invoker_store_.valid(); }

  // Drops the binding and whatever it holds.
  void reset() noexcept { invoker_store_.destroy(); }

 private:
  template <typename B>
  using impl_t = invoker_impl_t<B, R, A...>;

  invoker_store_t<invoker_t<R, A...>, inline_size> invoker_store_;
};

template <typename R, typename... A>
class basic_compact_method_t {
 public:
  static constexpr std::size_t inline_size = 32;

  basic_compact_method_t() noexcept = default;
  basic_compact_method_t(std::nullptr_t) noexcept {}

  template <typename O, member_for<O, R, A...> M>
  basic_compact_method_t(O* obj, M method) {
    if (!is_null_callable(method))
      invoker_store_.template emplace<impl_t<member_binding_t<O, M>>>(obj, method);
  }

  template <foreign_callable<basic_compact_method_t, R, A...> F>
  basic_compact_method_t(F&& f) {
    std::decay_t<F> fn(std::forward<F>(f));
    if (!is_null_callable(fn)) {
      invoker_store_.template emplace<impl_t<callable_binding_t<std::decay_t<F>>>>(std::move(fn));
    }
  }

  R invoke(A... args) const {
    if (!invoker_store_.valid()) throw_empty_invoke();
    return invoker_store_.get()->invoke(std::forward<A>(args)...);
  }
  R invoke_if_valid(A... args) const {
    if (invoker_store_.valid()) return invoker_store_.get()->invoke(std::forward<A>(args)...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
  bool is_valid() const noexcept { return invoker_store_.valid(); }

  R operator()(A... args) const { return invoke(std::forward<A>(args)...); }
  explicit operator bool() const noexcept { return invoker_store_.valid(); }
  void reset() noexcept { invoker_store_.destroy(); }

 private:
  template <typename B>
  using impl_t = compact_invoker_impl_t<B, R, A...>;

  invoker_store_t<i_compact_invoker_t<R, A...>, inline_size> invoker_store_;
};

}  // namespace method_detail

// ret_method_t<R>: no call arguments. ret_method_t<R(A...)>: arguments A...
template <typename R>
class ret_method_t : public method_detail::basic_ret_method_t<R> {
 public:
  using method_detail::basic_ret_method_t<R>::basic_ret_method_t;
};

template <typename R, typename... A>
class ret_method_t<R(A...)> : public method_detail::basic_ret_method_t<R, A...> {
 public:
  using method_detail::basic_ret_method_t<R, A...>::basic_ret_method_t;
};

template <typename R>
class compact_method_t : public method_detail::basic_compact_method_t<R> {
 public:
  using method_detail::basic_compact_method_t<R>::basic_compact_method_t;
};

template <typename R, typename... A>
class compact_method_t<R(A...)> : public method_detail::basic_compact_method_t<R, A...> {
 public:
  using method_detail::basic_compact_method_t<R, A...>::basic_compact_method_t;
};

static_assert(ret_method_t<void>::inline_size == 64);
static_assert(sizeof(ret_method_t<void>) == sizeof(void*) + 64 + alignof(void*));
static_assert(compact_method_t<void>::inline_size == 32);
static_assert(sizeof(compact_method_t<void>) == 32 + alignof(void*));

}  // namespace base
