#pragma once
// Fakes for clipboard tests: a listener that keeps what it hears and file
// transfer objects that note what the channel routes to them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/clipboard/clipboard_files.h"
#include "channels/clipboard/clipboard_monitor.h"

namespace app::test {

class clipboard_listener_t : public i_clipboard_listener_t {
 public:
  void on_text(const clipboard_text_t& text) override {
    std::lock_guard<std::mutex> guard(lock);
    texts.push_back(text);
  }
  void on_files(const std::vector<std::string>& paths) override {
    std::lock_guard<std::mutex> guard(lock);
    files.push_back(paths);
  }
  std::size_t heard() {
    std::lock_guard<std::mutex> guard(lock);
    return texts.size() + files.size();
  }
  std::mutex lock;
  std::vector<clipboard_text_t> texts;
  std::vector<std::vector<std::string>> files;
};

// Every call to any offer or source, as one line of text.
class clipboard_files_t : public i_clipboard_files_t {
 public:
  class offer_t : public i_clipboard_file_offer_t {
   public:
    offer_t(clipboard_files_t& log, std::uint64_t id) : log_(log), id_(id) {}
    ~offer_t() override { log_.note("~offer", id_); }
    void activate() override { log_.note("activate", id_); }
    void set_list(const base::auto_acquire_t<clip_file_list_t>&) override {
      log_.note("list", id_);
    }
    std::uint32_t data(std::uint32_t request_id, std::uint32_t value,
                       const base::byte_buffer_t& bytes) override {
      log_.note("data", id_, request_id, value, bytes.size());
      return log_.percent;
    }
    void end_request(std::uint32_t request_id) override { log_.note("end", id_, request_id); }
    void paste() override { log_.note("paste", id_); }
    void stop() override { log_.note("stop", id_); }

   private:
    clipboard_files_t& log_;
    std::uint64_t id_;
  };
  class source_t : public i_clipboard_file_source_t {
   public:
    source_t(clipboard_files_t& log, std::uint64_t id) : log_(log), id_(id) {}
    ~source_t() override { log_.note("~source", id_); }
    void request(std::uint32_t index, std::uint32_t request_id, std::int32_t flags) override {
      log_.note("request", id_, index, request_id, static_cast<std::uint32_t>(flags));
    }
    void ack(std::uint32_t request_id, std::uint32_t value) override {
      log_.note("ack", id_, request_id, value);
    }
    void cancel_request(std::uint32_t request_id) override {
      log_.note("cancel_request", id_, request_id);
    }
    void list_requested() override { log_.note("list_requested", id_); }

   private:
    clipboard_files_t& log_;
    std::uint64_t id_;
  };

  std::unique_ptr<i_clipboard_file_offer_t> make_offer(i_packet_sink_t&,
                                                       std::uint64_t id) override {
    note("offer", id);
    return std::make_unique<offer_t>(*this, id);
  }
  std::unique_ptr<i_clipboard_file_source_t> make_source(
      i_packet_sink_t&, std::uint64_t id, const std::vector<std::string>& paths) override {
    source_ids.push_back(id);
    note("source", id, static_cast<std::uint32_t>(paths.size()));
    return std::make_unique<source_t>(*this, id);
  }

  void note(const char* what, std::uint64_t id, std::uint32_t a = 0, std::uint32_t b = 0,
            std::uint32_t c = 0) {
    std::string line = std::string(what) + " " + std::to_string(id);
    for (std::uint32_t v : {a, b, c}) {
      if (v != 0) line += " " + std::to_string(v);
    }
    calls.push_back(line);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::uint32_t percent = 50;
  std::vector<std::uint64_t> source_ids;
  std::vector<std::string> calls;
};

}  // namespace app::test
