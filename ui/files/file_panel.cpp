/*
 * Turns clicks, key presses and list events into requests to this_ft_, and shows what comes back.
 * Requests that want an answer carry sink_, which hands results to the event methods; those refill
 * list_, extend history_ or put the error page in front in pages_. Copying is asked of the
 * receiving side, so both file transfers are needed for it. The constructor registers the sink,
 * start() asks for the first folder, and reset_session() clears this_ft_, after which bound() is
 * false and the guarded methods do nothing.
 */
#include "ui/files/file_panel.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "filetransfer/file_manager_texts.h"
#include "ui/files/fm_alerts.h"
#include "ui/files/fm_paths.h"
#include "ui/files/panel_sink.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

base::logger_t& fm_log() {
  static base::logger_t logger("file_manager");
  return logger;
}

// The one folder-change failure that sends the panel home instead of to the error page.
constexpr std::int32_t result_no_such_directory = 2;

// " key=x,y" with the widget's centre on the screen, so that a test driving
// the real window through X knows where to click.
std::string place_text(const std::string& key, const QWidget* widget, const QRect& rect) {
  // The rectangle must be in the widget's own coordinates, so table rows are passed with the
  // viewport, not the table. A widget at 100,200 on the screen with an 80 by 20 rectangle at its
  // origin has its centre at 39,9 and gives " key=139,209".
  const QPoint centre = widget->mapToGlobal(rect.center());
  return " " + key + "=" + std::to_string(centre.x()) + "," + std::to_string(centre.y());
}

std::string place_text(const std::string& key, const QWidget* widget) {
  return place_text(key, widget, widget->rect());
}

// Runs `then` when `widget` first paints: its window is on the screen by
// then, so a click at a place it logs reaches it (a popup not yet mapped
// lets the click fall through to the window below).
void once_painted(QWidget* widget, std::function<void()> then) {
  // One-shot event filter: it acts on the first paint it sees, just before the widget handles that
  // paint, and then removes itself.
  class filter_t final : public QObject {
   public:
    explicit filter_t(std::function<void()> then) : then_(std::move(then)) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && then_) {
        // The callback is moved out and then_ cleared before it runs, so a paint caused by the
        // callback cannot run it a second time. The explicit null is needed because a moved-from
        // std::function has no defined content.
        std::function<void()> run = std::move(then_);
        then_ = nullptr;
        run();
        // Deletion is put off to the event loop because the filter is still inside its own
        // eventFilter here.
        deleteLater();
      }
      // The paint goes on to the widget; returning true would leave it undrawn.
      return false;
    }

   private:
    std::function<void()> then_;
  };
  auto* filter = new filter_t(std::move(then));
  // As a child of the widget the filter dies with it, so a widget closed before its first paint
  // never runs a callback that refers to it.
  filter->setParent(widget);
  widget->installEventFilter(filter);
}

}  // namespace

// Names become UTF-8; order and duplicates are kept, and no names give an empty list, not a null
// one.
app::name_list_t fm_names_as_list(const QStringList& names) {
  app::name_list_t list = app::make_name_list();
  for (const QString& name : names) list->push_back(base::string_t(name.toUtf8().constData()));
  return list;
}

