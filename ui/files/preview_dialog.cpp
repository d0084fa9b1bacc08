#include "ui/files/preview_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {

fm_preview_dialog_t::fm_preview_dialog_t(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  details_ = new QLabel(this);
  image_ = new QLabel(this);
  image_->setAlignment(Qt::AlignCenter);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  layout->addWidget(title_);
  layout->addWidget(details_);
  layout->addWidget(image_, 1);
  layout->addWidget(text_, 1);
  image_->hide();
  text_->hide();
  details_->hide();
  resize(520, 420);
}

void fm_preview_dialog_t::show_name(const QString& title, const QString& details) {
  image_->hide();
  text_->hide();
  title_->setText(title);
  setWindowTitle(title);
  details_->setText(details);
  details_->setVisible(!details.isEmpty());
}

void fm_preview_dialog_t::show_file(const QString& path, const QString& title) {
  image_->hide();
  text_->hide();
  details_->hide();
  if (path.isEmpty()) {
    title_->setText(QStringLiteral("Loading..."));
    setWindowTitle(title_->text());
    return;
  }
  title_->setText(title);
  setWindowTitle(title);
  const QFileInfo info(path);
  if (!info.isFile()) return;
  QImageReader reader(path);
  if (reader.canRead()) {
    const QSize size = reader.size();
    // A huge picture is decoded scaled down, never whole.
    if (size.isValid() && (size.width() > max_image_side || size.height() > max_image_side)) {
      reader.setScaledSize(size.scaled(max_image_side, max_image_side, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (!image.isNull()) {
      image_->setPixmap(QPixmap::fromImage(
          image.scaled(480, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      image_->show();
      return;
    }
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.read(max_text_bytes);
  // Only text is shown as text.
  if (bytes.contains('\0')) return;
  text_->setPlainText(QString::fromUtf8(bytes));
  text_->show();
}

QString fm_preview_dialog_t::title() const { return title_->text(); }
QString fm_preview_dialog_t::details() const {
  return details_->isHidden() ? QString() : details_->text();
}
bool fm_preview_dialog_t::shows_image() const { return !image_->isHidden(); }
bool fm_preview_dialog_t::shows_text() const { return !text_->isHidden(); }
QString fm_preview_dialog_t::text() const { return text_->toPlainText(); }

}  // namespace ui
