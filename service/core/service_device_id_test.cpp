// The real executable as a per-user service registered at the loopback test
// relay, whose device identity service answers 0x4e: the service's device id
// is requested, kept and validated as the relay and the machine's identity
// say, its pauses shortened a hundredfold by the test seam.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_test_util.h"
#include "base/process/shared_memory.h"
#include "base/system/machine_id.h"
#include "rpc/ipc/names.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_process_t;
using clock_t_ = std::chrono::steady_clock;

constexpr const char machine_id_text[] = "0123456789abcdef0123456789abcdef";

double seconds_between(const clock_t_::time_point& a, const clock_t_::time_point& b) {
  return std::chrono::duration<double>(b - a).count();
}

class service_device_id_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    relay_.emplace(std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    write("etc/machine-id", std::string(machine_id_text) + "\n");
    std::filesystem::create_directories(root_ / "var/log");
    settings_ = relay_->client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
    write("etc/korvane/system.conf", settings_);
  }
  void TearDown() override {
    stop_service();
    quiver::set_ipc_prefix(prefix_);
    for (const char* name : {"qipcstobjs", "qipcstobjmtx"}) {
      base::shared_memory_t::unlink(quiver::ipc_object_name(1, name));
    }
    quiver::set_ipc_prefix(base::string_t());
    relay_.reset();
    ipc_test_t::TearDown();
  }
  void start_service() {
    service_ = std::make_unique<service_process_t>(
        root_.string(), prefix_.c_str(), "--local-service",
        std::vector<std::string>{"KORVANE_DEVICE_ID_TIME_DIVISOR=100"});
    ASSERT_GT(service_->pid(), 0);
    ASSERT_TRUE(service_->log_shows("registered as", 20000)) << service_->log();
  }
  void stop_service() {
    if (!service_) return;
    service_->terminate();
    EXPECT_EQ(service_->wait_exit(10000), 0) << service_->log();
    service_.reset();
  }
  std::vector<::testing::device_id_request_t> requests_of(std::uint8_t kind) const {
    std::vector<::testing::device_id_request_t> out;
    for (const auto& request : relay_->devices().requests())
      if (request.kind == kind) out.push_back(request);
    return out;
  }
  // Waits (bounded) until the relay has `n` requests of `kind`.
  bool wait_for(std::uint8_t kind, std::size_t n, int wait_ms = 30000) const {
    for (int i = 0; i < wait_ms / 10 && requests_of(kind).size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return requests_of(kind).size() >= n;
  }
  std::string system_conf() const {
    std::ifstream in(root_ / "etc/korvane/system.conf");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string stored_hash() const {
    const std::string conf = system_conf();
    const std::size_t at = conf.find("tq.tqnet.did.hash=");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + std::strlen("tq.tqnet.did.hash=");
    return conf.substr(from, conf.find('\n', from) - from);
  }
  bool record_exists() const {
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_))
      if (item.path().filename() == "device-id.cache") return true;
    return false;
  }
  bool wait_stored(const std::string& id) const {
    return service_->log_shows("Device id \"" + id + "\" stored", 20000);
  }

  mutable std::optional<::testing::test_relay_t> relay_;
  std::string settings_;
  std::unique_ptr<service_process_t> service_;
};

TEST_F(service_device_id_test, a_first_start_requests_an_id_and_a_restart_validates_it) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_TRUE(wait_for(0, 1)) << service_->log();
  ASSERT_TRUE(wait_stored("device-1")) << service_->log();
  const ::testing::device_id_request_t first = requests_of(0).front();
  EXPECT_EQ(first.flags, 0u);  // no credential, no custom build
  EXPECT_EQ(first.report.at("os"), "macos");
  EXPECT_EQ(first.report.at("system-id"),
            std::string(base::machine_id_of(machine_id_text).c_str()));
  EXPECT_EQ(first.report.at("installation-id").size(), 32u);
  EXPECT_EQ(first.report.count("commit"), 1u);
  EXPECT_EQ(first.report.count("version"), 1u);
  EXPECT_EQ(first.report.size(), 5u);
  const std::string hash = stored_hash();
  EXPECT_FALSE(hash.empty());
  EXPECT_NE(hash, "0");
  EXPECT_TRUE(record_exists());
  EXPECT_TRUE(requests_of(1).empty());

  stop_service();
  // The first validation is refused: it is tried again, and the id stays.
  relay_->devices().script_failures(1, ::testing::device_id_server_t::refused, 1);
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_TRUE(wait_for(1, 2)) << service_->log();
  const ::testing::device_id_request_t validation = requests_of(1)[1];
  EXPECT_EQ(validation.tag, 1u);
  EXPECT_EQ(validation.credential, (::testing::bytes_t{0xc0, 0xde, 0}));
  EXPECT_TRUE(service_->log_shows("The device id is valid", 20000)) << service_->log();
  EXPECT_EQ(requests_of(0).size(), 1u);
  EXPECT_EQ(stored_hash(), hash);
}

