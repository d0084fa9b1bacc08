// A folder of 100,000 entries listed into a file-manager panel (the reading
// and the rows the panel builds, sorts and shows) beside the local file
// transfer listing it alone, in entries per second, in the same run.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "filetransfer/local_file_transfer.h"
#include "ui/files/panel_listing_bench_util.h"

namespace {

// Fills a temporary folder with empty files once, then times listing it in two ways: through
// local_file_transfer_t alone, with a listener that hands the entry count to the waiting
// benchmark, and through list_into_panel, whose callback receives a count. Both report entries,
// not listings, so their rates compare directly.
constexpr int folder_entries = 100000;

class folder_t {
 public:
  folder_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-fm-bench-XXXXXX");
    // mkdtemp writes the final name into pattern itself, so root_ is set only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int i = 0; i < folder_entries; ++i) std::ofstream(root_ + "/entry" + std::to_string(i));
  }
  ~folder_t() {
    std::error_code ignored;
    // The overload with an error code doesn't throw for a file it can't remove, which in a
    // destructor would end the program.
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& path() const { return root_; }

 private:
  std::string root_;
};

const folder_t& folder() {
  static const folder_t made;
  return made;
}

class reader_t : public app::file_list_listener_t {
 public:
  void on_list(std::int32_t, const app::entry_list_t& entries) override {
    std::lock_guard<std::mutex> hold(mutex_);
    count_ = entries ? entries->size() : 0;
    done_ = true;
    changed_.notify_all();
  }
  void on_dir_changed(std::int32_t, const base::string_t&) override {}
  void on_current_dir(const base::string_t&) override {}
  void on_dir_created(std::int32_t) override {}
  void on_renamed(std::int32_t) override {}
  std::size_t wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate also catches an answer that came before the wait began.
    changed_.wait_for(hold, std::chrono::minutes(5), [&] { return done_; });
    // Cleared under the lock, so that the next wait needs a new answer.
    done_ = false;
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
  bool done_ = false;
};

void file_transfer_reader_alone(benchmark::State& state) {
  app::local_file_transfer_t side(std::make_unique<platform::fake_dir_events_t>());
  reader_t reader;
  side.change_dir(&reader, folder().path().c_str());
  std::size_t entries = 0;
  for (auto _ : state) {
    side.list(&reader, base::string_t());
    entries += reader.wait();
  }
  // Stopped while reader still exists: it is declared after side and so destroyed before it.
  side.stop();
  state.SetItemsProcessed(static_cast<std::int64_t>(entries));
}

void listed_into_a_panel(benchmark::State& state) {
  app::local_file_transfer_t side(std::make_unique<platform::fake_dir_events_t>());
  app::local_file_transfer_t other(std::make_unique<platform::fake_dir_events_t>());
  std::size_t entries = 0;
  // The loop runs inside list_into_panel, so the iterators are stepped by hand instead of by a
  // range-for.
  auto it = state.begin();
  const auto end = state.end();
  if (it != end) {
    ui::bench::list_into_panel(side, other, folder().path(), folder_entries,
                               [&](std::size_t shown) {
                                 entries += shown;
                                 // Tells the helper whether to list again. With three iterations
                                 // the check above admits the first, and the callback returns
                                 // true, true, false; the last comparison also stops the timer.
                                 return ++it != end;
                               });
  }
  side.stop();
  other.stop();
  state.SetItemsProcessed(static_cast<std::int64_t>(entries));
}

}  // namespace

BENCHMARK(file_transfer_reader_alone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(listed_into_a_panel)->Unit(benchmark::kMillisecond)->UseRealTime();