// context.texts must be set, as it is dereferenced here. this_ft may be null and leaves an unbound
// panel. The initialisers read context_, not the moved-from parameter, so context_ has to stay
// declared ahead of texts_, the two transfers and sink_.
fm_panel_t::fm_panel_t(bool remote, fm_panel_context_t context, QWidget* parent)
    : QWidget(parent),
      remote_(remote),
      context_(std::move(context)),
      texts_(*context_.texts),
      this_ft_(context_.this_ft),
      other_ft_(context_.other_ft),
      sink_(std::make_unique<fm_panel_sink_t>(
          static_cast<i_fm_panel_events_t*>(this),
          context_.queue != nullptr ? *context_.queue : platform::main_queue())) {
  setObjectName(remote ? QStringLiteral("remote_panel") : QStringLiteral("local_panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  controls_ = new fm_panel_controls_t(remote, texts_, this);
  controls_->show_identity(context_.identity);
  layout->addWidget(controls_);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_, 1);
  list_ = new fm_file_list_t(pages_);
  list_->set_is_remote(remote);
  list_->set_delegate(this);
  list_->set_show_parent_dir(context_.show_parent);
  list_->set_show_hidden_files(context_.show_hidden);
  // Item views paint in their viewport, so log_places is triggered from there and not from the
  // table.
  list_->table()->viewport()->installEventFilter(this);
  pages_->addWidget(list_);
  error_page_ = new QWidget(pages_);
  error_page_->setAutoFillBackground(true);
  auto* error_layout = new QVBoxLayout(error_page_);
  error_layout->addStretch(1);
  auto* icon = new QLabel(QStringLiteral("\u26a0"), error_page_);
  QFont big = icon->font();
  big.setPointSize(big.pointSize() * 3);
  icon->setFont(big);
  icon->setAlignment(Qt::AlignCenter);
  error_layout->addWidget(icon);
  error_title_ = new QLabel(error_page_);
  QFont bold = error_title_->font();
  bold.setBold(true);
  error_title_->setFont(bold);
  error_title_->setAlignment(Qt::AlignCenter);
  error_description_ = new QLabel(error_page_);
  error_description_->setWordWrap(true);
  error_description_->setAlignment(Qt::AlignCenter);
  error_close_ = new QPushButton(ui_text(texts_, "tq.dlg.ok"), error_page_);
  error_layout->addWidget(error_title_);
  error_layout->addWidget(error_description_);
  error_layout->addWidget(error_close_, 0, Qt::AlignCenter);
  error_layout->addStretch(2);
  pages_->addWidget(error_page_);
  QObject::connect(error_close_, &QPushButton::clicked, this, [this] { dismiss_error_panel(); });

  fm_panel_controls_t& c = *controls_;
  QObject::connect(c.dir_back_button, &QToolButton::clicked, this, [this] { navigate_dir_back(); });
  QObject::connect(c.dir_up_button, &QToolButton::clicked, this, [this] { navigate_dir_up(); });
  QObject::connect(c.dir_home_button, &QToolButton::clicked, this, [this] { navigate_dir_home(); });
  QObject::connect(c.refresh_button, &QToolButton::clicked, this, [this] { refresh_file_list(); });
  QObject::connect(c.make_dir_button, &QToolButton::clicked, this, [this] { make_directory(); });
  QObject::connect(c.delete_button, &QToolButton::clicked, this, [this] { delete_file(); });
  QObject::connect(c.transfer_file_button, &QToolButton::clicked, this,
                   [this] { upload_or_download_file(); });
  QObject::connect(c.dir_history_combo, &QComboBox::activated, this, [this](int index) {
    navigate_to(controls_->dir_history_combo->itemText(index));
  });
  // A typed folder of the list comes as activated; any other goes here.
  QObject::connect(c.dir_history_combo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const QString typed = controls_->dir_history_combo->lineEdit()->text().trimmed();
    // The text is compared as trimmed, so a known folder with stray blanks around it is still
    // found. An empty text is dropped by navigate_to.
    if (controls_->dir_history_combo->findText(typed) < 0) navigate_to(typed);
  });
  list_->table()->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(list_->table(), &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at) { show_context_menu(at); });
  // Registered after the widgets exist, since the events write to list_ and pages_. The transfer
  // is given a raw pointer, which reset_session takes back before sink_ is destroyed.
  if (this_ft_ != nullptr) this_ft_->add_listener(sink_.get());
  // Sets the buttons for an empty selection and an empty history; no delegate is told, as none is
  // set yet.
  update_controls();
}

// The list is a child widget and outlives this body until the QWidget base is destroyed. Its
// delegate is cleared so that a late selection or focus change does not call into a panel already
// gone.
fm_panel_t::~fm_panel_t() {
  reset_session();
  delegate_ = nullptr;
  list_->set_delegate(nullptr);
}

// A remembered "/" counts like none at all: the side is then asked for its own current folder.
// With "/home/a" remembered, that folder is asked for directly.
void fm_panel_t::start() {
  if (!bound()) return;
  const QString& path = context_.start_path;
  if (!path.isEmpty() && path != QStringLiteral("/")) {
    this_ft_->change_dir(sink_.get(), base::string_t(path.toUtf8().constData()));
  } else {
    this_ft_->report_current_dir(sink_.get());
  }
}

