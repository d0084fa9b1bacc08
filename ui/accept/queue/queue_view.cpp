/*
 * Shows support requests as a sortable table with a search field and status boxes in a drop-down
 * menu. set_model only stores the list; reload then filters it into filtered_, refills the table
 * from that and decides whether the table or the placeholder shows. Typing in the search field or
 * toggling a box changes no rows by itself: both are passed to hooks_, and the table follows when
 * filter_content or reload is called. Each row carries its request's id, so the context menu finds
 * the right request however the rows are sorted.
 */
#include "ui/accept/queue/queue_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "supportqueue/request_state.h"

namespace ui {

namespace {

// The state images are drawn here: a dot in the state's colour.
QIcon state_icon(const char* image) {
  static const struct {
    const char* name;
    QColor colour;
  } colours[] = {{"sq_state_open", QColor(0x2f, 0x7f, 0xd8)},
                 {"sq_state_scheduled", QColor(0x8e, 0x44, 0xad)},
                 {"sq_state_waiting", QColor(0xe6, 0x9a, 0x1f)},
                 {"sq_state_ready", QColor(0x27, 0xae, 0x60)},
                 {"sq_state_busy", QColor(0xc0, 0x39, 0x2b)},
                 {"sq_state_closed", QColor(0x95, 0xa5, 0xa6)}};
  // Starts from the last entry, the grey of sq_state_closed, so an image name missing from the
  // table still gets a dot. The closed entry must therefore stay at index 5.
  QColor colour = colours[5].colour;
  for (const auto& entry : colours) {
    if (qstrcmp(entry.name, image) == 0) colour = entry.colour;
  }
  QPixmap dot(12, 12);
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  // The circle spans 1 to 11 in a 12 pixel square, which leaves a pixel on each side for the
  // smoothed edge.
  painter.drawEllipse(1, 1, 10, 10);
  return QIcon(dot);
}

QString qtext(const base::string_t& text) {
  // The length is passed along so that the text is not cut at an embedded zero byte.
  return QString::fromUtf8(text.c_str(), static_cast<int>(text.length()));
}

}  // namespace

queue_view_t::queue_view_t(sq_env_t env, std::uint32_t filter_flags, queue_view_hooks_t hooks,
                           QWidget* parent)
    : QWidget(parent), env_(std::move(env)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("sq_queue_view"));
  title_ = new QLabel(env_.text("tq.session_queue.queue_view.title"), this);
  QFont big = title_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  title_->setFont(big);
  create_ = new QPushButton(env_.text("tq.session_queue.queue_view.create_button"), this);
  create_->setObjectName(QStringLiteral("create"));
  connect(create_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so each hook is tested first and may be left unset.
    if (hooks_.create_request) hooks_.create_request();
  });

  // The menu has no parent widget and belongs to menu_; the tool button's setMenu does not take
  // ownership.
  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName(QStringLiteral("sq_filter_menu"));
  // A disabled entry serves as a heading that cannot be chosen.
  menu_->addAction(env_.text("tq.session_queue.queue_menu.assigned"))->setEnabled(false);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("search"));
  search_->setFixedSize(190, 22);
  search_->setClearButtonEnabled(true);
  auto* search_action = new QWidgetAction(menu_.get());
  // The action takes ownership of the search field, which was created without a parent. search_ is
  // valid only as long as menu_ lives.
  search_action->setDefaultWidget(search_);
  menu_->addAction(search_action);
  menu_->addSection(env_.text("tq.session_queue.queue_menu.status_group"));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (hooks_.text_filter_changed) hooks_.text_filter_changed(text);
  });
  // filter_flags sets only the starting checks. With the open and closed bits set, for example,
  // those two boxes start checked and the other two unchecked.
  add_status_box("tq.session_queue.queue_menu.open", app::session_queue_filter_t::open,
                 (filter_flags & app::session_queue_filter_t::open) != 0);
  add_status_box("tq.session_queue.queue_menu.closed", app::session_queue_filter_t::closed,
                 (filter_flags & app::session_queue_filter_t::closed) != 0);
  add_status_box("tq.session_queue.queue_menu.expired", app::session_queue_filter_t::expired,
                 (filter_flags & app::session_queue_filter_t::expired) != 0);
  add_status_box("tq.session_queue.queue_menu.scheduled", app::session_queue_filter_t::scheduled,
                 (filter_flags & app::session_queue_filter_t::scheduled) != 0);
  menu_button_ = new QToolButton(this);
  menu_button_->setObjectName(QStringLiteral("filter"));
  menu_button_->setText(env_.text("tq.session_queue.queue_menu.filter"));
  menu_button_->setPopupMode(QToolButton::InstantPopup);
  menu_button_->setMenu(menu_.get());

  table_ = new QTableWidget(0, column_count, this);
  table_->setObjectName(QStringLiteral("requests"));
  table_->setHorizontalHeaderLabels({env_.text("tq.session_queue.queue_view.column.state"),
                                     env_.text("tq.session_queue.queue_view.column.name"),
                                     env_.text("tq.session_queue.queue_view.column.comment"),
                                     env_.text("tq.session_queue.queue_view.column.device")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionResizeMode(column_comment, QHeaderView::Stretch);
  table_->verticalHeader()->setVisible(false);
  table_->setWordWrap(false);
  table_->setColumnWidth(column_state, 230);
  table_->setColumnWidth(column_name, 130);
  // Section -1 means no column, so switching sorting on in fill_table keeps the model's order
  // until the user clicks a header.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  table_->horizontalHeader()->setSortIndicatorShown(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The position is in viewport coordinates, which itemAt expects and which the viewport must
    // map to the screen below. A click beneath the last row finds no item and opens no menu.
    QTableWidgetItem* item = table_->itemAt(at);
    if (item == nullptr || !hooks_.show_menu) return;
    // The id is stored on the state cell alone, so it is read from there whichever column was
    // clicked. Sorting moves whole rows, which keeps it beside its request.
    const QString id = table_->item(item->row(), column_state)->data(id_role).toString();
    hooks_.show_menu(id, table_->viewport()->mapToGlobal(at));
  });
  placeholder_ = new QLabel(this);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);

  auto* header = new QHBoxLayout;
  header->addWidget(title_, 1);
  header->addWidget(menu_button_);
  header->addWidget(create_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addWidget(table_, 1);
  layout->addWidget(placeholder_, 1);
  // model_ is still empty here, so the view starts with the placeholder showing and the table
  // hidden.
  filter_content(QString());
  update_placeholder();
}

