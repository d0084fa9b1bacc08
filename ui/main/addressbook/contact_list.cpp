#include "ui/main/addressbook/contact_list.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

#include "config/store/config_provider.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

const char* const page_sizes[] = {"10", "25", "50", "100", "250"};
constexpr int fallback_page_size_index = 2;

// Watches the search field for the start of editing and for Return.
class search_watch_t : public QObject {
 public:
  search_watch_t(contact_list_t& list, QObject* parent) : QObject(parent), list_(list) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) list_.search_began();
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_.search_return()) return true;
    }
    return QObject::eventFilter(object, event);
  }

 private:
  contact_list_t& list_;
};

// Delete and Backspace on a presentation ask to delete the chosen entry.
class delete_key_t : public QObject {
 public:
  delete_key_t(contact_list_t& list, QObject* parent) : QObject(parent), list_(list) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        list_.validate_menu();
        if (list_.delete_action()->isEnabled()) list_.delete_selected();
        return true;
      }
    }
    return QObject::eventFilter(object, event);
  }

 private:
  contact_list_t& list_;
};

QToolButton* tool_button(const QString& text, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setObjectName(name);
  return button;
}

}  // namespace

bool passes_search(const address_data_t& item, const QString& search) {
  if (search.isEmpty()) return true;
  const roster_entry_t& e = item.roster_item;
  const QString cid = QString::number(e.cid);
  if (cid.startsWith(search)) return true;
  if (search.size() == 1) return e.name.toLower().startsWith(search.toLower());
  return e.name.contains(search, Qt::CaseInsensitive) ||
         e.alias.contains(search, Qt::CaseInsensitive);
}