// May be called repeatedly: the first call ends with this_ft_ null, so later ones, the
// destructor's included, return at once.
void fm_panel_t::reset_session() {
  if (!bound()) return;
  clear_temp_folder_if_needed();
  // The open question is closed while this_ft_ is still set, because its finished handler runs
  // inside done() and gives no answer to the file transfer once the panel is unbound.
  if (alert_) alert_->done(fm_tag_cancel);
  // The sink is quiet first; then the side lets go of it, so no listener
  // call is still running or queued for it once this returns.
  sink_->detach();
  this_ft_->remove_listener(sink_.get());
  this_ft_->cancel_requests(sink_.get());
  this_ft_->cancel_client_requests(sink_.get());
  this_ft_->unwatch();
  // From here on bound() is false, which is what stops the other methods from using the pointers.
  this_ft_ = nullptr;
  other_ft_ = nullptr;
}

// Only the remote panel is covered by the permission page; the local one just has its actions
// disabled. On a shown panel a missing close button marks the permission page, so a returning
// permission leaves an ordinary error up until it is dismissed.
void fm_panel_t::set_allowed(bool allowed) {
  allowed_ = allowed;
  if (remote_) {
    if (!allowed) {
      setup_remote_permission_error();
      set_error_panel_visible(true);
    } else if (error_shown() && !error_close_->isVisible()) {
      set_error_panel_visible(false);
    }
  }
  update_controls();
}

// Fetches a preview: other_ft_, the local side, receives the peer's file into the folder. A name
// for which fm_path_inside yields no path is refused before anything is asked.
void fm_panel_t::download_file_temporarily(const QString& name, const QString& folder) {
  if (!remote_ || !bound() || other_ft_ == nullptr) return;
  if (fm_path_inside(folder, name).isEmpty()) return;
  other_ft_->receive_into(this_ft_, fm_names_as_list({name}),
                          base::string_t(folder.toUtf8().constData()));
}

// The last history entry is the current folder, so it is dropped and the new last one is opened.
// From /a, /a/b this leaves /a and asks for it; when the answer comes, set_combo_path finds /a
// already last and adds nothing. With a single entry nothing is asked.
void fm_panel_t::navigate_dir_back() {
  if (!history_.isEmpty()) history_.removeLast();
  if (!history_.isEmpty() && bound()) {
    this_ft_->change_dir(sink_.get(), base::string_t(history_.last().toUtf8().constData()));
  }
  update_navigation_controls();
}

void fm_panel_t::navigate_dir_up() {
  if (bound()) this_ft_->go_to(sink_.get(), app::file_transfer_t::place_parent);
}

void fm_panel_t::navigate_dir_home() {
  if (bound()) this_ft_->go_to(sink_.get(), app::file_transfer_t::place_home);
}

void fm_panel_t::navigate_to(const QString& path) {
  if (bound() && !path.isEmpty()) {
    this_ft_->change_dir(sink_.get(), base::string_t(path.toUtf8().constData()));
  }
}

void fm_panel_t::refresh_file_list() {
  if (bound()) this_ft_->list(sink_.get(), base::string_t());
}

// This only starts the operation. The question to the user comes with event 9 in
// file_did_progress, and the answer returns through decide_delete.
void fm_panel_t::delete_file() {
  if (!bound() || !allowed_) return;
  const QSet<QString>& selected = list_->selected_names();
  if (selected.isEmpty()) return;
  QStringList names;
  for (const fm_file_item_t& item : list_->selected_items()) names << item.name;
  this_ft_->delete_files(fm_names_as_list(names));
}

// The receiving side pulls from the sending one, so the same call uploads from the local panel and
// downloads from the remote one.
void fm_panel_t::transfer_names(const QStringList& names) {
  if (!bound() || !allowed_ || names.isEmpty() || other_ft_ == nullptr) return;
  other_ft_->receive(this_ft_, fm_names_as_list(names));
}

void fm_panel_t::upload_or_download_file() {
  QStringList names;
  for (const fm_file_item_t& item : list_->selected_items()) names << item.name;
  transfer_names(names);
}

void fm_panel_t::get_info() {
  if (!bound() || list_->selected_names().isEmpty()) return;
  // Closes an earlier page first, cancelling the request it may still wait for, so that info_
  // refers to the only page in the stack and no old answer reaches the new one.
  hide_file_info();
  info_ = new fm_file_info_panel_t(texts_, pages_);
  QObject::connect(info_->ok_button(), &QPushButton::clicked, this, [this] { hide_file_info(); });
  pages_->addWidget(info_);
  pages_->setCurrentWidget(info_);
  const fm_file_items_t items = list_->selected_items();
  // A single file is described from its row alone. A folder or several entries first get a
  // provisional page, which operation_did_prepare completes when the prepared entries arrive.
  if (items.size() == 1 && !items.front().is_directory) {
    info_->show_single_file_info(items.front());
    return;
  }
  info_->show_intermediate_info(items);
  QStringList names;
  for (const fm_file_item_t& item : items) names << item.name;
  this_ft_->prepare(sink_.get(), fm_names_as_list(names));
}

