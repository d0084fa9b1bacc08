// Copying between two local endpoints (a receive job pulling blocks from
// the other pane's endpoint): one 1 GiB file in MB/s and 10,000 small files
// in files per second, each beside a plain read/write copy of the same tree
// in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filetransfer/local_file_transfer.h"
#include "platform/dir_events.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t large_bytes = 1ull << 30;
constexpr int small_files = 10000;
constexpr std::size_t small_bytes = 4096;

void write_bytes(const std::string& path, std::uint64_t size, char byte) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  const std::string chunk(1 << 20, byte);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
    done += n;
  }
  ::close(fd);
}

// The source trees, made once for the run and removed at its end.
class fixture_t {
 public:
  fixture_t() {
    std::string pattern = (fs::temp_directory_path() / "korvane-copy-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    source_ = root_ + "/src";
    ::mkdir(source_.c_str(), 0755);
    write_bytes(source_ + "/large", large_bytes, 'L');
    ::mkdir((source_ + "/small").c_str(), 0755);
    for (int i = 0; i < small_files; ++i) {
      write_bytes(source_ + "/small/f" + std::to_string(i), small_bytes, 's');
    }
    // Written back now, so the first copy measured does not share the disk
    // with the write-back of its own source.
    ::sync();
  }
  ~fixture_t() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const std::string& source() const { return source_; }
  // An empty destination folder for the next copy.
  std::string fresh_destination() const {
    const std::string path = root_ + "/dst";
    std::error_code ignored;
    fs::remove_all(path, ignored);
    ::mkdir(path.c_str(), 0755);
    return path;
  }

 private:
  std::string root_, source_;
};

const fixture_t& fixture() {
  static const fixture_t made;
  return made;
}

class end_waiter_t : public app::file_op_listener_t {
 public:
  void on_file_op_event(std::uint32_t event, const app::file_op_ref_t& record) override {
    if (event != app::local_file_transfer_t::event_receive_finished &&
        event != app::local_file_transfer_t::event_receive_failed) {
      return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    ok_ = record->state() == 4 && record->failed_count == 0;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, std::chrono::minutes(10), [&] { return ended_; });
    const bool ok = ended_ && ok_;
    ended_ = false;
    return ok;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  bool ok_ = false;
};

class pane_t : public app::file_list_listener_t {
 public:
  void on_list(std::int32_t, const app::entry_list_t&) override {}
  void on_dir_changed(std::int32_t, const base::string_t&) override {}
  void on_current_dir(const base::string_t&) override {}
  void on_dir_created(std::int32_t) override {}
  void on_renamed(std::int32_t) override {}
};

void through_endpoints(benchmark::State& state, const char* name, std::uint64_t bytes,
                       std::int64_t files) {
  const fixture_t& trees = fixture();
  app::local_file_transfer_t source(std::make_unique<platform::fake_dir_events_t>());
  app::local_file_transfer_t destination(std::make_unique<platform::fake_dir_events_t>());
  pane_t pane;
  source.change_dir(&pane, trees.source().c_str());
  end_waiter_t waiter;
  destination.add_listener(&waiter);
  app::name_list_t names = app::make_name_list();
  names->push_back(name);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = trees.fresh_destination();
    state.ResumeTiming();
    destination.receive_into(&source, names, target.c_str());
    if (!waiter.wait()) state.SkipWithError("the copy failed");
  }
  destination.remove_listener(&waiter);
  destination.stop();
  source.stop();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.SetItemsProcessed(files * state.iterations());
}

// The yardstick: open, read and write each file in blocks, creating folders.
void plain_copy(const std::string& from, const std::string& to) {
  struct stat status {};
  if (::lstat(from.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    ::mkdir(to.c_str(), 0755);
    for (const auto& entry : fs::directory_iterator(from)) {
      const std::string name = entry.path().filename().string();
      plain_copy(from + "/" + name, to + "/" + name);
    }
    return;
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(app::receive_job_t::block_size);
  while (in >= 0 && out >= 0) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) break;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
}

void plain(benchmark::State& state, const char* name, std::uint64_t bytes, std::int64_t files) {
  const fixture_t& trees = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = trees.fresh_destination();
    state.ResumeTiming();
    plain_copy(trees.source() + "/" + name, target + "/" + name);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.SetItemsProcessed(files * state.iterations());
}

void copy_large_file_endpoints(benchmark::State& state) {
  through_endpoints(state, "large", large_bytes, 1);
}
void copy_large_file_read_write(benchmark::State& state) { plain(state, "large", large_bytes, 1); }
void copy_small_files_endpoints(benchmark::State& state) {
  through_endpoints(state, "small", small_files * small_bytes, small_files);
}
void copy_small_files_read_write(benchmark::State& state) {
  plain(state, "small", small_files * small_bytes, small_files);
}

BENCHMARK(copy_large_file_endpoints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(copy_large_file_read_write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(copy_small_files_endpoints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(copy_small_files_read_write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