contact_list_t::contact_list_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                               platform::main_queue_t& queue, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      settings_(settings),
      timers_(queue),
      status_label_(new QLabel(this)),
      search_field_(new QLineEdit(this)),
      add_button_(new QPushButton(QStringLiteral("+"), this)),
      sidebar_button_(tool_button(QStringLiteral("\u2630"), QStringLiteral("sidebar"), this)),
      child_view_(new QStackedWidget(this)),
      menu_(new QMenu(this)),
      page_label_(new QLabel(this)),
      page_size_(new QComboBox(this)),
      table_(new contacts_table_t(texts, this)),
      tiles_(new contact_tiles_t(texts, settings, this)) {
  setObjectName(QStringLiteral("contact_list"));
  search_field_->setObjectName(QStringLiteral("contact_search"));
  search_field_->setClearButtonEnabled(true);
  status_label_->setObjectName(QStringLiteral("contact_status"));
  page_label_->setObjectName(QStringLiteral("contact_page"));
  add_button_->setObjectName(QStringLiteral("contact_add"));
  sidebar_button_->setCheckable(true);

  // 1. Menu titles and the page sizes.
  add_item_ = menu_->addAction(ui_text(texts, "tq.abook.menu.add_item"));
  delete_item_ = menu_->addAction(ui_text(texts, "tq.abook.menu.remove"));
  connect(add_item_, &QAction::triggered, this, [this] { add_new_contact(); });
  connect(delete_item_, &QAction::triggered, this, [this] { delete_selected(); });
  connect(menu_, &QMenu::aboutToShow, this, [this] { validate_menu(); });
  for (const char* size : page_sizes) page_size_->addItem(QString::fromLatin1(size));
  std::uint32_t stored = 10;
  base::string_t text;
  if (settings_ != nullptr && settings_->get(key_items_per_page, text)) {
    bool ok = false;
    const uint value = QString::fromUtf8(text.c_str()).trimmed().toUInt(&ok);
    stored = ok ? value : 0;
  }
  const int found = page_size_->findText(QString::number(stored));
  page_size_->setCurrentIndex(found >= 0 ? found : fallback_page_size_index);
  items_per_page_ = page_size_->currentText().toUInt();
  connect(page_size_, &QComboBox::activated, this, [this](int index) { page_size_select(index); });

  const char* const mode_names[] = {"mode_big", "mode_small", "mode_list"};
  const char* const mode_glyphs[] = {"\u25a3", "\u25a6", "\u2630"};
  for (int mode = 0; mode < 3; ++mode) {
    mode_buttons_[mode] = tool_button(QString::fromUtf8(mode_glyphs[mode]),
                                      QString::fromLatin1(mode_names[mode]), this);
    mode_buttons_[mode]->setCheckable(true);
    connect(mode_buttons_[mode], &QToolButton::clicked, this,
            [this, mode] { switch_view_mode(mode); });
  }
  const char* const page_names[] = {"page_first", "page_prev", "page_next", "page_last"};
  const char* const page_glyphs[] = {"\u00ab", "\u2039", "\u203a", "\u00bb"};
  for (int which = 0; which < 4; ++which)
    page_buttons_[which] = tool_button(QString::fromUtf8(page_glyphs[which]),
                                       QString::fromLatin1(page_names[which]), this);
  connect(page_buttons_[0], &QToolButton::clicked, this, [this] { page_first(); });
  connect(page_buttons_[1], &QToolButton::clicked, this, [this] { page_prev(); });
  connect(page_buttons_[2], &QToolButton::clicked, this, [this] { page_next(); });
  connect(page_buttons_[3], &QToolButton::clicked, this, [this] { page_last(); });
  connect(add_button_, &QPushButton::clicked, this, [this] { add_new_contact(); });
  connect(search_field_, &QLineEdit::textEdited, this,
          [this](const QString& t) { search_changed(t); });
  search_field_->installEventFilter(new search_watch_t(*this, this));

  auto* top = new QHBoxLayout;
  top->addWidget(sidebar_button_);
  top->addWidget(search_field_, 1);
  for (QToolButton* button : mode_buttons_) top->addWidget(button);
  top->addWidget(add_button_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_label_, 1);
  for (int which = 0; which < 2; ++which) bottom->addWidget(page_buttons_[which]);
  bottom->addWidget(page_label_);
  for (int which = 2; which < 4; ++which) bottom->addWidget(page_buttons_[which]);
  bottom->addWidget(page_size_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(top);
  layout->addWidget(child_view_, 1);
  layout->addLayout(bottom);

  // 3. The presentations, table first.
  child_view_->addWidget(table_);
  child_view_->addWidget(tiles_);
  for (contact_presentation_t* shown : {static_cast<contact_presentation_t*>(table_),
                                        static_cast<contact_presentation_t*>(tiles_)}) {
    shown->set_delegate(this);
    shown->set_context_menu(menu_);
  }
  auto* delete_key = new delete_key_t(*this, this);
  table_->table()->installEventFilter(delete_key);
  tiles_->view()->installEventFilter(delete_key);
  // 4. The stored presentation.
  int mode = 0;
  if (settings_ != nullptr && settings_->get(key_view_mode, text)) {
    bool ok = false;
    mode = QString::fromUtf8(text.c_str()).toInt(&ok);
    if (!ok || mode < 0 || mode > 2) mode = 0;
  }
  activate_view_mode(mode);
  set_page(0, 0);
}

contact_list_t::~contact_list_t() = default;

void contact_list_t::activate_view_mode(int mode) {
  contact_presentation_t* chosen = nullptr;
  if (mode == big_tiles || mode == small_tiles) {
    tiles_->set_show_small_tiles(mode == small_tiles);
    chosen = tiles_;
  } else if (mode == list) {
    chosen = table_;
  } else {
    return;
  }
  for (int m = 0; m < 3; ++m) mode_buttons_[m]->setChecked(m == mode);
  // Big and small tiles only change the tile size.
  if (chosen == active_) return;
  active_ = chosen;
  chosen->set_items(items_);
  child_view_->setCurrentWidget(chosen);
  reload_data();
}

void contact_list_t::switch_view_mode(int mode) {
  activate_view_mode(mode);
  if (settings_ != nullptr && mode >= 0 && mode <= 2)
    settings_->set(config::config_location_user, key_view_mode,
                   base::string_t(std::to_string(mode).c_str()));
}

void contact_list_t::set_items(std::vector<address_book_item_t> items) {
  all_items_ = std::move(items);
  items_ = filter_by_search(all_items_);
  reload_data();
}

std::vector<address_book_item_t> contact_list_t::filter_by_search(
    const std::vector<address_book_item_t>& items) const {
  const QString search = search_term();
  if (search.isEmpty()) return items;
  std::vector<address_book_item_t> kept;
  for (const address_book_item_t& item : items)
    if (passes_search(item, search)) kept.push_back(item);
  return kept;
}

void contact_list_t::reload_data() {
  if (active_ == nullptr) return;
  active_->set_items(items_);
  active_->reload_data();
  if (!selection_.empty() &&
      std::find(items_.begin(), items_.end(), selection_.front()) == items_.end()) {
    selection_.clear();
    if (delegate_ != nullptr) delegate_->did_select_contact(nullptr);
  }
  active_->select_items(selection_);
  const auto shown = static_cast<qulonglong>(active_->items().size());
  const QString search = search_term();
  if (!search.isEmpty() && shown == 1) {
    status_label_->setText(QStringLiteral("1 match. 'Enter' to connect"));
  } else if (!search.isEmpty()) {
    status_label_->setText(QStringLiteral("%1 matches").arg(shown));
  } else {
    status_label_->setText(QStringLiteral("Displaying %1 item(s) of %2")
                               .arg(shown)
                               .arg(static_cast<qulonglong>(total_items_)));
  }
  const bool joint = !displaying_ || displaying_->roster_id() == 0;
  search_field_->setPlaceholderText(QStringLiteral("%1 %2").arg(
      ui_text(texts_, "tq.abook.filter.hint.text"),
      joint ? ui_text(texts_, "tq.abook.osx.all") : displaying_->roster_name()));
  validate_edit_controls();
}

void contact_list_t::validate_edit_controls() {
  const bool joint = !displaying_ || displaying_->roster_id() == 0;
  if (joint || filtered_by_tag_) {
    add_button_->setEnabled(false);
    add_button_->setToolTip(
        QStringLiteral("Please select a specific Address book in the list to unlock editing"));
    return;
  }
  add_button_->setToolTip(QString());
  add_button_->setEnabled(active_ != nullptr && active_->presentation_enabled());
}

std::uint32_t contact_list_t::items_per_page() const { return items_per_page_.load(); }

QString contact_list_t::search_term() const {
  std::lock_guard<std::mutex> guard(query_lock_);
  return search_term_;
}

void contact_list_t::set_page(std::uint32_t page, std::uint64_t items_count) {
  static_cast<void>(page);
  const std::uint32_t size = std::max<std::uint32_t>(items_per_page(), 1);
  total_pages_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      (items_count + size - 1) / size, std::numeric_limits<std::uint32_t>::max()));
  total_items_ = items_count;
  if (current_page_ >= total_pages_) current_page_ = 0;
  update_page_label();
  validate_page_controls();
  if (active_ != nullptr) active_->scroll_to_top();
}