void fm_panel_t::hide_file_info() {
  if (info_ == nullptr) return;
  if (info_->waiting() && bound()) this_ft_->cancel_client_requests(sink_.get());
  pages_->removeWidget(info_);
  // The page's own OK button can be what called this, so the page must outlive the click handler.
  info_->deleteLater();
  info_ = nullptr;
  pages_->setCurrentWidget(list_);
}

// A null list with result 0 is taken as an empty folder and clears the rows. A failure leaves the
// previous rows in place behind the error page.
void fm_panel_t::file_list_did_receive(const app::entry_list_t& list, std::int32_t result) {
  places_pending_ = true;
  if (result == 0) {
    fm_log().info("Remote: %d Received %d files", remote_ ? 1 : 0,
                  list ? static_cast<int>(list->size()) : 0);
    fm_file_items_t items;
    if (list) {
      items.reserve(static_cast<qsizetype>(list->size()));
      for (const app::file_info_t& entry : *list) items.push_back(fm_item_from_info(entry));
    }
    list_->set_items(items);
    update_available();
  } else {
    setup_error_for_result(result);
    set_error_panel_visible(true);
  }
  // A listing that failed still watches the folder.
  if (bound()) this_ft_->watch(sink_.get());
}

// Only a folder that was really entered is remembered and listed. Entering one also removes this
// peer's previews.
void fm_panel_t::folder_did_change(const QString& path, std::int32_t result) {
  if (result == 0) {
    if (context_.remember_path) context_.remember_path(path);
    current_dir_did_change(path);
    clear_temp_folder_if_needed();
  } else if (result == result_no_such_directory) {
    navigate_dir_home();
  } else {
    setup_error_for_result(result);
    set_error_panel_visible(true);
  }
}

void fm_panel_t::current_dir_did_change(const QString& path) {
  // A side that never went anywhere has no folder to list: home instead
  // (once, should home be empty too).
  if (path.isEmpty() && !went_home_) {
    went_home_ = true;
    navigate_dir_home();
    return;
  }
  if (bound()) this_ft_->list(sink_.get(), base::string_t());
  set_combo_path(path);
}

void fm_panel_t::did_create_dir(std::int32_t result) {
  if (result == 0) return;
  setup_error_for_result(result);
  set_error_panel_visible(true);
  // The listing refreshes the rows behind the error page; file_list_did_receive does not take the
  // page down, so the message stays readable.
  refresh_file_list();
}

void fm_panel_t::did_rename(std::int32_t result) {
  if (result == 0) return;
  fm_log().info("rename error");
  setup_error_for_result(result);
  set_error_panel_visible(true);
  refresh_file_list();
}

void fm_panel_t::dir_content_did_change(const app::entry_list_t& added,
                                        const app::entry_list_t& removed,
                                        const app::entry_list_t& modified) {
  // Every step works on the rows left by the one before, so a change can also reach an entry added
  // in the same call. The table is set once, at the end.
  fm_file_items_t items = fm_items_appending(list_->items(), added);
  items = fm_items_removing(items, removed);
  items = fm_items_modifying(items, modified);
  list_->set_items(items);
  update_available();
  places_pending_ = true;
}

