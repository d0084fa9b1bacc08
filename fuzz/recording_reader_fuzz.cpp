// A session recording as the player meets it: any file opens with one of
// the four answers, and an opened one yields records of the viewer's
// direction, each no longer than the file, until it ends or stops on a
// damaged record. Each record then passes the player's sequence windows,
// which answer with one of their three results.

#include <cstdint>

#include "base/memory/blob.h"
#include "channels/recording/recorded_packets.h"
#include "channels/recording/recording_reader.h"
#include "channels/recording/sequence_window.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string path = fuzz::scratch_directory() + "/recording.korvane";
  fuzz::write_file(path, data, size);
  app::recording_reader_t reader;
  const std::int32_t opened = reader.open(base::string_t(path.c_str()));
  FUZZ_CHECK(opened >= 0 && opened <= 3);
  if (opened != app::recording_reader_t::open_ready) return 0;
  FUZZ_CHECK(reader.records_start() <= size);
  app::sequence_window_t image(app::image_stream_kind);
  app::sequence_window_t control(app::control_stream_kind);
  app::sequence_window_t audio(app::audio_stream_kind);
  app::register_image_stream(image.registry(), false);
  app::register_audio_stream(audio.registry());
  app::sequence_window_t* windows[] = {&image, &control, &audio};
  for (int round = 0; round < 2; ++round) {
    FUZZ_CHECK(reader.rewind());
    for (std::size_t i = 0; i <= size; ++i) {
      base::auto_blob_t packet;
      std::uint64_t time_ms = 0;
      const std::int32_t result = reader.next(packet, time_ms);
      if (result != app::recording_reader_t::next_record) {
        FUZZ_CHECK(result > 0 && result <= 4);
        break;
      }
      FUZZ_CHECK(packet.size() <= size);
      std::int32_t admitted = app::sequence_window_t::refused;
      for (app::sequence_window_t* window : windows) {
        admitted = window->admit_packet(packet);
        if (admitted != app::sequence_window_t::refused) break;
      }
      FUZZ_CHECK(admitted >= 0 && admitted <= 2);
    }
  }
  return 0;
}
