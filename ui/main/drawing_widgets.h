#pragma once
// Small views the tiles and the address book draw with: a peer's online
// dot, the gradient of a client id, an image view that fills its frame
// keeping the picture's aspect, and a flow layout that packs its items
// from the left.

#include <QImage>
#include <QLayout>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace ui {

// 0 not reported (grey), 1 offline (red), 2 online (green), 3 not
// monitored (nothing); other values are stored as 0.
class status_dot_t : public QWidget {
 public:
  explicit status_dot_t(QWidget* parent = nullptr) : QWidget(parent) {}
  void set_status(std::int64_t status);
  std::int64_t status() const { return status_; }
  static QColor colour_of(std::int64_t status);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int64_t status_ = 0;
};

class client_gradient_view_t : public QWidget {
 public:
  explicit client_gradient_view_t(QWidget* parent = nullptr) : QWidget(parent) {}
  void set_client_id(std::uint32_t id);
  std::uint32_t client_id() const { return id_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint32_t id_ = 0;
};

class aspect_fill_view_t : public QWidget {
 public:
  explicit aspect_fill_view_t(QWidget* parent = nullptr) : QWidget(parent) {}
  void set_image(const QImage& image);
  // The part of the picture that shows: centred, aspect kept, the frame filled.
  static QRectF source_rect(QSize image, QSize frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// Items in rows from the left edge with the spacing between them; a row
// that does not fill the width is not stretched.
class left_flow_layout_t : public QLayout {
 public:
  explicit left_flow_layout_t(QWidget* parent = nullptr) : QLayout(parent) {}
  ~left_flow_layout_t() override;

  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  std::vector<QLayoutItem*> items_;
};

}  // namespace ui
