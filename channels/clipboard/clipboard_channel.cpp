#include "channels/clipboard/clipboard_channel.h"

#include "base/crypto/random.h"

namespace app {

clipboard_channel_t::clipboard_channel_t(i_packet_sink_t* out, i_packet_handler_host_t* in,
                                         clipboard_monitor_t& monitor,
                                         platform::i_clipboard_t& general,
                                         platform::i_clipboard_t& private_board,
                                         i_clipboard_files_t* files)
    : out_(out), in_(in), monitor_(monitor), pasteboard_(general, private_board), files_(files) {
  in_->set_handler(text_handler_t(this, &clipboard_channel_t::on_text_packet));
  in_->set_handler(request_handler_t(this, &clipboard_channel_t::on_request_packet));
  in_->set_handler(list_handler_t(this, &clipboard_channel_t::on_list_packet));
  in_->set_handler(data_handler_t(this, &clipboard_channel_t::on_data_packet));
  monitor_.add_listener(this);
  paste_target_->channel = this;
  logger_.info("clipboard channel started");
}

clipboard_channel_t::~clipboard_channel_t() {
  {
    // A paste under way on the board's thread ends before we go.
    std::lock_guard<std::mutex> guard(paste_target_->lock);
    paste_target_->channel = nullptr;
  }
  // Handlers go first, so no packet meets a channel on its way out.
  in_->remove_handler(data_handler_t(this, &clipboard_channel_t::on_data_packet));
  in_->remove_handler(list_handler_t(this, &clipboard_channel_t::on_list_packet));
  in_->remove_handler(request_handler_t(this, &clipboard_channel_t::on_request_packet));
  in_->remove_handler(text_handler_t(this, &clipboard_channel_t::on_text_packet));
  monitor_.remove_listener(this);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (clear_on_close_) pasteboard_.clear();
  sources_.clear();
  offers_.clear();
  logger_.info("clipboard channel stopped");
}

void clipboard_channel_t::set_owner(i_clipboard_owner_t* owner) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  owner_ = owner;
}

void clipboard_channel_t::set_clear_on_close(bool clear) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  clear_on_close_ = clear;
}

bool clipboard_channel_t::offer_waiting(std::uint64_t offer_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const offer_t* offer = find_offer(offer_id);
  return offer != nullptr && !offer->has_list;
}

void clipboard_channel_t::cancel_file_transfer(std::uint64_t offer_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  offer_t* offer = find_offer(offer_id);
  if (offer == nullptr) return;
  if (offer->has_list) offer->offer->stop();
  // Stopped, or never asked for: nothing more of it is fetched.
  offers_.remove_if([&](const offer_t& o) { return o.id == offer_id; });
}

bool clipboard_channel_t::paste(std::uint64_t offer_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  offer_t* offer = find_offer(offer_id);
  if (offer == nullptr) {
    logger_.info("nothing to paste for clipboard offer %016llx",
                 static_cast<unsigned long long>(offer_id));
    return false;
  }
  logger_.info("clipboard offer %016llx pasted", static_cast<unsigned long long>(offer_id));
  offer->offer->paste();
  return true;
}

void clipboard_channel_t::offer_on_board(std::uint64_t id) {
  platform::clipboard_contents_t contents;
  std::weak_ptr<paste_target_t> target = paste_target_;
  contents.file_offer = std::make_shared<const std::function<void()>>([target, id] {
    const std::shared_ptr<paste_target_t> held = target.lock();
    if (!held) return;
    std::lock_guard<std::mutex> guard(held->lock);
    if (held->channel != nullptr) held->channel->paste(id);
  });
  if (!pasteboard_.offer_files(contents)) logger_.info("the board took no file offer");
}

void clipboard_channel_t::on_text(const clipboard_text_t& text) {
  if (!monitor_.allows(clipboard_sync_text)) {
    logger_.info("clipboard text not sent: texts do not cross");
    return;
  }
  out_->send(session_packet_11_b_t(static_cast<std::uint8_t>(text.format), text.size, text.data),
             clipboard_queue, default_channel);
}

void clipboard_channel_t::on_files(const std::vector<std::string>& paths) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!monitor_.allows(clipboard_sync_text | clipboard_sync_files) || files_ == nullptr) {
    logger_.info("clipboard files not offered: files do not cross");
    return;
  }
  const std::uint64_t id = base::random_u64();
  std::unique_ptr<i_clipboard_file_source_t> source = files_->make_source(*out_, id, paths);
  if (!source) return;
  if (source_t* same = find_source(id)) {
    same->source = std::move(source);
  } else {
    if (sources_.size() >= max_sources) sources_.pop_front();
    sources_.push_back({id, std::move(source)});
  }
  out_->send(session_packet_17_b_t(1, id), clipboard_queue, default_channel);
}

