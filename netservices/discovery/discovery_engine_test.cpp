/*
 * Runs the discovery engine against real UDP sockets between two Linux network namespaces joined
 * by a veth pair, so that bursts, answers, replays, rate limits and port conflicts cross an actual
 * link. Each simulated machine is a thread inside one namespace with its own scheduler, whose main
 * fiber owns the engine and copies the messages it receives into a record guarded by a mutex. The
 * test thread touches an engine only through closures posted to that fiber, and waits on the
 * record for what the engine reports. Plain sockets stand in for other hosts where a test needs
 * exact control over the bytes, ports or stamps sent. The tests are skipped when the namespaces
 * cannot be set up.
 */
#include "netservices/discovery/discovery_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "fiber/scheduler.h"
#include "net/lan_fragments.h"
#include "netservices/discovery/discovery_seal.h"

namespace app {
namespace {

using namespace std::chrono_literals;

constexpr const char* address_a = "10.81.0.1";
constexpr const char* address_b = "10.81.0.2";

// Two namespaces of the test's own joined by one veth pair, each with a
// multicast route over its end.
class lan_pair_t {
 public:
  // Leaves `ok_` false and a reason in `why_` at the first obstacle, so that a machine without
  // root or the `ip` tool skips the tests instead of failing them.
  lan_pair_t() {
    static std::atomic<int> serial{0};
    // The process id keeps test processes running side by side apart, the serial keeps fixtures of
    // one process apart: process 1234 makes kvdsc-1234-0a and kvdsc-1234-0b, then kvdsc-1234-1a
    // and so on. The interface names can stay fixed because each exists only inside its namespace.
    const std::string tag = "kvdsc-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    a_ = tag + "a";
    b_ = tag + "b";
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    if (std::system("command -v ip >/dev/null") != 0) {
      why_ = "ip is not installed";
      return;
    }
    // The order matters: both namespaces must exist before the veth pair can be created across
    // them, addresses need their interface, and the kernel refuses a route over a link that is
    // still down. The multicast route is what lets group traffic leave through the veth end, as
    // there is no default route here.
    for (const std::string& step :
         {"ip netns add " + a_, "ip netns add " + b_, "ip -n " + a_ + " link set lo up",
          "ip -n " + b_ + " link set lo up",
          "ip -n " + a_ + " link add va type veth peer name vb netns " + b_,
          "ip -n " + a_ + " addr add " + address_a + "/24 dev va",
          "ip -n " + b_ + " addr add " + address_b + "/24 dev vb",
          "ip -n " + a_ + " link set va up", "ip -n " + b_ + " link set vb up",
          "ip -n " + a_ + " route add 224.0.0.0/4 dev va",
          "ip -n " + b_ + " route add 224.0.0.0/4 dev vb"}) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        why_ = "set-up failed at: " + step;
        return;
      }
    }
    ok_ = true;
  }
  ~lan_pair_t() {
    // Runs after a partial set-up too, so a step that failed half way leaves no namespace behind.
    // Deleting one that was never created just fails, with its output discarded. Removing a
    // namespace also removes its veth end, and with it the peer.
    for (const std::string& ns : {a_, b_})
      std::system(("ip netns del " + ns + " >/dev/null 2>&1").c_str());
  }
  lan_pair_t(const lan_pair_t&) = delete;
  lan_pair_t& operator=(const lan_pair_t&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The calling thread moves into A's or B's namespace.
  bool enter(bool side_a) const {
    const int fd = ::open(("/run/netns/" + (side_a ? a_ : b_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns with CLONE_NEWNET moves the calling thread alone, and a socket keeps the namespace it
    // was created in for its whole life. The descriptor can therefore be closed right after, and a
    // socket made here may later be used or destroyed from a thread elsewhere.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }
  // `work` on a thread of its own inside a namespace.
  void in(bool side_a, const std::function<void()>& work) const {
    // A separate thread leaves the test's own thread in its original namespace. The join makes
    // capturing `work` by reference valid, and lets closures refer to the test's locals. An ASSERT
    // inside `work` leaves that closure only, and the test goes on.
    std::thread([&] {
      if (enter(side_a))
        work();
      else
        ADD_FAILURE() << "namespace not entered";
    }).join();
  }

 private:
  std::string a_;
  std::string b_;
  bool ok_ = false;
  std::string why_;
};

discovery_host_t make_host(std::uint32_t client_id, const char* comp_name) {
  discovery_host_t host;
  host.roster_item.client_id = client_id;
  host.roster_item.name = "user";
  host.comp_name = comp_name;
  host.prefix = "tq";
  host.os_type = 2;
  return host;
}

// What one engine told its owner.
struct seen_t {
  // In order of arrival, so back() is the latest reported state. Tests that wait for a restart
  // clear this first, or the old `running` would satisfy them at once.
  std::vector<std::uint32_t> states;
  // Gathers hosts from both single updates and lists, the latest entry winning per client id.
  // Nothing is taken out when an engine drops its hosts, so an id stays here until forget_seen().
  // What the engine holds now is read through its hosts().
  std::map<std::uint32_t, discovery_host_t> hosts;
  std::vector<discovery_host_list_t> lists;
};

// Carries a closure from the test thread to a node's main fiber. `done` is fulfilled after the
// closure has returned, which is what lets the sender block on it.
class call_msg_t : public fiber::message_t<call_msg_t> {
 public:
  static constexpr const char msg_name[] = "call_msg_t";
  explicit call_msg_t(std::function<void()> work) : work(std::move(work)) {}
  std::function<void()> work;
  std::promise<void> done;
};

// One machine: a thread in one namespace running a scheduler whose main
// fiber owns an engine and records its messages.
class lan_node_t {
 public:
  // Returns once the main fiber exists or the namespace could not be entered, so ok() has its
  // final value from here on. `pair` is used by the new thread only while entering the namespace,
  // which is over before the constructor returns.
  lan_node_t(const lan_pair_t& pair, bool side_a, discovery_timing_t timing = {})
      : timing_(std::move(timing)), thread_([this, &pair, side_a] { run(pair, side_a); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return main_ != nullptr || failed_; });
  }
  ~lan_node_t() {
    // `quit_` is set on the main fiber, which reads it right after this closure, so it needs no
    // lock. With no main fiber the thread has already given up and there is nothing to tell it,
    // but it still has to be joined.
    if (main_ != nullptr) call([this] { quit_ = true; });
    thread_.join();
  }
  lan_node_t(const lan_node_t&) = delete;
  lan_node_t& operator=(const lan_node_t&) = delete;

  bool ok() const { return !failed_; }

  // Runs `work` on the main fiber and waits for it.
  void call(std::function<void()> work) {
    fiber::msg_ref_t msg(new call_msg_t(std::move(work)));
    // The future is taken before posting, because afterwards the scheduler thread may run the
    // closure and fulfil the promise at any moment. `msg` keeps the message, and so the promise,
    // alive until the wait is over.
    std::future<void> done = static_cast<call_msg_t*>(msg.get())->done.get_future();
    scheduler_->post_from_thread(main_, msg);
    // Blocks the whole calling thread, so it must not be called from the node's own scheduler
    // thread: the fiber that should run the closure could never get its turn.
    done.wait();
  }
  void with_engine(const std::function<void(discovery_engine_t&)>& work) {
    // `engine_` is read when the closure runs. The main fiber sets it before it receives its first
    // message, so a call posted right after construction finds it set.
    call([&] { work(*engine_); });
  }

  // Waits (bounded) until `test` holds for what the owner saw.
  bool wait_for(const std::function<bool(const seen_t&)>& test,
                std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `test` runs with `mutex_` held and gets the record as its argument. It must not call seen()
    // or forget_seen(), which would lock the same mutex again. The test is tried before the first
    // wait, so something that already happened counts.
    return changed_.wait_for(lock, limit, [&] { return test(seen_); });
  }
  seen_t seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  void forget_seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_ = seen_t();
  }
  std::uint32_t state() {
    std::uint32_t value = 0;
    with_engine([&](discovery_engine_t& engine) { value = engine.state(); });
    return value;
  }
  std::uint16_t bound_port() {
    std::uint16_t value = 0;
    with_engine([&](discovery_engine_t& engine) { value = engine.bound_port(); });
    return value;
  }

 private:
  void run(const lan_pair_t& pair, bool side_a) {
    if (!pair.enter(side_a)) {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
      ready_.notify_all();
      return;
    }
    fiber::scheduler_t scheduler;
    // Written before `main_` is published under the mutex. The constructor waits for `main_` under
    // the same mutex, so whoever sees the fiber also sees the scheduler. The scheduler lives on
    // this thread's stack and is gone once run() returns.
    scheduler_ = &scheduler;
    fiber::fiber_ref_t main = fiber::spawn(
        &scheduler, [this] { body(); }, "main");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      main_ = main;
    }
    ready_.notify_all();
    scheduler.run();
  }

  void body() {
    // Made on the main fiber with that fiber as its owner, so the engine's reports arrive in the
    // same queue as the calls and are handled one at a time by the loop below.
    discovery_engine_t engine(fiber::fiber_ref_t(fiber::current()), timing_);
    engine_ = &engine;
    while (!quit_) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto* c = fiber::msg_cast<call_msg_t>(msg)) {
        // Runs before the mutex is taken. A closure may wait for a worker to end, as stop() does,
        // and holding the lock meanwhile would block the test thread in seen() or wait_for().
        // Reports posted during a closure are recorded only after it has returned.
        c->work();
        c->done.set_value();
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto* s = fiber::msg_cast<discovery_engine_t::status_changed_msg_t>(msg)) {
        seen_.states.push_back(s->state);
      } else if (auto* h = fiber::msg_cast<discovery_engine_t::host_updated_msg_t>(msg)) {
        seen_.hosts[h->host.client_id()] = h->host;
      } else if (auto* l = fiber::msg_cast<discovery_engine_t::list_updated_msg_t>(msg)) {
        seen_.lists.push_back(l->hosts);
        for (const discovery_host_t& host : l->hosts.hosts()) seen_.hosts[host.client_id()] = host;
      }
      changed_.notify_all();
    }
    // Ends the worker here, while this fiber can still wait for it and the scheduler still runs.
    engine.stop();
    engine_ = nullptr;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable changed_;
  seen_t seen_;
  fiber::scheduler_t* scheduler_ = nullptr;
  fiber::fiber_ref_t main_;
  discovery_engine_t* engine_ = nullptr;
  bool quit_ = false;
  bool failed_ = false;
  const discovery_timing_t timing_;
  // Must stay the last member. The thread starts in the constructor's initializer list and uses
  // the mutex, the condition variables and the timing at once, and members are constructed in the
  // order of their declaration.
  std::thread thread_;
};

// A machine's usual set-up: key text, network id, its host, a short burst,
// every change reported at once.
void set_up(discovery_engine_t& engine, std::uint32_t client_id, const char* comp_name,
            const char* key = "one key", const char* network = "net-1") {
  engine.set_key_text(key);
  engine.set_network_id(network);
  engine.set_own_host(make_host(client_id, comp_name));
  // Three announcements 100 ms apart end the burst after a fraction of a second. What a peer hears
  // from this engine later is then an answer or an announced change. A test that wants other
  // values must set them after this call, as they are overwritten here.
  engine.set_repeat_interval(100);
  engine.set_repeat_limit(3);
  engine.set_buffer_interval(0);
}

// Tells whether the owner was told of the host at any time since the record was last cleared, not
// whether the engine still lists it.
bool lists(const seen_t& seen, std::uint32_t client_id) { return seen.hosts.count(client_id) != 0; }

// A plain UDP socket of the test (in the namespace of the thread that makes it).
class raw_socket_t {
 public:
  // Port 0 lets the kernel choose a free one. A failed bind is kept in `bound_` rather than
  // reported, as a test has to check it where the port matters. Bound to a group address, the
  // socket gets datagrams sent to that group and no unicast ones.
  explicit raw_socket_t(const char* ip, std::uint16_t port, bool reuse = false) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reuse) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &local.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  }
  ~raw_socket_t() { ::close(fd_); }
  raw_socket_t(const raw_socket_t&) = delete;
  raw_socket_t& operator=(const raw_socket_t&) = delete;

  bool bound() const { return bound_; }
  bool join(const char* group) {
    ip_mreq request{};
    ::inet_pton(AF_INET, group, &request.imr_multiaddr);
    // Without a named interface the kernel picks the one its route to the group leads to, here the
    // veth end that lan_pair_t gave a multicast route.
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
  }
  // The sealed announcement, fragmented as the engine does; stamped with
  // `sent_ms` when given.
  static std::vector<std::string> datagrams_of(const discovery_announce_t& announce,
                                               const char* key = "one key",
                                               std::optional<std::int64_t> sent_ms = {}) {
    discovery_seal_t seal(key);
    const base::auto_blob_t message = seal.build_datagram(announce, sent_ms);
    // Supplies the fragment size for the split and reassembles nothing here. An announcement that
    // fits in one fragment gives one datagram, a longer one gives several that have to be sent
    // together.
    tqnet::fragment_reassembler_t sizes(discovery_engine_t::fragment_size);
    base::data::array_t<base::auto_blob_t> datagrams;
    tqnet::split_into_fragments(datagrams, sizes, message);
    std::vector<std::string> out;
    for (const base::auto_blob_t& d : datagrams)
      out.emplace_back(reinterpret_cast<const char*>(d.data()), d.size());
    return out;
  }
  void send_datagrams(const std::vector<std::string>& datagrams, const char* ip,
                      std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &to.sin_addr);
    // Sends the given bytes unchanged, so passing the same vector twice repeats a datagram
    // exactly. send() seals its announcement anew on each call and cannot be used for that.
    for (const std::string& d : datagrams)
      ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void send(const discovery_announce_t& announce, const char* ip, std::uint16_t port,
            const char* key = "one key") {
    send_datagrams(datagrams_of(announce, key), ip, port);
  }
  // The next datagram within the wait; empty when none came.
  std::string receive(std::chrono::milliseconds wait = 10s) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout and an error both come back as an empty string, so callers that expect silence
    // test for empty and callers that expect traffic test for the opposite.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::string();
    char buffer[20000];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // The announcement a single-fragment datagram carries; false when it does
  // not open under `key`.
  static bool open(const std::string& datagram, discovery_announce_t& announce,
                   const char* key = "one key") {
    // Checked before the subtraction below, which is unsigned: a datagram shorter than the header
    // would otherwise give a huge length. What follows the header is taken as the whole message,
    // which holds for an unsplit announcement.
    if (datagram.size() <= tqnet::fragment_header_size) return false;
    const base::auto_blob_t message(
        datagram.data() + tqnet::fragment_header_size,
        static_cast<std::uint32_t>(datagram.size() - tqnet::fragment_header_size));
    discovery_seal_t seal(key);
    return seal.open(message, announce);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

discovery_announce_t make_announce(std::uint32_t client_id, const char* comp_name,
                                   const char* network = "net-1", std::uint16_t port = 0) {
  discovery_announce_t announce;
  announce.network_id = network;
  announce.port = port;
  announce.host = make_host(client_id, comp_name);
  return announce;
}

class discovery_engine_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pair is a member, so each test gets fresh namespaces, and they outlive the nodes and
    // sockets that are locals of the test body.
    if (!pair.ok()) GTEST_SKIP() << pair.why();
  }
  lan_pair_t pair;
};

