#pragma once
// A session's clipboard: the local clipboard's texts and file offers go to
// the peer, the peer's texts to the local boards, and the packets of
// clipboard file transfers to the objects that serve or fetch the files.
// Each direction is gated by the monitor's sync mode.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "base/logging/logger.h"
#include "channels/clipboard/clipboard_files.h"
#include "channels/clipboard/clipboard_monitor.h"
#include "channels/clipboard/clipboard_pasteboard.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/transfer_packets.h"

namespace app {

class i_clipboard_owner_t {
 public:
  virtual ~i_clipboard_owner_t() = default;
  virtual void on_text_received() = 0;
  virtual void on_files_offered(std::uint64_t offer_id) = 0;
  virtual void on_paste_progress(std::uint32_t percent, std::uint64_t offer_id) = 0;
};

class clipboard_channel_t final : public i_clipboard_listener_t {
 public:
  static constexpr std::uint8_t clipboard_queue = 5;
  // Bounds what a peer can make us keep: offers of the peer and offers of
  // ours (in both the oldest goes).
  static constexpr std::size_t max_offers = 32;
  static constexpr std::size_t max_sources = 32;

  // None is owned; `files` may be null (no file offers either way). Joins
  // the monitor, which starts polling with its first channel.
  clipboard_channel_t(i_packet_sink_t* out, i_packet_handler_host_t* in,
                      clipboard_monitor_t& monitor, platform::i_clipboard_t& general,
                      platform::i_clipboard_t& private_board, i_clipboard_files_t* files);
  ~clipboard_channel_t() override;
  clipboard_channel_t(const clipboard_channel_t&) = delete;
  clipboard_channel_t& operator=(const clipboard_channel_t&) = delete;

  void set_owner(i_clipboard_owner_t* owner);
  // The controlled side empties both boards when its channel goes.
  void set_clear_on_close(bool clear);
  // An offer of the peer whose file list has not come yet.
  bool offer_waiting(std::uint64_t offer_id);
  void cancel_file_transfer(std::uint64_t offer_id);
  // The user pastes the peer's offer: its list is asked for, or, once it
  // came, the folder the files go to is opened. False for an unknown offer.
  bool paste(std::uint64_t offer_id);

  void on_text(const clipboard_text_t& text) override;
  void on_files(const std::vector<std::string>& paths) override;

  clipboard_pasteboard_t& pasteboard() { return pasteboard_; }

 private:
  struct offer_t {
    std::uint64_t id;
    std::unique_ptr<i_clipboard_file_offer_t> offer;
    bool has_list = false;
    std::uint32_t percent = 0;
  };
  // What the board's paste reaches: the channel while it lives.
  struct paste_target_t {
    std::mutex lock;
    clipboard_channel_t* channel = nullptr;
  };
  struct source_t {
    std::uint64_t id;
    std::unique_ptr<i_clipboard_file_source_t> source;
  };

  using text_handler_t =
      base::prot::member_packet_handler_t<session_packet_11_b_t, clipboard_channel_t>;
  using request_handler_t =
      base::prot::member_packet_handler_t<clipboard_file_entry_packet_t, clipboard_channel_t>;
  using list_handler_t =
      base::prot::member_packet_handler_t<session_packet_17_b_t, clipboard_channel_t>;
  using data_handler_t =
      base::prot::member_packet_handler_t<clipboard_file_data_packet_t, clipboard_channel_t>;

  void on_text_packet(const base::auto_acquire_t<session_packet_11_b_t>& packet);
  void on_request_packet(const base::auto_acquire_t<clipboard_file_entry_packet_t>& packet);
  void on_list_packet(const base::auto_acquire_t<session_packet_17_b_t>& packet);
  void on_data_packet(const base::auto_acquire_t<clipboard_file_data_packet_t>& packet);

  // Puts the peer's offer on the desktop's board, where a program asking
  // for the files pastes them.
  void offer_on_board(std::uint64_t id);

  // Under lock_.
  offer_t* find_offer(std::uint64_t id);
  source_t* find_source(std::uint64_t id);

  base::logger_t logger_{"clipboard_channel"};
  i_packet_sink_t* out_;
  i_packet_handler_host_t* in_;
  clipboard_monitor_t& monitor_;
  clipboard_pasteboard_t pasteboard_;
  i_clipboard_files_t* files_;
  std::recursive_mutex lock_;
  i_clipboard_owner_t* owner_ = nullptr;
  bool clear_on_close_ = false;
  std::list<source_t> sources_;
  std::list<offer_t> offers_;
  const std::shared_ptr<paste_target_t> paste_target_ = std::make_shared<paste_target_t>();
};

}  // namespace app