void fm_panel_t::file_did_progress(std::uint32_t event, const app::file_op_ref_t& record) {
  const QString target = QString::fromUtf8(record->path_text().c_str());
  // The slash in the test below keeps sibling folders apart: with previews in /tmp/p, /tmp/p/x is
  // a preview but /tmp/p2/x is not.
  const QString previews = fm_config::temp_download_path(context_.temp_dir);
  if (!context_.temp_dir.isEmpty() &&
      (target == previews || target.startsWith(previews + QLatin1Char('/')))) {
    // A preview download: never listed, never asked about.
    if (record->state() == 4 && delegate_) delegate_->panel_did_select_files();
    return;
  }
  fm_log().info("The file manager's operation %u reports event %u, state %u",
                static_cast<unsigned>(record->id()), static_cast<unsigned>(event),
                static_cast<unsigned>(record->state()));
  QMessageBox* alert = nullptr;
  if (event == 5) alert = fm_replace_alert(*record, texts_, window());
  if (event == 9) alert = fm_delete_alert(*record, texts_, window());
  if (delegate_) delegate_->panel_progress_update(record);
  if (alert == nullptr) return;
  // done() runs the older alert's finished handler before returning, and that handler uses the ids
  // it captured itself, so the older operation gets its own answer before alert_ changes.
  if (alert_) alert_->done(fm_tag_cancel);
  alert_ = alert;
  // The ids are copied now so that the answer goes to the entry asked about, even if the record
  // has moved on by then. A record without a current entry gives no_id.
  const std::uint32_t id = static_cast<std::uint32_t>(record->id());
  const std::uint32_t file_id =
      record->current() != nullptr ? record->current()->entry_id() : app::file_info_t::no_id;
  // The checkbox and the button are read before the alert is released. The session may have ended
  // while the alert was open, hence the bound() test; an answer that is neither kind of decision
  // cancels the whole operation.
  QObject::connect(alert, &QMessageBox::finished, this, [this, alert, id, file_id] {
    const bool for_all = alert->checkBox() != nullptr && alert->checkBox()->isChecked();
    const fm_alert_answer_t answer = fm_answer_of_tag(fm_alert_tag(*alert));
    alert->deleteLater();
    if (!bound()) return;
    switch (answer.kind) {
      case fm_alert_answer_t::decide_receive:
        this_ft_->decide_receive(id, file_id, answer.decision, for_all);
        break;
      case fm_alert_answer_t::decide_delete:
        this_ft_->decide_delete(id, answer.decision, for_all);
        break;
      default:
        this_ft_->cancel_job(id);
        break;
    }
  });
  // open() does not block, so progress keeps arriving while the question waits; the result comes
  // through finished.
  alert->open();
  once_painted(alert, [alert] {
    std::string places;
    for (const QAbstractButton* b : alert->buttons())
      places += place_text("tag" + std::to_string(b->property("tag").toInt()), b);
    fm_log().info("The file manager asks, its answers at%s", places.c_str());
  });
}

void fm_panel_t::operation_did_prepare(const app::entry_list_t& list, std::int32_t result) {
  // An answer that arrives after the page was closed is dropped.
  if (info_ != nullptr) info_->show_final_info(list, result);
}

void fm_panel_t::file_list_did_select_files(const QSet<QString>& names) {
  (void)names;
  update_controls();
  update_available();
  if (delegate_) delegate_->panel_did_select_files();
}

void fm_panel_t::file_list_rename(const QString& old_name, const QString& new_name) {
  if (!bound()) return;
  this_ft_->rename(sink_.get(), base::string_t(old_name.toUtf8().constData()),
                   base::string_t(new_name.toUtf8().constData()));
}

void fm_panel_t::file_list_create_directory(const QString& name) {
  if (!bound()) return;
  this_ft_->create_dir(sink_.get(), base::string_t(name.toUtf8().constData()));
}

void fm_panel_t::file_list_change_directory(const QString& name) {
  if (!bound()) return;
  QString target;
  if (name == QStringLiteral("..")) {
    // "/home/a" gives "/home"; "/home" has its slash at 0, and a path without one gives -1, so
    // both lead to "/".
    const qsizetype cut = current_path_.lastIndexOf(QLatin1Char('/'));
    target = cut <= 0 ? QStringLiteral("/") : current_path_.left(cut);
  } else {
    // The root already ends in a slash, so "x" below "/" becomes "/x" and not "//x".
    target = current_path_.endsWith(QLatin1Char('/')) ? current_path_ + name
                                                      : current_path_ + QLatin1Char('/') + name;
  }
  // Entered before the answer comes; set_combo_path then sees the same path last and does not add
  // it twice.
  history_.append(target);
  this_ft_->change_dir(sink_.get(), base::string_t(target.toUtf8().constData()));
}

void fm_panel_t::file_list_open_file(const QString& name) {
  // Only this machine's files open here; the peer's must be downloaded.
  if (remote_) return;
  const QString path = fm_path_inside(current_path_, name);
  if (!path.isEmpty()) open_local_path(path);
}

void fm_panel_t::reveal_in_file_manager(const QString& name) {
  // The desktop's file manager shows the folder that holds the entry.
  if (remote_) return;
  const QString path = fm_path_inside(current_path_, name);
  if (!path.isEmpty()) open_local_path(QFileInfo(path).absolutePath());
}

