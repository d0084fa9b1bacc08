#pragma once
// What a drag of a panel's rows carries: the names, for the other panel,
// and for the peer's rows the X direct-save exchange, through which a
// desktop target names the folder the entries are downloaded into. No
// other type is offered, so targets without that exchange refuse the drop.

#include <QMimeData>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/clipboard/direct_save.h"

namespace ui {

class fm_drag_data_t : public QMimeData {
 public:
  // `from` tells the lists apart; `save` (may be null) is the direct-save
  // side of the drag, which then offers its type.
  fm_drag_data_t(const QByteArray& from, const QStringList& names,
                 std::unique_ptr<platform::direct_save_source_t> save);
  ~fm_drag_data_t() override;

  // Asked once the target has taken a place on: the names and the folder
  // (symbolic links resolved) they are to be downloaded into.
  std::function<void(const QStringList&, const QString&)> on_save;
  // Names the first entry on the drag's window once the drag runs (the
  // drag's source window exists only then); a few tries, then gives up.
  void offer_soon();
  // The answer to the target: "S" with the place taken on, "E" refused.
  QByteArray answer_direct_save();

  const QStringList& names() const { return names_; }
  bool offered() const { return offered_; }

  QStringList formats() const override;
  bool hasFormat(const QString& type) const override;

 protected:
  QVariant retrieveData(const QString& type, QMetaType meta) const override;

 private:
  void try_offer(int tries_left);

  QByteArray from_;
  QStringList names_;
  std::unique_ptr<platform::direct_save_source_t> save_;
  bool offered_ = false;
  QByteArray answer_;
};

// The folder of a target's direct-save URI for these names, empty when the
// URI is refused: it must name the first of them, in an existing folder,
// and every name must stay inside that folder (fm_path_inside).
QString fm_direct_save_folder(const QByteArray& uri, const QStringList& names);

}  // namespace ui
