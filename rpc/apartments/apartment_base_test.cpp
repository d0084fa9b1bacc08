#include "rpc/apartments/apartment_base.h"

#include <gtest/gtest.h>

#include <deque>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/events/thread_dispatcher.h"

namespace quiver_impl {
namespace {

using namespace quiver;
using quiver::test::calc_kit;
using quiver::test::calc_ref_t;
using quiver::test::calc_t;
using quiver::test::i_calc_t;

// An apartment whose route only records what it would send.
class loopback_apartment_t final : public apartment_base_t {
 public:
  explicit loopback_apartment_t(const apartment_args_t& args)
      : apartment_base_t("loopback_apartment", kind_inproc, rpc_address_t{1, 0, 0, 0}, args) {}

  i_unknown_t* query_interface(const guid_t& id) override {
    i_unknown_t* found = nullptr;
    if (id == i_rpc_apartment_t::interface_id || id == base_interface_id)
      found = static_cast<i_rpc_apartment_t*>(this);
    if (id == i_rpc_address_logout_t::interface_id)
      found = static_cast<i_rpc_address_logout_t*>(this);
    if (found) found->add_ref();
    return found;
  }
  std::uint32_t add_ref() const override { return ++count_; }
  std::uint32_t release() const override {
    const std::uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  void upapartment_rpc_address(rpc_address_t&) override {}

  struct sent_t {
    rpc_address_t to;
    guid_t method;
    std::uint32_t count;
  };
  std::vector<sent_t> sent;
  std::deque<base::auto_blob_t> inbox;

 protected:
  bool deliver(const rpc_address_t& target, const base::auto_blob_t& message) override {
    stream_reader_t r(message);
    sent_t s{target, {}, 0};
    r.read_bool();
    r.read_guid(s.method);
    if (!r.read_bool()) {
      if (s.method == mid_rpc_release) {
        rpc_ref_t ref;
        ref.read(r);
        s.count = r.read_u32();
      }
    }
    sent.push_back(s);
    return true;
  }
  bool next_message(base::auto_blob_t& message) override {
    if (inbox.empty()) return false;
    message = inbox.front();
    inbox.pop_front();
    return true;
  }
  void signal_self() override {}

 private:
  mutable std::atomic<std::uint32_t> count_{0};
};

struct fixture_t {
  fixture_t() {
    register_interface<calc_kit>();
    apartment_args_t args;
    args.dispatcher = dispatcher.get();
    args.trace = trace.get();
    apartment = base::auto_acquire_t<loopback_apartment_t>(new loopback_apartment_t(args));
  }
  ~fixture_t() {
    apartment->pre_close();
    apartment->close();
  }
  std::size_t sent_of(const guid_t& method) const {
    std::size_t n = 0;
    for (const auto& s : apartment->sent) n += s.method == method;
    return n;
  }
  dispatcher_ref_t dispatcher{new thread_event_dispatcher_t()};
  base::auto_acquire_t<rpc_trace_t> trace{new rpc_trace_t()};
  base::auto_acquire_t<loopback_apartment_t> apartment;
};

const rpc_address_t owner_a{10, 0, 0, 0};
const rpc_address_t owner_b{11, 0, 0, 0};

TEST(apartment_tables, stubs_count_and_copy_flag) {
  fixture_t f;
  const object_ref_t ref{owner_a, i_calc_t::interface_id, 0x100, 0};
  EXPECT_FALSE(
      f.apartment->acquire_rpc_stub(object_ref_t{owner_a, i_calc_t::interface_id, 0, 0}, false));
  unknown_ref_t first = f.apartment->acquire_rpc_stub(ref, false);
  unknown_ref_t second = f.apartment->acquire_rpc_stub(ref, false);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(f.apartment->stub_count(ref), 2u);
  EXPECT_EQ(f.sent_of(mid_rpc_acquire), 0u);
  first.reset();
  second.reset();
  // The last release gives the whole count back in one message.
  ASSERT_EQ(f.sent_of(mid_rpc_release), 1u);
  EXPECT_EQ(f.apartment->sent.back().count, 2u);
  EXPECT_EQ(f.apartment->sent.back().to, owner_a);

  // Copies: one acquire for the first, none for the second; count stays 1.
  unknown_ref_t copy1 = f.apartment->acquire_rpc_stub(ref, true);
  unknown_ref_t copy2 = f.apartment->acquire_rpc_stub(ref, true);
  EXPECT_EQ(f.sent_of(mid_rpc_acquire), 1u);
  EXPECT_EQ(f.apartment->stub_count(ref), 1u);

  // No proxy factory: the counted reference goes straight back.
  const object_ref_t unknown{owner_a, guid_t{0x99, 0x99}, 0x200, 0};
  EXPECT_FALSE(f.apartment->acquire_rpc_stub(unknown, false));
  EXPECT_EQ(f.sent_of(mid_rpc_release), 2u);
}

TEST(apartment_tables, exports_count_clamp_and_resolve_only_what_was_exported) {
  fixture_t f;
  calc_ref_t object(new calc_t());
  const std::uint64_t word = reinterpret_cast<std::uintptr_t>(object.get());
  const rpc_ref_t for_a{i_calc_t::interface_id, word, owner_a};
  // An incoming word that was never exported names nothing.
  EXPECT_FALSE(f.apartment->resolve_export(word));
  f.apartment->add_rpc_ref(for_a);
  EXPECT_EQ(f.apartment->exported_count(for_a), 0u);
  f.apartment->export_rpc_ref(for_a, object.get());
  f.apartment->add_rpc_ref(for_a);
  f.apartment->add_rpc_ref(for_a);
  EXPECT_EQ(f.apartment->exported_count(for_a), 3u);
  EXPECT_EQ(f.apartment->resolve_export(word).get(), static_cast<i_unknown_t*>(object.get()));
  f.apartment->rem_rpc_ref(for_a, 2);
  EXPECT_EQ(f.apartment->exported_count(for_a), 1u);
  // More than the entry holds is clamped; the entry goes.
  f.apartment->rem_rpc_ref(for_a, 50);
  EXPECT_EQ(f.apartment->exported_entries(), 0u);
  EXPECT_FALSE(f.apartment->resolve_export(word));
}

TEST(apartment_tables, close_tells_each_distinct_address_once) {
  fixture_t f;
  calc_ref_t object(new calc_t());
  const std::uint64_t word = reinterpret_cast<std::uintptr_t>(object.get());
  f.apartment->export_rpc_ref(rpc_ref_t{i_calc_t::interface_id, word, owner_a}, object.get());
  f.apartment->export_rpc_ref(rpc_ref_t{base_interface_id, word, owner_a}, object.get());
  f.apartment->export_rpc_ref(rpc_ref_t{i_calc_t::interface_id, word, owner_b}, object.get());
  unknown_ref_t proxy_a =
      f.apartment->acquire_rpc_stub(object_ref_t{owner_a, i_calc_t::interface_id, 0x300, 0}, false);
  unknown_ref_t proxy_b =
      f.apartment->acquire_rpc_stub(object_ref_t{owner_b, i_calc_t::interface_id, 0x301, 0}, false);
  f.apartment->pre_close();
  EXPECT_FALSE(query<i_proxy_t>(proxy_a.get())->is_connected());
  EXPECT_EQ(f.apartment->stub_entries(), 0u);
  f.apartment->close();
  EXPECT_EQ(f.sent_of(mid_rpc_addr_logout), 2u);
  EXPECT_EQ(f.sent_of(mid_rpc_release), 0u);
  proxy_a.reset();  // disconnected: its release sends nothing
  EXPECT_EQ(f.sent_of(mid_rpc_release), 0u);
  // After closing, the object is held by the test alone.
  EXPECT_EQ(f.apartment->exported_entries(), 0u);
}

TEST(apartment_tables, logout_drops_references_and_notifies_only_when_asked) {
  fixture_t f;
  class observer_t final : public object_t<i_rpc_address_observer_t> {
   public:
    void on_rpc_address_logout(const rpc_address_logout_t& logout) override {
      heard.push_back(logout);
    }
    std::vector<rpc_address_logout_t> heard;
  };
  base::auto_acquire_t<observer_t> observer(new observer_t());
  f.apartment->register_rpc_address_observer(observer.get());
  calc_ref_t object(new calc_t());
  const std::uint64_t word = reinterpret_cast<std::uintptr_t>(object.get());
  f.apartment->export_rpc_ref(rpc_ref_t{i_calc_t::interface_id, word, owner_a}, object.get());
  f.apartment->rpc_address_logout(owner_a, false);
  EXPECT_EQ(f.apartment->exported_entries(), 0u);
  EXPECT_TRUE(observer->heard.empty());
  f.apartment->rpc_address_logout(owner_b, true);
  ASSERT_EQ(observer->heard.size(), 1u);
  EXPECT_EQ(observer->heard[0].result, static_cast<std::int32_t>(rc::rpc_e_disconnected));
  f.apartment->pre_close();
  EXPECT_THROW(f.apartment->register_rpc_address_observer(observer.get()), except_t);
}

TEST(apartment_tables, owner_check_guards_every_table_operation) {
  fixture_t f;
  std::uint32_t code = 0;
  std::thread other([&] {
    try {
      f.apartment->rem_rpc_ref(rpc_ref_t{}, 1);
    } catch (const except_t& e) {
      code = e.code();
    }
  });
  other.join();
  EXPECT_EQ(code, rc::thread_assertion_failure);
}

}  // namespace
}  // namespace quiver_impl
