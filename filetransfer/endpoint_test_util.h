#pragma once
// Listeners and clients that record what an endpoint answered, and a
// source that holds block requests back until the test lets them through,
// for the endpoint and receive job tests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filetransfer/file_transfer.h"

namespace app::test {

using namespace std::chrono_literals;

// One lock and condition for a recorder; waits are bounded.
class recorder_base_t {
 public:
  template <typename predicate_t>
  bool wait_for(predicate_t done, std::chrono::milliseconds bound = 20s) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, bound, done);
  }

 protected:
  template <typename change_t>
  void record(change_t change) {
    std::lock_guard<std::mutex> hold(mutex_);
    change();
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

class pane_t : public file_list_listener_t, public recorder_base_t {
 public:
  void on_list(std::int32_t result, const entry_list_t& entries) override {
    record([&] {
      list_result = result;
      listed.clear();
      if (entries) {
        for (const file_info_t& entry : *entries) listed.emplace_back(entry.name.c_str());
      }
      ++lists;
    });
  }
  void on_dir_changed(std::int32_t result, const base::string_t& path) override {
    record([&] {
      changed_result = result;
      changed_path = path.c_str();
    });
  }
  void on_current_dir(const base::string_t& path) override {
    record([&] { current = path.c_str(); });
  }
  void on_dir_created(std::int32_t result) override {
    record([&] { created = result; });
  }
  void on_renamed(std::int32_t result) override {
    record([&] { renamed = result; });
  }

  std::int32_t list_result = -1;
  std::vector<std::string> listed;
  int lists = 0;
  std::int32_t changed_result = -1;
  std::string changed_path;
  std::string current;
  std::int32_t created = -1;
  std::int32_t renamed = -1;
};

class client_t : public file_transfer_client_t, public recorder_base_t {
 public:
  struct block_t {
    std::int32_t result;
    std::uint32_t id;
    std::uint64_t offset;
    std::uint32_t flags;
    std::string data;
  };
  void on_prepared(std::int32_t result, const entry_list_t& entries) override {
    record([&] {
      prepared_result = result;
      prepared.clear();
      if (entries) {
        for (const file_info_t& entry : *entries) prepared.push_back(entry);
      }
      ++preparations;
    });
  }
  void on_block(std::int32_t result, std::uint32_t file_id, std::uint64_t offset,
                std::uint32_t flags, const base::auto_blob_t& data) override {
    record([&] {
      blocks.push_back({result, file_id, offset, flags,
                        std::string(reinterpret_cast<const char*>(data.data()), data.size())});
    });
  }
  void on_deleted(std::int32_t result, std::uint32_t file_id) override {
    record([&] { deleted.emplace_back(result, file_id); });
  }
  // The prepared list of the next preparation.
  std::vector<file_info_t> prepare_on(file_transfer_t& endpoint, const name_list_t& names) {
    int before = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      before = preparations;
    }
    endpoint.prepare(this, names);
    EXPECT_TRUE(wait_for([&] { return preparations > before; }));
    std::lock_guard<std::mutex> hold(mutex_);
    return prepared;
  }

  std::int32_t prepared_result = -1;
  std::vector<file_info_t> prepared;
  int preparations = 0;
  std::vector<block_t> blocks;
  std::vector<std::pair<std::int32_t, std::uint32_t>> deleted;
};

// Every notice of an endpoint's operations, with a copy of the record.
class ops_t : public file_op_listener_t, public recorder_base_t {
 public:
  struct notice_t {
    std::uint32_t event;
    file_op_ref_t record;
  };
  void on_file_op_event(std::uint32_t event, const file_op_ref_t& record) override {
    record_notice(event, record);
  }
  // The last record of the job once it ended (finished, failed or cancelled).
  file_op_ref_t wait_end(std::int32_t job_id, std::chrono::milliseconds bound = 60s) {
    file_op_ref_t found;
    wait_for(
        [&] {
          for (const notice_t& notice : notices) {
            if (notice.record->id() == job_id &&
                (notice.event == 2 || notice.event == 4 || notice.event == 7 ||
                 notice.record->state() == 6)) {
              found = notice.record;
            }
          }
          return static_cast<bool>(found);
        },
        bound);
    return found;
  }
  // The record of the job's first notice with the event.
  file_op_ref_t wait_event(std::int32_t job_id, std::uint32_t event, std::size_t nth = 1,
                           std::chrono::milliseconds bound = 20s) {
    file_op_ref_t found;
    wait_for(
        [&] {
          std::size_t seen = 0;
          for (const notice_t& notice : notices) {
            if (notice.record->id() == job_id && notice.event == event && ++seen == nth) {
              found = notice.record;
              return true;
            }
          }
          return false;
        },
        bound);
    return found;
  }
  std::size_t count(std::int32_t job_id, std::uint32_t event) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t seen = 0;
    for (const notice_t& notice : notices) {
      if (notice.record->id() == job_id && notice.event == event) ++seen;
    }
    return seen;
  }

  std::vector<notice_t> notices;

 private:
  void record_notice(std::uint32_t event, const file_op_ref_t& op) {
    record([&] { notices.push_back({event, op}); });
  }
};

// A source in front of another endpoint: block requests wait in a queue
// until `pump` lets them through, so a job can fill its window; records how
// many requests of a file were in flight and how many files were open.
class held_source_t : public file_transfer_t, private file_transfer_client_t {
 public:
  explicit held_source_t(file_transfer_t& inner) : inner_(inner) {}

