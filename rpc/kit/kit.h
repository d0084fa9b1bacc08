#pragma once
// The interface kit. An interface is written once as a C++ abstract class
// (its id, name and methods); each method is described once by method_t
// (member, kind, method id, name, and the wire form of any argument that
// does not travel in its type's own form). From these the kit derives the
// call object, the invoker, both factories and the registration, so no id
// is written twice. A proxy is proxy_of_t<I> with one forwarding line per
// method, checked against the description at compile time.
//
//   class i_tqnet_listener_t : public quiver::i_unknown_t {
//    public:
//     static constexpr quiver::guid_t interface_id{0xea1c0a8de2839a53, 0xf267bf3442f53dae};
//     static constexpr const char interface_name[] = "quiver::i_tqnet_listener_t";
//     virtual void tqnet_connected(const std::uint64_t& client_id) = 0;
//   };
//   using tqnet_connected_m = quiver::method_t<&i_tqnet_listener_t::tqnet_connected,
//       quiver::kind_send, quiver::guid_t{0xed9c5452d0af0be1, 0x8d1bd84074e30cfd},
//       "tqnet_connected", quiver::versioned_u64_w>;
//   class i_tqnet_listener_proxy_t final : public quiver::proxy_of_t<i_tqnet_listener_t> {
//     using proxy_of_t::proxy_of_t;
//     void tqnet_connected(const std::uint64_t& id) override { call<tqnet_connected_m>(id); }
//   };
//   using i_tqnet_listener_kit = quiver::interface_kit_t<i_tqnet_listener_proxy_t,
//   tqnet_connected_m>; quiver::register_interface<i_tqnet_listener_kit>();

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/logging/logger.h"
#include "rpc/kit/call.h"
#include "rpc/kit/factory_registry.h"
#include "rpc/kit/invoker.h"
#include "rpc/kit/proxy.h"
#include "rpc/kit/wire.h"

namespace quiver {

enum kind_t { kind_send, kind_post };

template <std::size_t n>
struct fixed_string_t {
  constexpr fixed_string_t(const char (&text)[n]) { std::copy_n(text, n, chars); }
  char chars[n];
};

template <class>
struct member_traits;
template <class C, class R, class... A>
struct member_traits<R (C::*)(A...)> {
  using interface_t = C;
  using result_t = R;
  using args_t = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

// Wire forms of the arguments: the given ones, else each type's own.
template <class Args, class Wires, class = void>
struct arg_wires;
template <class... A>
struct arg_wires<std::tuple<A...>, std::tuple<>> {
  using type = std::tuple<wire_for<A>...>;
};
template <class... A, class... W>
requires(sizeof...(W) > 0) struct arg_wires<std::tuple<A...>, std::tuple<W...>> {
  static_assert(sizeof...(A) == sizeof...(W), "one wire form per argument");
  using type = std::tuple<W...>;
};

template <auto member, kind_t method_kind, guid_t id, fixed_string_t method_name, class... wires>
struct method_t {
  using traits = member_traits<decltype(member)>;
  using interface_t = typename traits::interface_t;
  using result_t = typename traits::result_t;
  using args_t = typename traits::args_t;
  using wires_t = typename arg_wires<args_t, std::tuple<wires...>>::type;
  static constexpr auto pointer = member;
  static constexpr kind_t kind = method_kind;
  static constexpr guid_t method_id = id;
  static constexpr const char* name = method_name.chars;
  static_assert(method_kind == kind_send || std::is_void_v<result_t>, "a post returns nothing");
};

namespace detail {

template <class Wires, class Tuple, std::size_t... i>
void write_each(i_stream_writer_t& out, const Tuple& values, std::index_sequence<i...>) {
  (std::tuple_element_t<i, Wires>::write(out, *std::get<i>(values)), ...);
}
template <class Wires, class Tuple, std::size_t... i>
void read_each(i_stream_reader_t& in, Tuple& values, std::index_sequence<i...>) {
  (std::tuple_element_t<i, Wires>::read(in, std::get<i>(values)), ...);
}

template <class T>
struct result_slot_t {
  T* place = nullptr;
};
template <>
struct result_slot_t<void> {};

void log_invalid_target(const char* interface_name, const char* method_name);

// A method descriptor may name the wire form of its result (result_wire_t);
// otherwise the result travels in its type's own form.
template <class D, class = void>
struct result_wire_of {
  using type = wire_for<typename D::result_t>;
};
template <class D>
struct result_wire_of<D, std::void_t<typename D::result_wire_t>> {
  using type = typename D::result_wire_t;
};

}  // namespace detail

// The call object of method D: the target's object word and pointers to the
// caller's arguments and to the place of the result.
template <class D>
class call_object_t final : public call_t {
 public:
  template <class... A>
  call_object_t(std::uint64_t object, const A&... args) : object_(object), args_(&args...) {}

  void write_arguments(i_stream_writer_t& out) override {
    out.write_u64(object_);
    detail::write_each<typename D::wires_t>(
        out, args_, std::make_index_sequence<std::tuple_size_v<pointers_t>>{});
  }
  void read_results(i_stream_reader_t& in) override {
    if constexpr (!std::is_void_v<typename D::result_t>) {
      detail::result_wire_of<D>::type::read(in, *result_.place);
    } else {
      (void)in;
    }
  }
  void set_result_place(typename std::conditional_t<std::is_void_v<typename D::result_t>, int,
                                                    typename D::result_t>* place) {
    if constexpr (!std::is_void_v<typename D::result_t>) result_.place = place;
  }

 private:
  template <class>
  struct to_pointers;
  template <class... A>
  struct to_pointers<std::tuple<A...>> {
    using type = std::tuple<const A*...>;
  };
  using pointers_t = typename to_pointers<typename D::args_t>::type;

