#include "ui/main/addressbook/places_log.h"

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "ui/main/addressbook/contact_details.h"
#include "ui/main/addressbook/contact_list.h"

namespace ui {

namespace {

std::string place_text(const QPoint& at) {
  return std::to_string(at.x()) + "," + std::to_string(at.y());
}

}  // namespace

places_log_t::places_log_t(QWidget& window, contact_list_t& list, contact_details_t& details)
    : window_(window), list_(list), details_(details) {}

void places_log_t::later() {
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, &guard_, [this] {
    queued_ = false;
    log_now();
  });
}

void places_log_t::log_now() {
  if (!window_.isVisible()) return;
  std::string entries;
  if (const contact_presentation_t* shown = list_.active()) {
    const std::vector<address_book_item_t> items = shown->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::optional<QPoint> at = shown->item_center(i);
      if (!at) continue;
      entries += " " + std::to_string(items[i].client_id()) + "@" + place_text(*at);
    }
  }
  if (entries.empty()) entries = " none";
  if (entries != logged_entries_) {
    logged_entries_ = entries;
    logger_.info("The address book shows%s", entries.c_str());
  }
  std::string shown_details = "none";
  const QPushButton* connect = details_.connect_button(0);
  if (details_.item() && connect->isVisible() && connect->isEnabled()) {
    shown_details = std::to_string(details_.item()->client_id()) + ", connect at " +
                    place_text(connect->mapTo(&window_, connect->rect().center()));
  }
  if (shown_details != logged_details_) {
    logged_details_ = shown_details;
    logger_.info("The address book details show %s", shown_details.c_str());
  }
}

}  // namespace ui
