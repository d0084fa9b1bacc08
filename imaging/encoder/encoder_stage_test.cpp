#include "imaging/encoder/encoder_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace imaging