  std::uint64_t object_;
  pointers_t args_;
  detail::result_slot_t<typename D::result_t> result_;
};

// The call object of every method without arguments or results.
class no_argument_call_t final : public call_t {
 public:
  explicit no_argument_call_t(std::uint64_t object) : object_(object) {}
  void write_arguments(i_stream_writer_t& out) override { out.write_u64(object_); }
  void read_results(i_stream_reader_t&) override {}

 private:
  std::uint64_t object_;
};

template <class I>
template <class D, class... A>
typename D::result_t proxy_of_t<I>::call(A&&... args) {
  static_assert(std::is_base_of_v<typename D::interface_t, I>, "method of another interface");
  using result_t = typename D::result_t;
  if constexpr (D::kind == kind_send) {
    if (!connected()) throw except_t(rc::rpc_e_disconnected);
  } else {
    if (!check_connected(true)) return;
  }
  const quiver_impl::rpc_apartment_ref_t channel = this->channel();
  if (!channel) throw except_t(rc::rpc_e_disconnected);
  auto send = [&](call_t& call_object) {
    if constexpr (D::kind == kind_send) {
      channel->send_call(call_object, ref().owner, D::method_id);
    } else {
      channel->post_call(call_object, ref().owner, D::method_id);
    }
  };
  if constexpr (std::tuple_size_v<typename D::args_t> == 0 && std::is_void_v<result_t>) {
    no_argument_call_t call_object(ref().object);
    send(call_object);
  } else if constexpr (std::is_void_v<result_t>) {
    call_object_t<D> call_object(ref().object, args...);
    send(call_object);
  } else {
    result_t result{};
    call_object_t<D> call_object(ref().object, args...);
    call_object.set_result_place(&result);
    send(call_object);
    return result;
  }
}

// The invoker of method D, made for one incoming call.
template <class D>
class invoker_of_t final : public object_t<i_invoker_t> {
 public:
  using interface_t = typename D::interface_t;
  explicit invoker_of_t(quiver_impl::i_rpc_apartment_t* apartment) : apartment_(apartment) {}

  void read_arguments(i_stream_reader_t& in) override {
    const std::uint64_t word = in.read_u64();
    // Only an interface the apartment exported and still counts.
    if (apartment_) target_ = query<interface_t>(apartment_->resolve_export(word).get());
    detail::read_each<typename D::wires_t>(
        in, args_, std::make_index_sequence<std::tuple_size_v<typename D::args_t>>{});
  }
  void invoke() override {
    if (!target_) {
      detail::log_invalid_target(interface_t::interface_name, D::name);
      return;
    }
    std::apply(
        [&](auto&... a) {
          if constexpr (std::is_void_v<typename D::result_t>) {
            (target_.get()->*D::pointer)(a...);
          } else {
            result_.value = (target_.get()->*D::pointer)(a...);
          }
        },
        args_);
  }
  void write_results(i_stream_writer_t& out) override {
    if constexpr (!std::is_void_v<typename D::result_t>) {
      detail::result_wire_of<D>::type::write(out, result_.value);
    } else {
      (void)out;
    }
  }

 private:
  template <class T>
  struct result_value_t {
    T value{};
  };
  struct no_result_t {};

  quiver_impl::rpc_apartment_ref_t apartment_;
  base::auto_acquire_t<interface_t> target_;
  typename D::args_t args_;
  std::conditional_t<std::is_void_v<typename D::result_t>, no_result_t,
                     result_value_t<std::conditional_t<std::is_void_v<typename D::result_t>, int,
                                                       typename D::result_t>>>
      result_;
};

template <class D>
class invoker_factory_of_t final : public static_factory_t<i_invoker_factory_t> {
 public:
  invoker_ref_t create_invoker(quiver_impl::i_rpc_apartment_t* apartment) override {
    return invoker_ref_t(new invoker_of_t<D>(apartment));
  }
};

template <class P>
class proxy_factory_of_t final : public static_factory_t<i_proxy_factory_t> {
 public:
  unknown_ref_t create_proxy(quiver_impl::i_rpc_apartment_t* channel,
                             const object_ref_t& ref) override {
    P* proxy = new P(channel, ref);
    return adopt<i_unknown_t>(proxy->query_interface(base_interface_id));
  }
};

// One interface: its proxy class and its methods in slot order.
template <class P, class... Methods>
struct interface_kit_t {
  using proxy_t = P;
  static constexpr std::size_t method_count = sizeof...(Methods);
  static void register_with(i_factory_registry_t& registry) {
    static proxy_factory_of_t<P> proxy_factory;
    registry.register_proxy_factory(proxy_interface_id(), &proxy_factory);
    (registry.register_invoker_factory(Methods::method_id, invoker_factory<Methods>()), ...);
  }

 private:
  static guid_t proxy_interface_id();
  template <class D>
  static i_invoker_factory_t* invoker_factory() {
    static invoker_factory_of_t<D> factory;
    return &factory;
  }
};

template <class P>
struct proxy_interface_of;
template <class P, class... Methods>
guid_t interface_kit_t<P, Methods...>::proxy_interface_id() {
  return proxy_interface_of<P>::id();
}
template <class P>
struct proxy_interface_of {
  template <class I>
  static I* pick(proxy_of_t<I>*);
  using interface_t = std::remove_pointer_t<decltype(pick(static_cast<P*>(nullptr)))>;
  static guid_t id() { return interface_t::interface_id; }
};

// Registers each interface kit with the process-wide factory registry.
template <class... Kits>
void register_interface() {
  i_factory_registry_t* registry = get_factory_registry();
  (Kits::register_with(*registry), ...);
}

}  // namespace quiver