  // Lets queued requests through until `done` or the bound passes; false
  // when the bound passed.
  template <typename predicate_t>
  bool pump(predicate_t done, std::chrono::milliseconds bound = 60s,
            std::size_t stop_after_blocks = SIZE_MAX) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::deque<request_t> batch;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        batch.swap(queue_);
      }
      if (batch.empty()) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      for (const request_t& request : batch) {
        if (answered >= stop_after_blocks) {
          std::lock_guard<std::mutex> hold(mutex_);
          queue_.push_back(request);
          continue;
        }
        inner_.read_block(request.id, request.length, request.flags, this);
      }
      if (answered >= stop_after_blocks) return true;
    }
    return true;
  }

  void add_listener(file_op_listener_t* listener) override { inner_.add_listener(listener); }
  void remove_listener(file_op_listener_t* listener) override { inner_.remove_listener(listener); }
  std::vector<file_op_ref_t> snapshot() override { return inner_.snapshot(); }
  bool decide_receive(std::uint32_t job, std::uint32_t file, std::uint32_t decision,
                      bool for_all) override {
    return inner_.decide_receive(job, file, decision, for_all);
  }
  bool decide_delete(std::uint32_t job, std::uint32_t decision, bool for_all) override {
    return inner_.decide_delete(job, decision, for_all);
  }
  bool cancel_job(std::uint32_t job) override { return inner_.cancel_job(job); }
  void stop() override { inner_.stop(); }
  void cancel_requests(file_list_listener_t* listener) override {
    inner_.cancel_requests(listener);
  }
  void cancel_client_requests(file_transfer_client_t* client) override {
    inner_.cancel_client_requests(client);
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(queue_, [&](const request_t& request) { return request.client == client; });
  }
  void report_current_dir(file_list_listener_t* listener) override {
    inner_.report_current_dir(listener);
  }
  void change_dir(file_list_listener_t* listener, const base::string_t& path) override {
    inner_.change_dir(listener, path);
  }
  void go_to(file_list_listener_t* listener, std::uint32_t place) override {
    inner_.go_to(listener, place);
  }
  void list(file_list_listener_t* listener, const base::string_t& filter) override {
    inner_.list(listener, filter);
  }
  void create_dir(file_list_listener_t* listener, const base::string_t& name) override {
    inner_.create_dir(listener, name);
  }
  void rename(file_list_listener_t* listener, const base::string_t& old_name,
              const base::string_t& new_name) override {
    inner_.rename(listener, old_name, new_name);
  }
  void prepare(file_transfer_client_t* client, const name_list_t& selection) override {
    inner_.prepare(client, selection);
  }
  void watch(dir_content_listener_t* listener) override { inner_.watch(listener); }
  void unwatch() override { inner_.unwatch(); }
  void receive(file_transfer_t* source, const name_list_t& selection) override {
    inner_.receive(source, selection);
  }
  std::uint32_t receive_into(file_transfer_t* source, const name_list_t& selection,
                             const base::string_t& directory) override {
    return inner_.receive_into(source, selection, directory);
  }
  void delete_files(const name_list_t& selection) override { inner_.delete_files(selection); }
  void read_block(std::uint32_t id, std::uint32_t length, std::uint32_t flags,
                  file_transfer_client_t* client) override {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back({id, length, flags, client});
    clients_[id] = client;
    const int now = ++in_flight_[id];
    max_in_flight = std::max(max_in_flight, now);
  }
  void close_file(std::uint32_t id) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closed.push_back(id);
    }
    inner_.close_file(id);
  }
  std::int32_t delete_file(std::uint32_t id, file_transfer_client_t* client) override {
    return inner_.delete_file(id, client);
  }
  void report_files(std::uint32_t event, const file_progress_list_t& items) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const int change = static_cast<int>(items.size());
    open_files += event == report_started ? change : -change;
    max_open = std::max(max_open, open_files);
    reports.emplace_back(event, items.size());
    inner_.report_files(event, items);
  }
  std::uint32_t endpoint_kind() override { return inner_.endpoint_kind(); }
  void set_selection_dir(const base::string_t& directory, const name_list_t& selection) override {
    inner_.set_selection_dir(directory, selection);
  }

  int max_in_flight = 0;
  int open_files = 0;
  int max_open = 0;
  std::size_t answered = 0;
  std::vector<std::uint32_t> closed;
  std::vector<std::pair<std::uint32_t, std::size_t>> reports;

 private:
  struct request_t {
    std::uint32_t id;
    std::uint32_t length;
    std::uint32_t flags;
    file_transfer_client_t* client;
  };
  void on_prepared(std::int32_t, const entry_list_t&) override {}
  void on_block(std::int32_t result, std::uint32_t id, std::uint64_t offset, std::uint32_t flags,
                const base::auto_blob_t& data) override {
    file_transfer_client_t* client = nullptr;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      --in_flight_[id];
      ++answered;
      client = clients_[id];
    }
    client->on_block(result, id, offset, flags, data);
  }
  void on_deleted(std::int32_t, std::uint32_t) override {}

  file_transfer_t& inner_;
  std::mutex mutex_;
  std::deque<request_t> queue_;
  std::map<std::uint32_t, file_transfer_client_t*> clients_;
  std::map<std::uint32_t, int> in_flight_;
};

}  // namespace app::test
