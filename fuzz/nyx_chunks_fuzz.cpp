// The combined socket's receive side: chunks (a marker byte, then data) from
// its relay tunnel and its direct connection, in memory. The input is read
// twice. First as it is: records {u8 flags, u8 length, bytes} become chunks
// (flags bit 0: from the direct connection, bit 1: receiving off for this
// one); any marker may come, nothing may crash and no frame is longer than
// the input. Then as payloads: each is framed (var32 prefix), the framed
// bytes are cut into data chunks at the input's own lengths and fed with
// receiving on: exactly those payloads come out, in order.

#include <algorithm>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fuzz/fuzz_check.h"
#include "net/framing/framing_mode.h"
#include "relay/socket/nyx_socket_fakes_test_util.h"

namespace {

using tqnet::test::fake_client_t;
using tqnet::test::fake_source_t;
using tqnet::test::fake_tunnel_t;

// One socket's run loop over a fake tunnel and direct connection.
struct rig_t {
  fake_source_t source;
  base::auto_acquire_t<fake_tunnel_t> tunnel{new fake_tunnel_t(
      static_cast<tqnet::vconn_routing_t*>(nullptr),
      static_cast<tqnet::i_punch_listening_t*>(nullptr), tqnet::tls_context_ref_t())};
  base::auto_acquire_t<fake_client_t> direct{new fake_client_t};
  tqnet::nyx_socket_ref_t socket{new tqnet::nyx_socket_t(&source, tqnet::framing_varint)};
  fiber::fiber_ref_t loop;
  std::deque<fiber::msg_ref_t> mail;

  rig_t() {
    tunnel->start();
    direct->start();
    tunnel->up();
    settle();
    socket->set_receiving(true);
    loop = fiber::spawn(fiber::current_scheduler(), [this] {
      socket->set_routes_for_test(tqnet::vconn_conn_ref_t(tunnel.get()),
                                  tqnet::client_conn_ref_t(direct.get()), true, 11, 22);
      socket->run(true);
    });
    settle();
  }
  ~rig_t() {
    if (loop->state() != fiber::fiber_t::state_finished) loop->join();
    tunnel->join();
    direct->join();
  }
  void settle() {
    for (int i = 0; i < 8; ++i) tqnet::test::one_round(mail);
  }
  void feed(bool from_direct, const uint8_t* bytes, size_t n) {
    if (loop->state() == fiber::fiber_t::state_finished) return;
    tqnet::packet_conn_t* from =
        from_direct ? static_cast<tqnet::packet_conn_t*>(direct.get()) : tunnel.get();
    fiber::post(loop.get(), fiber::msg_ref_t(new tqnet::packet_conn_t::recv_msg_t(
                                from, 11, base::auto_blob_t(bytes, static_cast<uint32_t>(n)))));
    settle();
  }
  // The payloads of the frames the socket delivered so far.
  std::vector<std::string> frames() {
    for (fiber::msg_ref_t msg = fiber::current()->pop_message(true); msg;
         msg = fiber::current()->pop_message(true))
      mail.push_back(msg);
    std::vector<std::string> out;
    for (const fiber::msg_ref_t& msg : mail)
      if (auto* data = fiber::msg_cast<tqnet::packet_endpoint_t::data_msg_t>(msg);
          data && data->endpoint() == socket.get())
        out.emplace_back(reinterpret_cast<const char*>(data->data.data()), data->data.size());
    mail.clear();
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    fiber::scheduler_quit_guard_t quit;
    {
      rig_t rig;
      size_t delivered = 0;
      for (size_t at = 0; at + 2 <= size;) {
        const uint8_t flags = data[at];
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        rig.socket->set_receiving((flags & 2) == 0);
        rig.feed(flags & 1, data + at + 2, n);
        at += 2 + n;
        for (const std::string& frame : rig.frames()) {
          FUZZ_CHECK(frame.size() <= size);
          delivered += frame.size();
        }
      }
      FUZZ_CHECK(delivered <= size);
    }
    {
      rig_t rig;
      std::vector<std::string> payloads;
      base::byte_buffer_t framed;
      base::prot::data_writer_be_t writer(framed);
      for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        payloads.emplace_back(reinterpret_cast<const char*>(data + at + 1), n);
        tqnet::write_frame_prefix(writer, tqnet::framing_varint, static_cast<uint32_t>(n));
        writer.write_raw(data + at + 1, static_cast<uint32_t>(n));
        at += 1 + n;
      }
      const uint8_t* bytes = framed.peek(framed.size());
      std::vector<std::string> got;
      for (size_t at = 0, i = 0; at < framed.size(); ++i) {
        const size_t n = std::min<size_t>(1 + (size ? data[i % size] : 0), framed.size() - at);
        std::vector<uint8_t> chunk(1, 0);  // the data marker
        chunk.insert(chunk.end(), bytes + at, bytes + at + n);
        rig.feed(i % 2 == 1, chunk.data(), chunk.size());
        at += n;
        for (std::string& frame : rig.frames()) got.push_back(std::move(frame));
      }
      FUZZ_CHECK(got == payloads);
    }
  });
  scheduler.run();
  return 0;
}