void fm_panel_t::open_local_path(const QString& path) {
  if (context_.open_local) {
    context_.open_local(path);
  } else {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }
}

void fm_panel_t::file_list_upload_files(const QStringList& paths) {
  if (!remote_ || !bound() || !allowed_ || other_ft_ == nullptr) return;
  // Dropped paths may come from several folders, while a request takes names from one. /a/x, /a/y
  // and /b/z become two requests: x and y from /a, and z from /b.
  QMap<QString, QStringList> by_folder;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    by_folder[info.absolutePath()] << info.fileName();
  }
  for (auto it = by_folder.constBegin(); it != by_folder.constEnd(); ++it) {
    const app::name_list_t names = fm_names_as_list(it.value());
    // The names carry no folder, so the sending side must be told theirs before the receiving side
    // asks for them.
    other_ft_->set_selection_dir(base::string_t(it.key().toUtf8().constData()), names);
    this_ft_->receive_into(other_ft_, names, base::string_t(current_path_.toUtf8().constData()));
  }
}

void fm_panel_t::file_list_download_files(const QStringList& names, const QString& folder) {
  // Rows of the peer's panel only; the drag checked the folder, and it is
  // checked again here, where the local path is built.
  if (!remote_ || !bound() || !allowed_ || other_ft_ == nullptr || names.isEmpty()) return;
  // The names are checked before any request goes out, so one that is refused stops the whole
  // download and nothing is copied in part.
  for (const QString& name : names) {
    if (fm_path_inside(folder, name).isEmpty()) return;
  }
  other_ft_->receive_into(this_ft_, fm_names_as_list(names),
                          base::string_t(folder.toUtf8().constData()));
}

void fm_panel_t::file_list_did_drop_to_another_panel(const QStringList& names) {
  transfer_names(names);
}

void fm_panel_t::file_list_did_become_first_responder() {
  focused_ = true;
  update_available();
}

void fm_panel_t::file_list_did_resign_first_responder() {
  focused_ = false;
  // Zero bits tell the owner that this panel no longer offers any action; with focused_ already
  // false, later updates from here are withheld.
  if (delegate_) delegate_->panel_actions_changed(0, 0);
}

void fm_panel_t::set_combo_path(const QString& path) {
  // A refresh of the same folder changes nothing here, so it does not lengthen the history. The
  // null test lets the very first path in even when it is empty.
  if (current_path_.isNull() || current_path_ != path) {
    if (history_.isEmpty() || history_.last() != path) history_.append(path);
    current_path_ = path;
    list_->set_path(path);
    update_navigation_controls();
  }
}

void fm_panel_t::update_controls() {
  const bool any = !list_->selected_names().isEmpty();
  controls_->delete_button->setEnabled(any && allowed_);
  controls_->transfer_file_button->setEnabled(any && allowed_);
  controls_->make_dir_button->setEnabled(allowed_);
  update_navigation_controls();
}

void fm_panel_t::update_navigation_controls() {
  QComboBox* combo = controls_->dir_history_combo;
  // Clearing and refilling the combo would emit its change signals, as if another folder had been
  // picked.
  const QSignalBlocker quiet(combo);
  combo->clear();
  QStringList distinct;
  for (const QString& path : history_) {
    // The combo shows a folder once, at its first place, while history_ keeps repeats for going
    // back: /a, /b, /a is shown as /a, /b.
    if (!distinct.contains(path)) distinct << path;
  }
  combo->addItems(distinct);
  // A current folder that is not in the history gives -1, which leaves the combo without a
  // selection.
  combo->setCurrentIndex(static_cast<int>(distinct.indexOf(current_path_)));
  const bool usable = !remote_ || allowed_;
  combo->setEnabled(usable);
  controls_->refresh_button->setEnabled(usable);
  controls_->dir_home_button->setEnabled(usable);
  // Two entries are needed, since the last one is the folder already shown.
  controls_->dir_back_button->setEnabled(history_.size() >= 2 && allowed_);
  controls_->dir_up_button->setEnabled(
      !remote_ || (allowed_ && !current_path_.isEmpty() && current_path_ != QStringLiteral("/")));
  // Comes last because available_navigations reads the enabled state of the buttons set above.
  update_available();
}

