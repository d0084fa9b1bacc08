#pragma once
// For the benchmark: lists a folder into a panel of its own (an offscreen
// Qt application and the main queue's pump for the run's time) and gives
// the entries the panel holds once each listing came, per run.

#include <QApplication>
#include <QElapsedTimer>
#include <cstddef>
#include <functional>
#include <string>

#include "ui/files/file_panel.h"
#include "ui/widgets/main_queue_pump.h"

namespace ui::bench {

// `each` runs once per listing with the entries then shown; it answers
// whether to list again.
inline void list_into_panel(app::file_transfer_t& side, app::file_transfer_t& other,
                            const std::string& folder, std::size_t expected,
                            const std::function<bool(std::size_t)>& each) {
  int argc = 1;
  char name[] = "korvane_bench";
  char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  main_queue_pump_t pump(platform::main_queue());
  struct no_texts_t : app::i_ui_texts_t {
    base::string_t translate(const char* key) override { return key; }
    base::url_t link(const char*) override { return {}; }
    const base::string_t& language() const override { return language_; }
    base::string_t language_ = "en";
  } texts;
  fm_panel_context_t context;
  context.texts = &texts;
  context.this_ft = &side;
  context.other_ft = &other;
  context.start_path = QString::fromStdString(folder);
  fm_panel_t panel(false, context);
  panel.resize(600, 500);
  panel.show();
  bool first = true;
  for (;;) {
    panel.file_list()->set_items({});
    if (first) {
      panel.start();
      first = false;
    } else {
      panel.refresh_file_list();
    }
    QElapsedTimer clock;
    clock.start();
    // Bounded: a listing that never comes ends the measure.
    while (static_cast<std::size_t>(panel.file_list()->items().size()) < expected &&
           clock.elapsed() < 300000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    if (!each(static_cast<std::size_t>(panel.file_list()->items().size()))) break;
  }
  panel.reset_session();
}

}  // namespace ui::bench
