// Packets of a session, as the session host relays them, through the
// recording writer: the input is cut into packets (a length byte, a
// direction bit, the bytes), fed to a writer, and what it writes must read
// back as a valid recording whose records all end cleanly.

#include <cstdint>
#include <filesystem>

#include "base/memory/blob.h"
#include "channels/recording/recording_reader.h"
#include "channels/recording/session_recording_writer.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string dir = fuzz::scratch_directory() + "/writer";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directory(dir, ignored);
  std::string path;
  {
    app::session_recording_writer_t writer(
        true, true, {base::string_t(dir.c_str()), "fuzz %i.korvane", {"a", 1}, {"b", 2}}, nullptr,
        nullptr);
    std::size_t at = 0;
    while (at < size) {
      const std::uint8_t head = data[at++];
      const std::size_t length = std::min<std::size_t>(head >> 1, size - at);
      writer.feed(data + at, static_cast<std::uint32_t>(length), head & 1u);
      at += length;
    }
    path = writer.path().c_str();
  }
  if (path.empty()) return 0;
  app::recording_reader_t reader;
  FUZZ_CHECK(reader.open(base::string_t(path.c_str())) == app::recording_reader_t::open_ready);
  for (std::size_t i = 0; i <= size; ++i) {
    base::auto_blob_t packet;
    std::uint64_t time_ms = 0;
    const std::int32_t result = reader.next(packet, time_ms);
    if (result == app::recording_reader_t::next_record) continue;
    FUZZ_CHECK(result == app::recording_reader_t::next_end);
    break;
  }
  return 0;
}