TEST_F(discovery_engine_test, two_machines_find_each_other_within_a_burst) {
  lan_node_t a(pair, true);
  lan_node_t b(pair, false);
  ASSERT_TRUE(a.ok() && b.ok());
  a.with_engine([](discovery_engine_t& e) { set_up(e, 101, "alpha"); });
  b.with_engine([](discovery_engine_t& e) { set_up(e, 102, "beta"); });
  a.with_engine([](discovery_engine_t& e) { e.start(); });
  b.with_engine([](discovery_engine_t& e) { e.start(); });

  // Both directions are awaited before anything is compared, since either engine may finish its
  // burst before the other is running. The one that started late is then found through the answers
  // to its own burst.
  ASSERT_TRUE(b.wait_for([](const seen_t& s) { return lists(s, 101); }));
  ASSERT_TRUE(a.wait_for([](const seen_t& s) { return lists(s, 102); }));
  const seen_t at_b = b.seen();
  EXPECT_STREQ(at_b.hosts.at(101).comp_name.c_str(), "alpha");
  EXPECT_EQ(at_b.hosts.count(102), 0u) << "its own announcements are not listed";
  ASSERT_GE(at_b.states.size(), 2u);
  EXPECT_EQ(at_b.states[0], discovery_engine_t::starting);
  EXPECT_EQ(at_b.states[1], discovery_engine_t::running);
  EXPECT_EQ(a.bound_port(), 50001);
  b.with_engine([](discovery_engine_t& e) {
    ASSERT_EQ(e.hosts().count(), 1u);
    EXPECT_EQ(e.hosts().get(0).client_id(), 101u);
  });
}

