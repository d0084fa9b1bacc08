// A receive job fed the entry list and block replies a peer could send:
// hostile names, sizes, offsets, flags, results and replies nobody asked
// for. Nothing may land outside the destination, and once the job is
// closed no temporary file stays behind.
//
// Input: a count byte, then per entry a type byte (bit 0 a folder), a
// u16 size in blocks of 97 bytes, a name length and the name; then replies
// of six bytes: which request (or an unknown id), a result, a u16 length,
// an offset shift and the flags.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "filetransfer/null_file_transfer.h"
#include "filetransfer/receive_job.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

struct request_t {
  std::uint32_t id;
  std::uint32_t length;
};

class source_t : public app::null_file_transfer_t {
 public:
  void prepare(app::file_transfer_client_t* asker, const app::name_list_t&) override {
    client = asker;
  }
  void read_block(std::uint32_t id, std::uint32_t length, std::uint32_t,
                  app::file_transfer_client_t* asker) override {
    client = asker;
    if (requests.size() < 4096) requests.push_back({id, length});
  }
  app::file_transfer_client_t* client = nullptr;
  std::deque<request_t> requests;
};

class listener_t : public app::i_receive_job_listener_t {
 public:
  void on_started(app::receive_job_t&) override {}
  void on_finished(app::receive_job_t&) override {}
  void on_progress(app::receive_job_t&) override {}
  void on_failed(app::receive_job_t&, std::int32_t) override {}
  void on_decision_needed(app::receive_job_t&) override { ++decisions; }
  int decisions = 0;
};

// A name the job's temporaries have (".leaf.<16 hex digits>.part") that is
// not the name of an entry itself.
bool holds_temporary(const std::string& folder, const std::set<std::string>& entry_names) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (entry_names.count(name) != 0 || name.size() < 23 || name[0] != '.' ||
        !name.ends_with(".part")) {
      continue;
    }
    const std::string tag = name.substr(name.size() - 21, 16);
    if (name[name.size() - 22] == '.' &&
        tag.find_first_not_of("0123456789abcdef") == std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string destination = fuzz::scratch_directory() + "/dst";
  const std::string outside = fuzz::scratch_directory() + "/outside";
  std::error_code ignored;
  fs::remove_all(destination, ignored);
  fs::remove_all(outside, ignored);
  ::mkdir(destination.c_str(), 0755);
  ::mkdir(outside.c_str(), 0755);
  ::symlink(outside.c_str(), (destination + "/out").c_str());

  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  app::entry_list_t entries = app::make_entry_list();
  std::set<std::string> entry_names;
  const int count = next() % 8;
  for (int i = 0; i < count; ++i) {
    const uint8_t type = next();
    const uint32_t blocks = next() | (next() << 8);
    std::string name;
    const int length = next() % 24;
    for (int j = 0; j < length; ++j) name.push_back(static_cast<char>(next()));
    entry_names.insert(name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1));
    app::file_info_t entry(
        base::string_t(base::string_t::native, name.data(), static_cast<int64_t>(name.size())));
    if ((type & 1) != 0) entry.attributes |= app::file_info_t::attribute_directory;
    entry.size = uint64_t{blocks} * 97;
    entry.set_id(static_cast<uint32_t>(i + 1));
    entries->push_back(entry);
  }

  source_t source;
  listener_t listener;
  auto job = std::make_shared<app::receive_job_t>(&source, &listener, app::make_name_list(),
                                                  destination.c_str(), 1);
  job->start();
  if (source.client != nullptr) source.client->on_prepared(0, entries);
  std::uint64_t offsets[9] = {};
  for (int replies = 0; at + 6 <= size && replies < 2000; ++replies) {
    const uint8_t which = next();
    const uint8_t code = next();
    const int32_t result = code < 0x20 ? code % 16 : 0;
    const uint32_t length = (next() | (next() << 8)) % 0x10100;
    const int8_t shift = static_cast<int8_t>(next());
    const uint32_t flags = next() & 3;
    // A decision, now and then, lets the job get past an existing name.
    if (listener.decisions > 0 && which == 0xff) {
      for (uint32_t id = 1; id <= 8; ++id) job->resolve(id, 1 + (length & 1), (length & 2) != 0);
      continue;
    }
    uint32_t id = 1 + which % 9;
    if (which < 0x80 && !source.requests.empty()) {
      id = source.requests.front().id;
      source.requests.pop_front();
    }
    const std::uint64_t end = offsets[id % 9] + length + shift;
    offsets[id % 9] = end;
    base::auto_blob_t bytes(length);
    if (length != 0) std::memset(bytes.data(), 'b', length);
    job->on_block(result, id, end, flags, bytes);
  }
  job->close();
  FUZZ_CHECK(fs::is_empty(outside));
  FUZZ_CHECK(!holds_temporary(destination, entry_names));
  return 0;
}