std::uint32_t fm_panel_t::available_actions() const {
  const qsizetype names = list_->selected_names().size();
  if (!list_->has_selected_rows() || names == 0) return fm_action_new_folder;
  // The values are sums of the fm_action bits. 0xF6 is delete, new folder, rename, download, quick
  // look and context menu; 0xEE has upload in place of download. With several names the rename bit
  // 0x20 drops out, giving 0xD6 and 0xCE.
  if (names == 1) return remote_ ? 0xF6 : 0xEE;
  return remote_ ? 0xD6 : 0xCE;
}

std::uint32_t fm_panel_t::available_navigations() const {
  std::uint32_t bits = 0;
  if (controls_->dir_back_button->isEnabled()) bits |= fm_nav_back;
  if (controls_->dir_up_button->isEnabled()) bits |= fm_nav_up;
  return bits;
}

void fm_panel_t::update_available() {
  // Only the focused panel reports, so that two panels sharing one owner do not overwrite each
  // other's bits.
  if (!focused_ || delegate_ == nullptr) return;
  delegate_->panel_actions_changed(available_actions(), available_navigations());
}

QString fm_panel_t::error_title() const { return error_title_->text(); }
QString fm_panel_t::error_description() const { return error_description_->text(); }
// isHidden tells whether the button itself was hidden, whereas isVisible would also be false
// whenever the panel is off the screen.
bool fm_panel_t::error_closable() const { return !error_close_->isHidden(); }

void fm_panel_t::setup_error_for_result(std::int32_t result) {
  error_page_->setBackgroundRole(QPalette::AlternateBase);
  error_title_->setText(ui_text(texts_, "tq.file_browser.error"));
  error_description_->setText(ui_text(texts_, app::file_manager_error_key(result)));
  // The permission page uses the same widgets and hides this button, so it has to be brought back
  // for an ordinary error.
  error_close_->show();
}

void fm_panel_t::setup_remote_permission_error() {
  error_page_->setBackgroundRole(QPalette::Base);
  error_title_->setText(ui_text(texts_, "tq.dlg.availability.title"));
  error_description_->setText(
      format_ui_text(texts_, "tq.dlg.availability.message",
                     {ui_text(texts_, "tq.common.file_transfer"), QString()}) +
      QStringLiteral(" (%1)").arg(ui_text(texts_, "tq.dlg.availability.disallowed_remotely")));
  // Without the button the user cannot close the page; set_allowed removes it when the permission
  // returns.
  error_close_->hide();
}

void fm_panel_t::set_error_panel_visible(bool visible) {
  if (visible) {
    // The disabled table also keeps show_context_menu from opening a menu over the error page.
    list_->table()->setEnabled(false);
    pages_->setCurrentWidget(error_page_);
  } else {
    list_->table()->setEnabled(true);
    // An information page that was open when the error came is shown again, rather than the list.
    pages_->setCurrentWidget(info_ != nullptr ? static_cast<QWidget*>(info_) : list_);
    list_->set_focus();
  }
}

void fm_panel_t::clear_temp_folder_if_needed() {
  // The folder is deleted with its whole content, so this runs only when both the temporary folder
  // and the peer id needed to name it are known.
  if (!remote_ || context_.temp_dir.isEmpty() || context_.peer_id == 0) return;
  QDir(fm_config::peer_preview_path(context_.temp_dir, context_.peer_id)).removeRecursively();
}

QStringList fm_panel_t::context_menu_titles() const {
  // The positions are a contract with show_context_menu, which enables and runs items by index: 4
  // is the separator, 5 the hidden-files switch, and 6 and 7 exist only on the local panel. An
  // item inserted earlier shifts them all.
  QStringList titles{
      ui_text(texts_, "tq.file_browser.menu.rename"),
      ui_text(texts_, "tq.file_browser.menu.delete"),
      ui_text(texts_, "tq.file_browser.menu.properties.mac"),
      ui_text(texts_, remote_ ? "tq.file_browser.menu.download" : "tq.file_browser.menu.upload"),
      QStringLiteral("----"),
      QStringLiteral("Show hidden Files")};
  if (!remote_) {
    titles << ui_text(texts_, "tq.file_op_info.menu.open_file")
           << QStringLiteral("Show in File Manager");
  }
  return titles;
}

void fm_panel_t::open_menu_for_selected_item() {
  QTableView* table = list_->table();
  QPoint at = table->viewport()->rect().center();
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  if (!rows.isEmpty()) at = table->visualRect(rows.front()).center();
  show_context_menu(at);
}