TEST_F(discovery_engine_test, hidden_foreign_or_wrongly_keyed_machines_are_not_listed) {
  struct row_t {
    const char* what;
    bool hidden;
    const char* network;
    const char* key;
  } rows[] = {
      {"hidden", true, "net-1", "one key"},
      {"another network id", false, "net-2", "one key"},
      {"another key text", false, "net-1", "another key"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    lan_node_t a(pair, true);
    lan_node_t b(pair, false);
    ASSERT_TRUE(a.ok() && b.ok());
    b.with_engine([](discovery_engine_t& e) {
      set_up(e, 102, "beta");
      // Keeps B on 50001 and leaves 50002 free for the watcher. A keeps the default range of two
      // ports and announces to both.
      e.set_port_range(1);
      e.start();
    });
    ASSERT_TRUE(b.wait_for([](const seen_t& s) {
      return !s.states.empty() && s.states.back() == discovery_engine_t::running;
    }));
    // B's second port holds a listener of the test: A's burst reaching it
    // shows A's announcements reach B's namespace.
    std::promise<void> listening;
    std::atomic<int> heard{0};
    std::thread watcher([&] {
      if (!pair.enter(false)) return;
      raw_socket_t watch("0.0.0.0", 50002);
      watch.join("239.255.102.18");
      // Signalled after the join, and A starts only after this, so no part of its burst can pass
      // before the watcher listens.
      listening.set_value();
      // Stops counting at three, the length of the burst from set_up(), so the equality below
      // means that at least three datagrams came.
      for (int i = 0; i < 3 && !watch.receive(10s).empty(); ++i) ++heard;
    });
    listening.get_future().wait();
    a.with_engine([&](discovery_engine_t& e) {
      set_up(e, 101, "alpha", row.key, row.network);
      e.set_hidden(row.hidden);
      e.start();
    });
    watcher.join();
    EXPECT_EQ(heard.load(), 3) << "A's burst did not reach B";
    // B handled the same datagrams; one round trip through its scheduler more.
    std::this_thread::sleep_for(300ms);
    // Looks at the engine's list and then at what the owner was told, as a host could be wrongly
    // reported without being kept, or kept without being reported.
    b.with_engine([](discovery_engine_t& e) { EXPECT_EQ(e.hosts().count(), 0u); });
    EXPECT_FALSE(lists(b.seen(), 101));
  }
}

TEST_F(discovery_engine_test, an_answer_goes_to_the_group_never_to_the_asking_source) {
  lan_node_t a(pair, true);
  ASSERT_TRUE(a.ok());
  a.with_engine([](discovery_engine_t& e) {
    set_up(e, 101, "alpha");
    e.start();
  });
  ASSERT_TRUE(a.wait_for([](const seen_t& s) {
    return !s.states.empty() && s.states.back() == discovery_engine_t::running;
  }));
  // Another machine, and one with A's own client id: both get an answer,
  // only the other machine is listed; without the flag nothing comes back.
  // The question comes from B's unicast address; the answer must reach the
  // group's port it names, and nothing the unicast address alone.
  struct row_t {
    std::uint32_t client_id;
    bool ask;
    bool answered;
    bool listed;
  } rows[] = {{555, true, true, true}, {101, true, true, false}, {556, false, false, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.client_id);
    pair.in(false, [&] {
      raw_socket_t asker(address_b, 40000, true);
      // Both sockets use port 40000 but differ in address, which tells the two paths apart: the
      // group socket gets what is sent to the group, the asker what is sent to its own address.
      // A's burst goes to 50001 and 50002, so what arrives on 40000 is an answer.
      raw_socket_t group("239.255.102.18", 40000, true);
      ASSERT_TRUE(asker.bound() && group.bound());
      ASSERT_TRUE(group.join("239.255.102.18"));
      discovery_announce_t question = make_announce(row.client_id, "asker", "net-1", 40000);
      question.set_response_needed(row.ask);
      asker.send(question, address_a, 50001);
      const std::string answer = group.receive(row.answered ? 10s : 1s);
      // The group socket was read first. For an unanswered question that already took a full
      // second of silence, so 10 ms more is enough here. An answer may have come at once, so the
      // asker then gets 300 ms for a stray copy.
      EXPECT_TRUE(asker.receive(row.answered ? 300ms : 10ms).empty())
          << "an answer went to the asking source";
      if (!row.answered) {
        EXPECT_TRUE(answer.empty());
        return;
      }
      discovery_announce_t opened;
      ASSERT_TRUE(raw_socket_t::open(answer, opened));
      EXPECT_EQ(opened.host.client_id(), 101u);
      EXPECT_FALSE(opened.is_response_needed());
      EXPECT_EQ(opened.port, 50001);
    });
    if (row.listed) {
      EXPECT_TRUE(a.wait_for([&](const seen_t& s) { return lists(s, row.client_id); }));
    }
  }
  a.with_engine([](discovery_engine_t& e) {
    // Hosts 555 and 556 remain. The question sent under A's own id 101 was answered but added no
    // entry.
    EXPECT_EQ(e.hosts().count(), 2u);
    for (const discovery_host_t& host : e.hosts().hosts()) EXPECT_NE(host.client_id(), 101u);
  });
}

std::int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(discovery_engine_test, a_datagram_sent_again_brings_no_host_back) {
  // A's clock is the system's, moved on by the test.
  auto ahead_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  discovery_timing_t timing;
  // The offset is shared because the engine keeps this function beyond the present scope, and
  // atomic because the test thread moves it while the scheduler thread reads the clock.
  timing.wall_clock_ms = [ahead_ms] { return system_ms() + ahead_ms->load(); };
  lan_node_t a(pair, true, timing);
  ASSERT_TRUE(a.ok());
  const auto running = [](const seen_t& s) {
    return !s.states.empty() && s.states.back() == discovery_engine_t::running;
  };
  a.with_engine([](discovery_engine_t& e) {
    set_up(e, 101, "alpha");
    e.start();
  });
  ASSERT_TRUE(a.wait_for(running));
  // Sends `datagrams` from B, then a fresh announcement of `marker`: once A
  // lists the marker, it has handled what came before.
  const auto send_then_mark = [&](const std::vector<std::string>& datagrams, std::uint32_t marker) {
    pair.in(false, [&] {
      raw_socket_t sender(address_b, 0);
      sender.send_datagrams(datagrams, address_a, 50001);
      // The marker follows on the same socket over a single link, so it reaches A after the
      // datagrams before it. It is stamped with A's shifted clock, or A would drop it once that
      // clock has moved on. Each call needs a marker id not yet in the record, or the wait would
      // end at once.
      sender.send_datagrams(raw_socket_t::datagrams_of(make_announce(marker, "marker"), "one key",
                                                       system_ms() + ahead_ms->load()),
                            address_a, 50001);
    });
    return a.wait_for([&](const seen_t& s) { return lists(s, marker); });
  };
  const auto restart = [&] {
    // Clears the record before the stop, so that the wait below needs a new `running` and later
    // checks see hosts of the new run alone.
    a.forget_seen();
    a.with_engine([](discovery_engine_t& e) {
      e.stop();
      e.start();
    });
    return a.wait_for(running);
  };

  // Host 555 as the LAN carried it, stamped and unstamped: both listed.
  const std::vector<std::string> stamped =
      raw_socket_t::datagrams_of(make_announce(555, "gone"), "one key", system_ms());
  const std::vector<std::string> unstamped =
      raw_socket_t::datagrams_of(make_announce(556, "gone too"));
  ASSERT_TRUE(send_then_mark(stamped, 900));
  ASSERT_TRUE(send_then_mark(unstamped, 901));
  // Shows that the same bytes are accepted the first time. Their absence after the restart is then
  // due to the repetition and not to a datagram A could not open.
  EXPECT_TRUE(lists(a.seen(), 555) && lists(a.seen(), 556));

  // The hosts go, A's engine runs anew with an empty list: the same
  // datagrams sent again bring neither back.
  ASSERT_TRUE(restart());
  ASSERT_TRUE(send_then_mark(stamped, 902));
  ASSERT_TRUE(send_then_mark(unstamped, 903));
  EXPECT_FALSE(lists(a.seen(), 555));
  EXPECT_FALSE(lists(a.seen(), 556));

  // A datagram A never heard, sent once its stamp is past the window.
  const std::vector<std::string> captured =
      raw_socket_t::datagrams_of(make_announce(557, "long gone"), "one key", system_ms());
  *ahead_ms = std::int64_t{timing.replay_window_ms} + 60000;
  ASSERT_TRUE(restart());
  ASSERT_TRUE(send_then_mark(captured, 904));
  // The stamp is now 300000 + 60000 = 360000 ms behind A's clock, 60000 past the window. A has
  // never opened this message, so its age alone has to keep it out.
  EXPECT_FALSE(lists(a.seen(), 557));
  a.with_engine([](discovery_engine_t& e) { EXPECT_EQ(e.hosts().count(), 1u); });
}

TEST_F(discovery_engine_test, buffered_changes_are_reported_once_per_interval_with_the_latest) {
  discovery_timing_t timing;
  timing.first_report_ms = 1500;
  lan_node_t a(pair, true, timing);
  ASSERT_TRUE(a.ok());
  a.with_engine([](discovery_engine_t& e) {
    set_up(e, 101, "alpha");
    // Comes after set_up(), which sets the interval to 0 and so has changes reported at once.
    e.set_buffer_interval(1500);
    e.start();
  });
  ASSERT_TRUE(a.wait_for([](const seen_t& s) {
    return !s.states.empty() && s.states.back() == discovery_engine_t::running;
  }));
  pair.in(false, [&] {
    raw_socket_t sender(address_b, 0);
    for (const char* name : {"v1", "v2", "v3"})
      sender.send(make_announce(777, name), address_a, 50001);
  });
  // Waits for the name and not just the id, because a report may fall between the three sends and
  // carry v1 or v2 first.
  ASSERT_TRUE(a.wait_for([](const seen_t& s) {
    return lists(s, 777) && s.hosts.at(777).comp_name == base::string_t("v3");
  }));
  // Two more intervals: nothing new means no further (empty) reports.
  std::this_thread::sleep_for(3200ms);
  const seen_t seen = a.seen();
  ASSERT_FALSE(seen.lists.empty());
  // The three changes fall into one interval, unless a report came between them.
  EXPECT_LE(seen.lists.size(), 2u);
  for (const discovery_host_list_t& list : seen.lists) EXPECT_EQ(list.count(), 1u);
  EXPECT_STREQ(seen.lists.back().get(0).comp_name.c_str(), "v3");
  EXPECT_TRUE(seen.hosts.size() == 1 && seen.lists.back().get(0).client_id() == 777u);
}

TEST_F(discovery_engine_test, a_flood_is_cut_at_the_rate_limit_of_its_window) {
  discovery_timing_t timing;
  timing.rate_limit = 20;
  timing.rate_window_ms = 600000;  // one window for the whole test
  lan_node_t a(pair, true, timing);
  ASSERT_TRUE(a.ok());
  a.with_engine([](discovery_engine_t& e) {
    set_up(e, 101, "alpha");
    e.set_repeat_limit(1);
    e.start();
  });
  ASSERT_TRUE(a.wait_for([](const seen_t& s) {
    return !s.states.empty() && s.states.back() == discovery_engine_t::running;
  }));
  // The engine's own announcements do not come back to it, so all twenty are
  // the flood's.
  pair.in(false, [&] {
    raw_socket_t sender(address_b, 0);
    // Sixty different ids, 1000 to 1059, against a limit of 20: each accepted message adds one
    // host to the record, so its size counts the messages that were opened.
    for (std::uint32_t id = 1000; id < 1060; ++id)
      sender.send(make_announce(id, "flood"), address_a, 50001);
  });
  ASSERT_TRUE(a.wait_for([](const seen_t& s) { return s.hosts.size() >= 20; }));
  // The wait above ends as soon as twenty hosts are seen. This pause gives a twenty-first time to
  // show up before the exact count is checked.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(a.seen().hosts.size(), 20u);
  // Stop and start: the window counts from 0 again.
  a.forget_seen();
  a.with_engine([](discovery_engine_t& e) {
    e.stop();
    e.start();
  });
  ASSERT_TRUE(a.wait_for([](const seen_t& s) {
    return !s.states.empty() && s.states.back() == discovery_engine_t::running;
  }));
  pair.in(false, [&] {
    raw_socket_t sender(address_b, 0);
    sender.send(make_announce(2000, "after"), address_a, 50001);
  });
  // The 600000 ms window is far from over, so host 2000 can only be listed if the new run began
  // with a fresh count.
  EXPECT_TRUE(a.wait_for([](const seen_t& s) { return lists(s, 2000); }));
}

TEST_F(discovery_engine_test, a_taken_port_moves_the_bind_along_the_range) {
  lan_node_t b(pair, false);
  ASSERT_TRUE(b.ok());
  b.with_engine([](discovery_engine_t& e) {
    set_up(e, 102, "beta");
    e.start();
  });
  std::unique_ptr<raw_socket_t> squatter;
  // The socket holds the port in A's namespace although the thread that made it has ended, until
  // reset() closes it. It is bound without address reuse.
  pair.in(true, [&] { squatter = std::make_unique<raw_socket_t>("0.0.0.0", 50001); });
  ASSERT_TRUE(squatter->bound());

  discovery_timing_t timing;
  timing.retry_ms = 100;
  // After five tries the engine changes to the slow interval. At its default of 60000 ms a retry
  // could come later than the 20 s that wait_for() allows.
  timing.slow_retry_ms = 100;  // however long the port stays taken
  lan_node_t a(pair, true, timing);
  ASSERT_TRUE(a.ok());
  // A range of one port: nothing binds, the engine stays starting and retries.
  a.with_engine([](discovery_engine_t& e) {
    set_up(e, 101, "alpha");
    e.set_port_range(1);
    e.start();
  });
  // Long enough for several tries at 100 ms, so the state below is that of an engine that has
  // failed and carried on, not of one that has yet to try.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(a.state(), discovery_engine_t::starting);
  squatter.reset();
  ASSERT_TRUE(a.wait_for([](const seen_t& s) {
    return !s.states.empty() && s.states.back() == discovery_engine_t::running;
  }));
  EXPECT_EQ(a.bound_port(), 50001);

  // Taken again, with a range of two: the second port, and the two still
  // find each other.
  a.with_engine([](discovery_engine_t& e) { e.stop(); });
  a.forget_seen();
  b.forget_seen();
  pair.in(true, [&] { squatter = std::make_unique<raw_socket_t>("0.0.0.0", 50001); });
  ASSERT_TRUE(squatter->bound());
  a.with_engine([](discovery_engine_t& e) {
    e.set_port_range(2);
    e.start();
  });
  // B's own burst is long over, so A learns of B from an answer, sent to the port 50002 that A's
  // announcement names.
  ASSERT_TRUE(a.wait_for([](const seen_t& s) { return lists(s, 102); }));
  EXPECT_EQ(a.bound_port(), 50002);
  // B heard A's new burst on its own port and answered it (it still lists A).
  b.with_engine([](discovery_engine_t& e) {
    // A moved from port 50001 to 50002 but kept its client id, so B still has one entry for it and
    // not two.
    ASSERT_EQ(e.hosts().count(), 1u);
    EXPECT_EQ(e.hosts().get(0).client_id(), 101u);
  });
}

TEST_F(discovery_engine_test, stop_and_start_empty_the_list) {
  lan_node_t a(pair, true);
  lan_node_t b(pair, false);
  ASSERT_TRUE(a.ok() && b.ok());
  a.with_engine([](discovery_engine_t& e) {
    set_up(e, 101, "alpha");
    e.start();
  });
  b.with_engine([](discovery_engine_t& e) {
    set_up(e, 102, "beta");
    e.start();
  });
  ASSERT_TRUE(b.wait_for([](const seen_t& s) { return lists(s, 101); }));
  b.with_engine([](discovery_engine_t& e) {
    e.stop();
    // stop() waits for the worker, so the state, list and port can be read right after it in the
    // same closure. The owner's record gets the `stopped` message only once this closure has
    // returned, hence the separate wait below.
    EXPECT_EQ(e.state(), discovery_engine_t::stopped);
    EXPECT_EQ(e.hosts().count(), 0u);
    EXPECT_EQ(e.bound_port(), 0u);
  });
  EXPECT_TRUE(
      b.wait_for([](const seen_t& s) { return s.states.back() == discovery_engine_t::stopped; }));
  // A goes quiet; B's new run lists only what it hears from now on: A
  // answers B's new burst.
  a.with_engine([](discovery_engine_t& e) { e.set_own_host(make_host(101, "alpha-2")); });
  b.with_engine([](discovery_engine_t& e) { e.start(); });
  // The record was not cleared and still holds 101 under its old name, so lists() would succeed at
  // once. The new name proves that the entry comes from the second run.
  ASSERT_TRUE(b.wait_for([](const seen_t& s) {
    return s.hosts.count(101) && s.hosts.at(101).comp_name == base::string_t("alpha-2");
  }));
  b.with_engine([](discovery_engine_t& e) { EXPECT_EQ(e.hosts().count(), 1u); });
}

}  // namespace
}  // namespace app
