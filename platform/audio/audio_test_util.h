#pragma once
// Fakes of the sound side, and for tests of the PulseAudio backends a
// private PulseAudio daemon with one null sink (the default), started by
// the test itself with PULSE_SERVER pointing at it while the object lives.
// Where pulseaudio is not installed the object says so and the test skips.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/child_process_test_util.h"
#include "platform/environment_test_util.h"

extern char** environ;

namespace platform::test {

class recording_audio_sink_t : public i_audio_capture_sink_t {
 public:
  void on_audio_frame(const std::uint8_t* pcm, std::size_t bytes) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++pushes_;
    bytes_.insert(bytes_.end(), pcm, pcm + bytes);
    changed_.notify_all();
  }
  void on_stream_stopped(const std::string& why) override {
    std::lock_guard<std::mutex> guard(lock_);
    stops_.push_back(why);
    changed_.notify_all();
  }
  // Waits (bounded) until at least `bytes` arrived.
  bool wait_bytes(std::size_t bytes, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return bytes_.size() >= bytes; });
  }
  std::vector<std::uint8_t> bytes() {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
  }
  std::size_t pushes() {
    std::lock_guard<std::mutex> guard(lock_);
    return pushes_;
  }
  std::vector<std::string> stops() {
    std::lock_guard<std::mutex> guard(lock_);
    return stops_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> bytes_;
  std::size_t pushes_ = 0;
  std::vector<std::string> stops_;
};

class scripted_audio_output_t : public i_audio_output_t {
 public:
  std::optional<bool> muted() override {
    if (unreadable) return std::nullopt;
    return state;
  }
  bool set_muted(bool muted) override {
    calls.push_back(muted);
    if (refuse) return false;
    state = muted;
    return true;
  }
  bool state = false;
  bool unreadable = false;
  bool refuse = false;
  std::vector<bool> calls;
};

// Playback whose frames the test pulls: `pull_frames` asks the running
// stream's pull for n frames of 20 ms and returns their samples.
class pulled_audio_playback_t : public i_audio_playback_factory_t {
 public:
  std::unique_ptr<i_audio_playback_t> start(const audio_format_t& format,
                                            audio_pull_t pull) override {
    format_ = format;
    pull_ = std::move(pull);
    struct stream_t : i_audio_playback_t {
      explicit stream_t(pulled_audio_playback_t& o) : owner(o) {}
      ~stream_t() override { owner.pull_ = nullptr; }
      pulled_audio_playback_t& owner;
    };
    return std::make_unique<stream_t>(*this);
  }
  // Frames with nothing to play come back as silence, as a device plays them.
  std::vector<std::int16_t> pull_frames(int frames) {
    std::vector<std::int16_t> out;
    const std::size_t per = format_.frames_per_20ms() * format_.channels;
    for (int i = 0; i < frames && pull_; ++i) {
      std::vector<std::int16_t> frame(per, 0);
      if (!pull_(frame.data(), format_.frames_per_20ms())) {
        std::fill(frame.begin(), frame.end(), std::int16_t{0});
        ++empty_pulls;
      }
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }
  bool running() const { return static_cast<bool>(pull_); }
  int empty_pulls = 0;

 private:
  audio_format_t format_;
  audio_pull_t pull_;
};

class pulse_server_t {
 public:
  pulse_server_t() {
    if (const char* old = std::getenv("PULSE_SERVER")) old_server_ = old;
    const std::string program = find_program("pulseaudio");
    if (program.empty()) {
      problem_ = "pulseaudio is not installed (Debian package pulseaudio)";
      return;
    }
    char pattern[] = "/tmp/korvane-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      problem_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    socket_ = dir_ + "/native";
    {
      std::ofstream script(dir_ + "/default.pa");
      script << "load-module module-null-sink sink_name=korvane_null rate=48000\n"
             << "load-module module-native-protocol-unix socket=" << socket_
             << " auth-anonymous=1\n"
             << "set-default-sink korvane_null\n";
    }
    const std::string script = dir_ + "/default.pa";
    // A test that dies before its destructor leaves no daemon for long: it
    // ends by itself 20 s after its last client has gone.
    const char* argv[] = {program.c_str(),
                          "-n",
                          "-F",
                          script.c_str(),
                          "--daemonize=no",
                          "--exit-idle-time=20",
                          "--use-pid-file=no",
                          "--disable-shm=yes",
                          "--log-target=stderr",
                          nullptr};
    std::vector<std::string> env_strings = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
                                            "XDG_CONFIG_HOME=" + dir_, "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (std::string& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    pid_ = start_child_dying_with_parent(program.c_str(), const_cast<char* const*>(argv),
                                         env.data(), true);
    const int rc = pid_ > 0 ? 0 : -1;
    if (rc != 0) {
      pid_ = -1;
      problem_ = "pulseaudio could not be started";
      return;
    }
    // The socket appears once the daemon accepts clients.
    struct stat st {};
    for (int round = 0; round < 100 && ::stat(socket_.c_str(), &st) != 0; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::stat(socket_.c_str(), &st) != 0) {
      problem_ = "pulseaudio did not open its socket";
      return;
    }
    server_ = "unix:" + socket_;
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
  }

  ~pulse_server_t() {
    if (old_server_) {
      ::setenv("PULSE_SERVER", old_server_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) {
      ::unlink((dir_ + "/default.pa").c_str());
      ::unlink(socket_.c_str());
      // The daemon's own leftovers (cookie, runtime folders) go with the tree.
      const std::string command = "rm -rf '" + dir_ + "'";
      [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
  }
  pulse_server_t(const pulse_server_t&) = delete;
  pulse_server_t& operator=(const pulse_server_t&) = delete;

  bool running() const { return !server_.empty(); }
  const std::string& problem() const { return problem_; }
  const std::string& server() const { return server_; }

  // Runs a PulseAudio utility (pactl, pacat) against this server; its exit
  // status, and what it printed in `output`.
  int run(const std::vector<std::string>& args, std::string* output = nullptr) const {
    std::string command = "PULSE_SERVER='" + server_ + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[256];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string socket_;
  std::string server_;
  std::string problem_;
  std::optional<std::string> old_server_;
};

}  // namespace platform::test