void fm_panel_t::show_context_menu(const QPoint& at) {
  if (!list_->table()->isEnabled()) return;
  // A right click selects the clicked row (never the parent row).
  const QModelIndex index = list_->table()->indexAt(at);
  // A click inside an existing selection keeps it, so a menu action can apply to several rows.
  if (index.isValid() && !list_->table()->selectionModel()->isRowSelected(index.row())) {
    const QString name = list_->shown()[index.row()].name;
    if (name != QStringLiteral("..")) list_->select_names({name});
  }
  const QStringList titles = context_menu_titles();
  // Counted after the click may have changed the selection, so the enabled items fit the row just
  // chosen.
  const qsizetype names = list_->selected_names().size();
  QMenu menu(this);
  for (int i = 0; i < titles.size(); ++i) {
    if (titles[i] == QStringLiteral("----")) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(titles[i]);
    if (i == 0) action->setEnabled(names == 1 && allowed_);
    if (i == 1 || i == 2 || i == 3 || i == 6 || i == 7) action->setEnabled(names >= 1 && allowed_);
    if (i == 5) {
      action->setCheckable(true);
      action->setChecked(list_->model().show_hidden());
    }
    QObject::connect(action, &QAction::triggered, this, [this, i] {
      switch (i) {
        case 0:
          rename_file();
          break;
        case 1:
          delete_file();
          break;
        case 2:
          get_info();
          break;
        case 3:
          upload_or_download_file();
          break;
        case 5:
          // With a callback the window is in charge and applies the switch to both panels; without
          // one only this list changes.
          if (context_.toggle_hidden) {
            context_.toggle_hidden(!list_->model().show_hidden());
          } else {
            list_->set_show_hidden_files(!list_->model().show_hidden());
          }
          break;
        case 6:
          if (!list_->selected_names().isEmpty())
            file_list_open_file(*list_->selected_names().begin());
          break;
        case 7:
          if (!list_->selected_names().isEmpty())
            reveal_in_file_manager(*list_->selected_names().begin());
          break;
        default:
          break;
      }
    });
  }
  // Installed before exec(), which does not return until the menu is closed.
  once_painted(&menu, [&menu] {
    std::string places;
    int i = 0;
    for (QAction* action : menu.actions()) {
      if (!action->isSeparator() && action->isEnabled())
        places += place_text("item" + std::to_string(i), &menu, menu.actionGeometry(action));
      // Separators are not counted, so the logged numbers differ from the title indexes after the
      // first one: title 5 is logged as item4. Disabled items are counted but not logged.
      if (!action->isSeparator()) ++i;
    }
    fm_log().info("The file manager's context menu opens:%s", places.c_str());
  });
  // exec() runs its own event loop until the menu closes, which is why a menu on the stack is
  // enough. The point is in viewport coordinates, as the table reports it.
  menu.exec(list_->table()->viewport()->mapToGlobal(at));
}

bool fm_panel_t::eventFilter(QObject* watched, QEvent* event) {
  // places_pending_ limits the logging to the first paint after a listing or a change; other
  // paints pass straight through.
  if (event->type() == QEvent::Paint && places_pending_ && watched == list_->table()->viewport())
    log_places();
  return QWidget::eventFilter(watched, event);
}

void fm_panel_t::log_places() {
  places_pending_ = false;
  std::string places = place_text("transfer", controls_->transfer_file_button) +
                       place_text("new_folder", controls_->make_dir_button) +
                       place_text("delete", controls_->delete_button) +
                       place_text("refresh", controls_->refresh_button);
  QTableView* table = list_->table();
  const QRect seen = table->viewport()->rect();
  // At most the first 64 rows are looked at, and a row whose centre lies outside the viewport is
  // skipped, as a click there would not reach it.
  for (int row = 0; row < list_->shown().size() && row < 64; ++row) {
    const QRect rect =
        table->visualRect(list_->model().index(row, fm_file_list_model_t::column_name));
    if (!seen.contains(rect.center())) continue;
    places += place_text("@" + list_->shown()[row].name.toStdString(), table->viewport(), rect);
  }
  fm_log().info("The %s panel at %s shows:%s", remote_ ? "peer's" : "local",
                current_path_.toUtf8().constData(), places.c_str());
}

void fm_panel_t::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    list_->execute_selected_item();
    // Returning without the base call keeps the key accepted, so it does not travel on to the
    // parent widget.
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
