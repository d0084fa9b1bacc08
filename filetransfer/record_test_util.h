#pragma once
// The big-endian bytes a record writes, for reading back and cutting short.

#include <cstdint>
#include <utility>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/wire_test_util.h"

namespace app::test {

template <typename write_t>
base::test::bytes_t wire_of(write_t&& write) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  std::forward<write_t>(write)(writer);
  return base::test::bytes_of(buffer);
}

// A reader over the first `size` bytes.
inline base::prot::data_reader_be_t reader_of(const base::test::bytes_t& bytes, std::size_t size) {
  return base::prot::data_reader_be_t(bytes.data(), static_cast<std::uint32_t>(size));
}

}  // namespace app::test
