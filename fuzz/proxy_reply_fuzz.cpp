// What an HTTP or SOCKS proxy answers after its head: the input is read as
// a response body (chunked, or by the content length its first line gives)
// and as the replies of a SOCKS 5 exchange (without and with a login), each
// from an in-memory stream on
// a fiber. Only results may come out; the limits bound what is held. (The
// head itself goes through the base parser, fuzzed by http_head.)

#include <algorithm>
#include <cstring>
#include <string>

#include "base/net/http_head.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fuzz/fuzz_check.h"
#include "net/http_reader.h"
#include "net/socks_proxy_stream.h"

namespace {

// Hands out the input, then end of stream; takes every write.
class input_stream_t : public tqnet::stream_t {
 public:
  input_stream_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  result_t write(const void*, uint32_t n, uint32_t& written) override {
    written = n;
    return result_t::from_result_code(result_success);
  }
  result_t read(void* buffer, uint32_t n, uint32_t& got) override {
    got = static_cast<uint32_t>(std::min<size_t>(n, size_ - position_));
    if (got == 0 && n != 0) return result_t::from_result_code(result_closed);
    std::memcpy(buffer, data_ + position_, got);
    position_ += got;
    return result_t::from_result_code(result_success);
  }
  void want_writable() override { post_writable(); }
  void want_readable() override { post_readable(); }
  uint64_t bytes_sent() override { return 0; }
  uint64_t bytes_received() override { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz::max_input) return 0;
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    {
      base::http_response_t response;
      const uint8_t* body = data + 1;
      size_t body_size = size - 1;
      if (data[0] & 1) {
        response.headers.set("transfer-encoding", "chunked");
      } else {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body, '\n', body_size));
        const size_t line = end ? static_cast<size_t>(end - body) : body_size;
        response.headers.set("content-length", fuzz::text_of(body, line));
        body += line;
        body_size -= line;
      }
      input_stream_t stream(body, body_size);
      base::auto_blob_t out;
      if (result_is_success(tqnet::http_read_body(stream, response, out, 4096)))
        FUZZ_CHECK(out.size() <= 4096);
    }
    {
      tqnet::stream_ref_t inner(new input_stream_t(data, size));
      base::auto_acquire_t<tqnet::socks_proxy_stream_t> socks(new tqnet::socks_proxy_stream_t);
      socks->set_base_stream(inner);
      socks->connect("relay.example", 443, "", base::auto_blob_t(),
                     base::deadline_t::starting_now(1000));
    }
    {
      // With credentials: the proxy may choose the user-and-password login.
      tqnet::stream_ref_t inner(new input_stream_t(data, size));
      base::auto_acquire_t<tqnet::socks_proxy_stream_t> socks(new tqnet::socks_proxy_stream_t);
      socks->set_base_stream(inner);
      const result_t result =
          socks->connect("relay.example", 443, "user", base::auto_blob_t("pass", 4),
                         base::deadline_t::starting_now(1000));
      // Success needs at least the method choice and the shortest connect
      // reply (a bound name of length 0 and a port).
      if (result_is_success(result)) FUZZ_CHECK(size >= 2 + 7);
    }
  });
  scheduler.run();
  return 0;
}
