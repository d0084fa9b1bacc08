#pragma once
// The Audio page: whether this computer's sound goes to the peer in the
// sessions it accepts, and whether the peer's sound plays in the sessions
// it opens. Both are written to "system.conf".

#include <QCheckBox>
#include <QGroupBox>

#include "ui/settings/table_page.h"

namespace ui {

class audio_page_t : public table_page_t {
 public:
  audio_page_t(const settings_context_t& context, const page_row_t& row);

  QGroupBox* transmission_box() const { return transmission_box_; }
  QGroupBox* output_box() const { return output_box_; }
  QCheckBox* transmission() const { return transmission_; }
  QCheckBox* output() const { return output_; }

 protected:
  void build() override;

 private:
  void configure();

  QGroupBox* transmission_box_ = nullptr;
  QGroupBox* output_box_ = nullptr;
  QCheckBox* transmission_ = nullptr;
  QCheckBox* output_ = nullptr;
};

}  // namespace ui
