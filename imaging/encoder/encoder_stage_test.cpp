#include "imaging/encoder/encoder_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wait_handler.h"
#include "base/sync/wake_pipe.h"

namespace imaging {
namespace {

struct record_t {
  std::mutex mutex;
  std::vector<std::vector<int>> part_runs;  // per job, runs of each part
  std::vector<int> completed;               // job ids in completion order
  std::vector<std::uint32_t> parts_at_completion;
  std::atomic<int> running_job{-1};
  std::atomic<bool> overlap{false};
};

TEST(EncoderStage, PartsRunOnceAndJobsCompleteInOrder) {
  struct job_t {
    int id;
    std::uint32_t parts;
  };
  record_t record;
  const std::vector<std::uint32_t> parts = {3, 1, 0, 8, 2};
  record.part_runs.resize(parts.size());
  for (std::size_t j = 0; j < parts.size(); ++j) record.part_runs[j].assign(parts[j], 0);
  std::atomic<int> signals{0};
  encoder_stage_t<job_t> stage(
      [&](const job_t& job, std::uint32_t part) {
        const int before = record.running_job.exchange(job.id);
        if (before != -1 && before != job.id) record.overlap = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(record.mutex);
        ++record.part_runs[static_cast<std::size_t>(job.id)][part];
      },
      [&](const job_t& job) {
        std::lock_guard lock(record.mutex);
        std::uint32_t runs = 0;
        for (int r : record.part_runs[static_cast<std::size_t>(job.id)])
          runs += static_cast<std::uint32_t>(r);
        record.parts_at_completion.push_back(runs);
        record.completed.push_back(job.id);
        record.running_job = -1;
      },
      [&] { ++signals; });
  for (std::size_t j = 0; j < parts.size(); ++j)
    stage.enqueue({static_cast<int>(j), parts[j]}, parts[j]);

  std::vector<std::thread> workers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      while (stage.pending_jobs() != 0 && std::chrono::steady_clock::now() < deadline) stage.run();
    });
  }
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(record.completed, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(record.parts_at_completion, parts);
  for (const auto& runs : record.part_runs) {
    for (int r : runs) EXPECT_EQ(r, 1);
  }
  EXPECT_FALSE(record.overlap);  // a job's parts start after the previous completion
  EXPECT_GE(signals.load(), static_cast<int>(parts.size()));
}

// On the application's dispatcher and wake pipe, one signal for the job (as
// its enqueue gives): each part waits until every part has started, which
// only workers taking them at once can reach.
TEST(EncoderStage, TheWorkersTakeAJobsPartsAtOnce) {
  constexpr std::uint32_t parts = 4;
  base::event_dispatcher_t dispatcher(parts);
  dispatcher.start();
  base::wake_pipe_t wake;
  std::atomic<std::uint32_t> started{0};
  std::atomic<std::uint32_t> met{0};
  std::atomic<bool> done{false};
  encoder_stage_t<int> stage(
      [&](const int&, std::uint32_t) {
        ++started;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started.load() < parts && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (started.load() == parts) ++met;
      },
      [&](const int&) { done = true; }, [&] { wake.signal(); });
  base::wait_handler_t handler(
      &dispatcher, &wake, base::wait_handler_t::callable_t([&](std::int32_t*) { stage.run(); }));
  dispatcher.run_on_control_thread(base::ret_method_t<void>([&] { handler.start(); }));
  dispatcher.sync();
  // Each worker moves to a pipe of its own once it has taken the handler,
  // and waits on it from its next wait: the job comes after that.
  const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wake.pipe_count() < parts && std::chrono::steady_clock::now() < ready) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  dispatcher.run_on_control_thread(base::ret_method_t<void>([&] {}));
  dispatcher.sync();
  for (std::uint32_t i = 0; i < parts; ++i) wake.signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stage.enqueue(1, parts);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  dispatcher.run_on_control_thread(base::ret_method_t<void>([&] { handler.stop(); }));
  dispatcher.sync();
  dispatcher.stop();
  EXPECT_TRUE(done);
  EXPECT_EQ(met.load(), parts) << "parts that ran while all were running";
}

}  // namespace
}  // namespace imaging