TEST_F(service_device_id_test, a_changed_installation_id_and_a_revoked_id_request_anew) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_TRUE(wait_for(0, 1)) << service_->log();
  ASSERT_TRUE(wait_stored("device-1")) << service_->log();
  const std::string first_installation = requests_of(0).front().report.at("installation-id");
  stop_service();

  // Another installation: the secret store gone, another id in the settings.
  std::filesystem::remove_all(root_ / "var/lib/korvane/keychain");
  std::string conf = system_conf();
  const std::size_t at = conf.find("tq.inst.id=");
  if (at != std::string::npos) conf.erase(at, conf.find('\n', at) - at + 1);
  conf += "tq.inst.id=fedcba9876543210fedcba9876543210\n";
  write("etc/korvane/system.conf", conf);
  relay_->devices().set_interval_ms(100000);  // validated again after 1 s here
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_TRUE(wait_for(0, 2)) << service_->log();
  ASSERT_TRUE(wait_stored("device-2")) << service_->log();
  EXPECT_EQ(requests_of(0)[1].report.at("installation-id"), "fedcba9876543210fedcba9876543210");
  EXPECT_NE(first_installation, "fedcba9876543210fedcba9876543210");
  EXPECT_TRUE(requests_of(1).empty());

  // The relay revokes it: the next validation finds it invalid and a new id follows.
  relay_->devices().revoke("device-2");
  ASSERT_TRUE(wait_for(1, 1)) << service_->log();
  ASSERT_TRUE(wait_for(0, 3)) << service_->log();
  EXPECT_TRUE(wait_stored("device-3")) << service_->log();
  EXPECT_TRUE(service_->log_shows("The device id is invalid", 1000));
  EXPECT_EQ(relay_->devices().issued().size(), 3u);
}

TEST_F(service_device_id_test,
       failures_retry_with_growing_pauses_and_revalidation_waits_the_shorter) {
  // Four refusals, then an id; 10, 50, 250 and 1250 ms between the five tries here.
  relay_->devices().script_failures(0, ::testing::device_id_server_t::refused, 4);
  relay_->devices().set_interval_ms(200000);  // 2 s here, under the 6.25 s cap
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_TRUE(wait_for(0, 5)) << service_->log();
  ASSERT_TRUE(wait_stored("device-1")) << service_->log();
  const auto tries = requests_of(0);
  EXPECT_GE(seconds_between(tries[1].at, tries[2].at), 0.045);
  EXPECT_GE(seconds_between(tries[2].at, tries[3].at), 0.225);
  EXPECT_GE(seconds_between(tries[3].at, tries[4].at), 1.125);

  // Revalidation after the reply's interval, which is the shorter.
  ASSERT_TRUE(wait_for(1, 1)) << service_->log();
  EXPECT_GE(seconds_between(tries[4].at, requests_of(1)[0].at), 1.8);
  // An interval of an hour: the cap (6.25 s here) is the shorter.
  relay_->devices().set_interval_ms(3600000);
  ASSERT_TRUE(wait_for(1, 2)) << service_->log();
  ASSERT_TRUE(wait_for(1, 3, 40000)) << service_->log();
  const auto validations = requests_of(1);
  const double capped = seconds_between(validations[1].at, validations[2].at);
  EXPECT_GE(capped, 6.0);
  EXPECT_LT(capped, 30.0);  // far below the hour (36 s here)

  // A success started the pauses afresh: after a refusal the next try comes
  // after 10 ms, not after the 6.25 s a fifth attempt would wait.
  relay_->devices().script_failures(0, ::testing::device_id_server_t::refused, 1);
  relay_->devices().revoke("device-1");
  ASSERT_TRUE(wait_for(0, 7, 40000)) << service_->log();
  const auto again = requests_of(0);
  EXPECT_LT(seconds_between(again[5].at, again[6].at), 3.0);
  EXPECT_TRUE(wait_stored("device-2")) << service_->log();
}

}  // namespace
}  // namespace app
