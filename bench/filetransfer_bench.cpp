// Listing a folder of 100,000 files through the file server worker and
// walking a deep tree, in entries per second, each beside a plain
// readdir + stat loop over the same folder in the same run.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "filetransfer/file_server.h"
#include "platform/dir_events.h"

namespace {

// Builds a wide folder and a deep tree once, then times each in two ways: by a request to
// file_server_t, whose answer wakes the waiting benchmark, and by a plain readdir and stat loop on
// the calling thread. Both ways add up the entries found, so the rates can be set side by side.
constexpr int wide_files = 100000;
constexpr int deep_levels = 200;
constexpr int files_per_level = 20;

// The fixture folders, made once for the run and removed at its end.
class fixture_t {
 public:
  fixture_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-ft-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    wide_ = root_ + "/wide";
    ::mkdir(wide_.c_str(), 0755);
    for (int i = 0; i < wide_files; ++i) std::ofstream(wide_ + "/file" + std::to_string(i));
    deep_ = root_ + "/deep";
    std::string level = deep_;
    ::mkdir(level.c_str(), 0755);
    // Each level holds 20 files and the next folder, and the innermost folder is empty, so a full
    // walk finds 200 * 21 = 4200 entries below deep_.
    for (int d = 0; d < deep_levels; ++d) {
      for (int i = 0; i < files_per_level; ++i) {
        std::ofstream(level + "/f" + std::to_string(i)) << "x";
      }
      level += "/d";
      ::mkdir(level.c_str(), 0755);
    }
  }
  ~fixture_t() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& wide() const { return wide_; }
  const std::string& deep() const { return deep_; }

 private:
  std::string root_, wide_, deep_;
};

// Built at the first call and shared by all four benchmarks; the destructor removes the folders at
// normal program exit.
const fixture_t& fixture() {
  static const fixture_t made;
  return made;
}

class list_waiter_t : public app::list_answer_t {
 public:
  void on_list(std::int32_t, const app::entry_list_t& entries) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // A null list counts as no entries.
    count_ = entries ? entries->size() : 0;
    done_ = true;
    changed_.notify_all();
  }
  std::size_t wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, std::chrono::minutes(5), [&] { return done_; });
    // Reset for the next request, as one waiter serves all iterations.
    done_ = false;
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
  bool done_ = false;
};

void through_worker(benchmark::State& state, const std::string& folder, bool recursive) {
  app::file_server_t server(std::make_unique<platform::fake_dir_events_t>());
  server.start();
  list_waiter_t waiter;
  std::size_t entries = 0;
  for (auto _ : state) {
    // One request is in flight at a time, so the hand-over to the server and back is part of each
    // measurement.
    server.post(app::file_server_request_ref_t(
        new app::dir_list_request_t(folder.c_str(), "*", &waiter, recursive)));
    entries += waiter.wait();
  }
  // The requests carry a plain pointer to waiter, which is destroyed before server, so the server
  // is stopped while waiter still exists.
  server.stop();
  state.SetItemsProcessed(static_cast<std::int64_t>(entries));
}

// The yardstick: one readdir and one stat per entry, descending folders
// when asked.
std::size_t readdir_stat(const std::string& folder, bool recursive) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* record = ::readdir(dir)) {
    // Copied, because the next readdir on this folder may overwrite the record.
    const std::string name = record->d_name;
    // Following these two would make the recursion revisit this folder or climb out of it.
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;
    // Keeps the compiler from dropping the stat result as unused.
    benchmark::DoNotOptimize(status.st_mtime);
    ++count;
    // The folder itself is already counted; this adds its contents. Each level keeps its DIR open
    // during the descent, so the deep tree needs 201 descriptors at once.
    if (recursive && S_ISDIR(status.st_mode)) count += readdir_stat(path, true);
  }
  ::closedir(dir);
  return count;
}

void plain_loop(benchmark::State& state, const std::string& folder, bool recursive) {
  std::size_t entries = 0;
  for (auto _ : state) entries += readdir_stat(folder, recursive);
  state.SetItemsProcessed(static_cast<std::int64_t>(entries));
}

void list_wide_folder_worker(benchmark::State& state) {
  // The argument is evaluated before the call, so building the folders on first use stays outside
  // the timed loop; the other three do the same.
  through_worker(state, fixture().wide(), false);
}
void list_wide_folder_readdir_stat(benchmark::State& state) {
  plain_loop(state, fixture().wide(), false);
}
void walk_deep_tree_worker(benchmark::State& state) {
  through_worker(state, fixture().deep(), true);
}
void walk_deep_tree_readdir_stat(benchmark::State& state) {
  plain_loop(state, fixture().deep(), true);
}

// Wall time, since the calling thread mostly sleeps while the server works; the plain loops use
// the same clock to stay comparable.
BENCHMARK(list_wide_folder_worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(list_wide_folder_readdir_stat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(walk_deep_tree_worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(walk_deep_tree_readdir_stat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