void clipboard_channel_t::on_text_packet(
    const base::auto_acquire_t<session_packet_11_b_t>& packet) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  logger_.info("clipboard text of %u bytes received", packet->value);
  if (!monitor_.allows(clipboard_sync_text)) {
    logger_.info("clipboard text dropped: texts do not cross");
    return;
  }
  clipboard_text_t text;
  text.format = packet->format;
  text.size = packet->value;
  text.data = packet->data;
  text.compressed = true;
  if (pasteboard_.write(text) && owner_ != nullptr) owner_->on_text_received();
}

void clipboard_channel_t::on_list_packet(
    const base::auto_acquire_t<session_packet_17_b_t>& packet) {
  const std::uint64_t id = packet->transfer_id;
  i_clipboard_file_offer_t* appended = nullptr;
  i_clipboard_owner_t* owner = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    switch (packet->kind) {
      case 1: {
        logger_.info("the peer offers clipboard files (%016llx)",
                     static_cast<unsigned long long>(id));
        if (!monitor_.allows(clipboard_sync_files) || files_ == nullptr) {
          logger_.info("clipboard files refused: files do not cross");
          return;
        }
        if (find_offer(id) != nullptr) {
          logger_.error("clipboard offer %016llx exists already",
                        static_cast<unsigned long long>(id));
          return;
        }
        std::unique_ptr<i_clipboard_file_offer_t> offer = files_->make_offer(*out_, id);
        if (!offer) return;
        if (offers_.size() >= max_offers) offers_.pop_front();
        appended = offer.get();
        offers_.push_back({id, std::move(offer)});
        owner = owner_;
        break;
      }
      case 2:
        if (source_t* source = find_source(id)) source->source->list_requested();
        return;
      case 3:
        if (offer_t* offer = find_offer(id)) {
          offer->offer->set_list(packet->entries);
          offer->has_list = true;
        }
        return;
      default:
        return;
    }
  }
  // Outside the lock: the owner may call back into the channel.
  if (owner != nullptr) owner->on_files_offered(id);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Unless it went in the meantime.
  if (offer_t* offer = find_offer(id); offer != nullptr && offer->offer.get() == appended) {
    appended->activate();
    offer_on_board(id);
  }
}

void clipboard_channel_t::on_request_packet(
    const base::auto_acquire_t<clipboard_file_entry_packet_t>& packet) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  source_t* source = find_source(packet->transfer_id);
  if (source == nullptr) {
    logger_.error("clipboard file request for an unknown offer %016llx",
                  static_cast<unsigned long long>(packet->transfer_id));
    return;
  }
  source->source->request(packet->first_value, packet->second_value, -1);
}

void clipboard_channel_t::on_data_packet(
    const base::auto_acquire_t<clipboard_file_data_packet_t>& packet) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::uint64_t id = packet->transfer_id;
  const std::uint32_t request_id = packet->value;
  switch (packet->kind) {
    case 0: {
      offer_t* offer = find_offer(id);
      if (offer == nullptr) {
        logger_.error("clipboard file data (%u bytes) for an unknown offer %016llx",
                      packet->data.size(), static_cast<unsigned long long>(id));
        return;
      }
      const std::uint32_t percent = offer->offer->data(request_id, packet->number, packet->data);
      offer->percent = percent;
      if (owner_ != nullptr) owner_->on_paste_progress(percent, id);
      return;
    }
    case 1:
      if (offer_t* offer = find_offer(id)) offer->offer->end_request(request_id);
      return;
    case 2:
      if (source_t* source = find_source(id)) source->source->ack(request_id, packet->number);
      return;
    case 3:
      if (source_t* source = find_source(id)) source->source->cancel_request(request_id);
      return;
    default:
      return;
  }
}

clipboard_channel_t::offer_t* clipboard_channel_t::find_offer(std::uint64_t id) {
  for (offer_t& offer : offers_) {
    if (offer.id == id) return &offer;
  }
  return nullptr;
}

clipboard_channel_t::source_t* clipboard_channel_t::find_source(std::uint64_t id) {
  for (source_t& source : sources_) {
    if (source.id == id) return &source;
  }
  return nullptr;
}

}  // namespace app