void queue_view_t::add_status_box(const char* key, int type, bool checked) {
  auto* box = new QCheckBox(env_.text(key));
  box->setObjectName(QStringLiteral("status_%1").arg(type));
  // status_box finds the box again by this property.
  box->setProperty("type", type);
  box->setChecked(checked);
  box->setContentsMargins(10, 0, 0, 0);
  box->setFixedWidth(190);
  // Connected after setChecked, so the starting state does not reach the hook as if the user had
  // changed it.
  connect(box, &QCheckBox::toggled, this, [this, type](bool on) {
    if (hooks_.status_filter_changed) hooks_.status_filter_changed(on, type);
  });
  auto* action = new QWidgetAction(menu_.get());
  action->setDefaultWidget(box);
  menu_->addAction(action);
  boxes_.push_back(box);
}

// Returns null for a type that has no box, so callers must check the result.
QCheckBox* queue_view_t::status_box(int type) const {
  for (QCheckBox* box : boxes_) {
    if (box->property("type").toInt() == type) return box;
  }
  return nullptr;
}

// Leaves the table as it was; reload makes the new list visible and applies the current search
// text to it.
void queue_view_t::set_model(std::vector<request_ref_t> model) { model_ = std::move(model); }

void queue_view_t::reload() {
  filter_content(search_text_);
  update_placeholder();
}

// Remembers the text for later reloads and rebuilds filtered_ from the whole model, so a shorter
// text brings rows back. Visibility is not touched here: the constructor and reload both call
// update_placeholder afterwards.
void queue_view_t::filter_content(const QString& text) {
  search_text_ = text;
  filtered_.clear();
  for (const request_ref_t& request : model_) {
    // Case is ignored and either field is enough: "ann" keeps a request whose username is
    // "Joanna". Entries are dereferenced unchecked, so the model must hold no null ones.
    if (text.isEmpty() || qtext(request->text).contains(text, Qt::CaseInsensitive) ||
        qtext(request->username).contains(text, Qt::CaseInsensitive))
      filtered_.push_back(request);
  }
  fill_table();
}

// With sorting left on, setting a cell in the sorted column could move its row at once, and the
// remaining cells for that index would land in another request's row.
void queue_view_t::fill_table() {
  // Rows are refilled unsorted, then sorted by the column the user chose
  // (none at first: the model's order).
  table_->setSortingEnabled(false);
  table_->setRowCount(static_cast<int>(filtered_.size()));
  // Read once, so that all state lines in one refill are worked out against the same moment.
  const std::uint64_t now = env_.now();
  for (int row = 0; row < static_cast<int>(filtered_.size()); ++row) {
    const app::session_request_t& request = *filtered_[static_cast<std::size_t>(row)];
    const char* image = app::queue_state_image(request);
    auto* state = new QTableWidgetItem(state_icon(image),
                                       env_.line_text(app::queue_state_line(request, now)));
    state->setData(image_role, QString::fromLatin1(image));
    state->setData(id_role, qtext(request.requestId));
    table_->setItem(row, column_state, state);
    table_->setItem(row, column_name, new QTableWidgetItem(qtext(request.username)));
    table_->setItem(row, column_comment, new QTableWidgetItem(qtext(request.text)));
    // A destinationCid of 0 means there is no device to show, so the cell stays blank rather than
    // reading "0".
    table_->setItem(
        row, column_device,
        new QTableWidgetItem(request.destinationCid != 0 ? QString::number(request.destinationCid)
                                                         : QString()));
  }
  table_->setSortingEnabled(true);
}

// Exactly one of table and placeholder is made visible, depending on filtered_. An active search
// or status filter selects the "no_requests" text, because the queue may hold requests that the
// filter leaves out; otherwise the text for an empty queue is used.
void queue_view_t::update_placeholder() {
  placeholder_->setText(env_.text(!search_text_.isEmpty() || status_filtered_
                                      ? "tq.session_queue.queue_view.no_requests"
                                      : "tq.session_queue.queue_view.empty_queue_view."
                                        "create_request_title"));
  placeholder_->setVisible(filtered_.empty());
  table_->setVisible(!filtered_.empty());
}

}  // namespace ui
