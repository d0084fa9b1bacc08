// Frame cutting of a byte stream that arrives in arbitrary pieces: the same
// frames come out whatever the split, no frame is longer than the limit or
// than the input, and a bad prefix stops the cutter in both runs alike.
//
// Input: one byte for the mode, one for the piece size, then the stream.
// Round trip: the same bytes read as a list of payloads (each behind a
// length byte) are framed with the writer's prefixes and cut back to that
// list, in one piece or many.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "net/framing/frame_cutter.h"

namespace {

struct run_t {
  std::vector<std::string> frames;
  tqnet::frame_cutter_t::status_t status = tqnet::frame_cutter_t::status_stopped;
};

run_t cut(uint8_t mode, const uint8_t* data, size_t size, size_t piece) {
  tqnet::frame_cutter_t cutter;
  cutter.set_limit(4096);
  run_t run;
  size_t position = 0;
  size_t visible = 0;
  while (true) {
    visible = std::min(size, visible + piece);
    auto read = [&](void* into, uint32_t n) -> uint32_t {
      const size_t got = std::min<size_t>(n, visible - position);
      if (got) std::memcpy(into, data + position, got);
      position += got;
      return static_cast<uint32_t>(got);
    };
    run.status = cutter.cut(
        read, [mode] { return mode; },
        [&](base::auto_blob_t&& payload) {
          FUZZ_CHECK(payload.size() <= 4096);
          run.frames.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
        });
    if (visible == size || cutter.broken()) break;
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  const uint8_t modes[] = {tqnet::framing_u8, tqnet::framing_u16, tqnet::framing_u32,
                           tqnet::framing_varint};
  const uint8_t mode = modes[data[0] % 4];
  const size_t piece = 1 + data[1] % 17;
  const run_t whole = cut(mode, data + 2, size - 2, size);
  const run_t pieces = cut(mode, data + 2, size - 2, piece);
  FUZZ_CHECK(whole.frames == pieces.frames);
  FUZZ_CHECK(whole.status == pieces.status);
  size_t total = 0;
  for (const std::string& frame : whole.frames) total += frame.size();
  FUZZ_CHECK(total <= size);

  // Write, then cut: the payloads come back as written.
  std::vector<std::string> written;
  base::byte_buffer_t framed;
  {
    base::prot::data_writer_be_t writer(framed);
    for (size_t at = 2; at < size;) {
      const size_t length = std::min<size_t>(data[at], size - at - 1);
      std::string payload(reinterpret_cast<const char*>(data + at + 1), length);
      at += 1 + length;
      // A u8 prefix holds 255 at most; the cutter's limit is 4096.
      if (mode == tqnet::framing_u8 && payload.size() > 255) continue;
      tqnet::write_frame_prefix(writer, mode, static_cast<uint32_t>(payload.size()));
      writer.write_raw(payload.data(), static_cast<uint32_t>(payload.size()));
      written.push_back(payload);
    }
  }
  const uint8_t* bytes = framed.peek(framed.size());
  const run_t back = cut(mode, bytes, framed.size(), piece);
  FUZZ_CHECK(back.frames == written);
  return 0;
}
