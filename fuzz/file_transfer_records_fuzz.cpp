// Records of the file manager that the peer sends: entry lists, operation
// status records and file progress items. A record either fails its reader
// or reads back from its own writing to the same bytes.
//
// Input: one byte choosing the record (0 entry list, 1 status record, 2
// progress item), then the record's big-endian wire form.

#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "filetransfer/entries.h"
#include "filetransfer/file_op.h"
#include "filetransfer/progress_item.h"
#include "fuzz/fuzz_check.h"

namespace {

template <typename write_t>
std::vector<uint8_t> written(write_t&& write) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  write(writer);
  const uint8_t* bytes = buffer.peek(buffer.size());
  return bytes == nullptr ? std::vector<uint8_t>()
                          : std::vector<uint8_t>(bytes, bytes + buffer.size());
}

// Reads a record from the bytes; when that works, its writing must read
// and write back to the same bytes. Twice, since a status record's kind
// swaps on every read.
template <typename record_t, typename read_t, typename write_t>
void round_trip(const uint8_t* data, size_t size, read_t read, write_t write) {
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  record_t first{};
  if (!read(reader, first)) return;
  const std::vector<uint8_t> once = written([&](auto& w) { write(w, first); });
  auto reread = [&](const std::vector<uint8_t>& bytes) {
    base::prot::data_reader_be_t again(bytes.data(), static_cast<uint32_t>(bytes.size()));
    record_t next{};
    FUZZ_CHECK(read(again, next));
    FUZZ_CHECK(again.remaining() == 0);
    return written([&](auto& w) { write(w, next); });
  };
  FUZZ_CHECK(reread(reread(once)) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 3) {
    case 0:
      round_trip<app::entry_list_t>(
          body, length, [](auto& r, app::entry_list_t& l) { return app::read_entry_list(r, l); },
          [](auto& w, const app::entry_list_t& l) { app::write_entry_list(w, l); });
      break;
    case 1:
      round_trip<app::file_op_t>(
          body, length, [](auto& r, app::file_op_t& op) { return op.read(r); },
          [](auto& w, const app::file_op_t& op) { op.write(w); });
      break;
    default:
      round_trip<app::file_progress_item_t>(
          body, length, [](auto& r, app::file_progress_item_t& item) { return item.read(r); },
          [](auto& w, const app::file_progress_item_t& item) { item.write(w); });
      break;
  }
  return 0;
}