void contact_list_t::update_page_label() {
  page_label_->setText(QStringLiteral("%1/%2").arg(current_page_ + 1).arg(total_pages_));
}

void contact_list_t::validate_page_controls() {
  const std::uint32_t page = current_page_;
  page_buttons_[0]->setEnabled(page != 0);
  page_buttons_[1]->setEnabled(page != 0);
  page_buttons_[2]->setEnabled(page + 1 < total_pages_);
  // With no pages there is no last one to go to.
  page_buttons_[3]->setEnabled(total_pages_ != 0 && total_pages_ != page + 1);
}

void contact_list_t::page_first() {
  current_page_ = 0;
  if (delegate_ != nullptr) delegate_->reload_current_roster();
}

void contact_list_t::page_prev() {
  if (current_page_ == 0) return;
  current_page_ = current_page_ - 1;
  if (delegate_ != nullptr) delegate_->reload_current_roster();
}

void contact_list_t::page_next() {
  if (current_page_ + 1 >= total_pages_) return;
  current_page_ = current_page_ + 1;
  if (delegate_ != nullptr) delegate_->reload_current_roster();
}

void contact_list_t::page_last() {
  if (total_pages_ == 0) return;
  current_page_ = total_pages_ - 1;
  if (delegate_ != nullptr) delegate_->reload_current_roster();
}

