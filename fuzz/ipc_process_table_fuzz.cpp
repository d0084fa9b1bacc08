// The IPC process table as another process of the installation may have
// left it: any 24,576 bytes. Lookups, counts, descriptions and the choice of
// an entry for a registration must stay inside the table and agree with
// each other.
//
// Input: the table's bytes (the rest zero), the last 16 bytes also giving
// the role, sub id and pid asked about.

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/ipc/ipc_process_table.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > app::ipc_process_table_t::byte_size + 16) return 0;
  static std::vector<std::uint8_t> bytes(app::ipc_process_table_t::byte_size);
  std::fill(bytes.begin(), bytes.end(), 0);
  std::memcpy(bytes.data(), data, std::min<std::size_t>(size, bytes.size()));
  std::uint32_t ask[4] = {0, 0, 0, 0};
  if (size >= 16) std::memcpy(ask, data + size - 16, 16);

  app::ipc_process_table_t table(bytes.data());
  const std::uint32_t role = ask[0] % 10;
  const std::int32_t index = table.select(role, ask[1]);
  FUZZ_CHECK(index >= -1 && index < 1024);
  if (index >= 0) FUZZ_CHECK(table.at(static_cast<std::uint32_t>(index)).role == role);
  const base::upid_t found = table.find(role, ask[1]);
  FUZZ_CHECK(!found.is_valid() || index >= 0);
  FUZZ_CHECK(table.count(role) <= 1024);

  const app::ipc_process_info_t info = table.describe(base::upid_t(ask[2]));
  FUZZ_CHECK(info.process.pid == ask[2]);
  FUZZ_CHECK(!info.text.empty());

  const char* why = "";
  const std::int32_t chosen = table.choose(
      base::upid_t(ask[2]), role, ask[3], [](std::uint32_t pid) { return (pid & 1) != 0; }, &why);
  FUZZ_CHECK(chosen >= -1 && chosen < 1024);
  if (chosen >= 0) {
    const app::ipc_table_entry_t& entry = table.at(static_cast<std::uint32_t>(chosen));
    // Only a free entry, a dead holder's or this process's own is chosen.
    FUZZ_CHECK(entry.state == 0 || entry.pid == ask[2] || (entry.pid & 1) == 0);
  }
  return 0;
}