void contact_list_t::page_size_select(int index) {
  if (index < 0 || index >= page_size_->count()) return;
  page_size_->setCurrentIndex(index);
  current_page_ = 0;
  items_per_page_ = page_size_->itemText(index).toUInt();
  if (settings_ != nullptr)
    settings_->set_uint32(config::config_location_user, key_items_per_page, items_per_page_);
  if (delegate_ != nullptr) delegate_->reload_current_roster();
}

void contact_list_t::search_changed(const QString& text) {
  {
    std::lock_guard<std::mutex> guard(query_lock_);
    search_term_ = text;
  }
  current_page_ = 0;
  // Each change reloads once, a while after it.
  timers_.after(search_delay_us, [this] {
    if (delegate_ != nullptr) delegate_->reload_current_roster();
  });
}

void contact_list_t::search_began() {
  if (delegate_ != nullptr) delegate_->did_select_contact(nullptr);
}

bool contact_list_t::search_return() {
  if (search_term().isEmpty() || items_.size() != 1) return false;
  open_items({items_.front()});
  return true;
}

void contact_list_t::did_select_items(const std::vector<address_book_item_t>& items) {
  selection_ = items;
  if (delegate_ != nullptr) delegate_->did_select_contact(items.empty() ? nullptr : &items.front());
}

void contact_list_t::open_items(const std::vector<address_book_item_t>& items) {
  if (items.empty() || !open_session) return;
  open_session(items.front().roster_item.address(), 125);
}

void contact_list_t::add_new_contact() {
  if (!add_button_->isEnabled()) return;
  address_book_item_t fresh;
  fresh.is_new_item = true;
  if (delegate_ != nullptr) delegate_->did_select_contact(&fresh);
}

void contact_list_t::delete_selected() {
  if (selection_.empty()) return;
  if (delegate_ == nullptr || !delegate_->contact_list_edit_allowed()) return;
  const address_book_item_t chosen = selection_.back();
  auto* question = new QMessageBox(this);
  question->setAttribute(Qt::WA_DeleteOnClose);
  question->setObjectName(QStringLiteral("contact_delete_question"));
  question->setIcon(QMessageBox::Warning);
  question->setText(
      QStringLiteral("Are you sure you want to delete contact \"%1\"?").arg(chosen.name()));
  QPushButton* remove =
      question->addButton(ui_text(texts_, "tq.abook.menu.remove"), QMessageBox::DestructiveRole);
  question->addButton(ui_text(texts_, "tq.dlg.cancel"), QMessageBox::RejectRole);
  connect(question, &QMessageBox::buttonClicked, this, [this, remove, chosen](QAbstractButton* b) {
    if (b == remove && delegate_ != nullptr) delegate_->delete_contact(chosen);
  });
  question_ = question;
  question->open();
}

void contact_list_t::validate_menu() {
  const bool enabled = active_ != nullptr && active_->presentation_enabled();
  const bool allowed = delegate_ != nullptr && delegate_->contact_list_edit_allowed();
  add_item_->setEnabled(enabled && allowed && add_button_->isEnabled());
  delete_item_->setEnabled(enabled && allowed && !selection_.empty());
}

void contact_list_t::set_enabled(bool enabled) {
  for (contact_presentation_t* shown :
       {static_cast<contact_presentation_t*>(table_), static_cast<contact_presentation_t*>(tiles_)})
    shown->set_presentation_enabled(enabled);
  search_field_->setEnabled(enabled);
  add_button_->setEnabled(enabled);
  for (QToolButton* button : mode_buttons_) button->setEnabled(enabled);
  validate_edit_controls();
}

bool contact_list_t::is_enabled() const {
  return active_ != nullptr && active_->presentation_enabled();
}

void contact_list_t::update_sidebar_state(bool shown) { sidebar_button_->setChecked(!shown); }

}  // namespace ui
