#include "ui/widgets/install/install_state.h"

namespace ui {

int compare_versions(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      // By value: leading zeros go, then the longer run is the larger.
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == u'0') ++si;
      while (sj + 1 < ej && b[sj] == u'0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      const int order = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
      if (order != 0) return order < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

install_state_t install_state_of(const QString& running, const std::optional<QString>& installed) {
  if (!installed || installed->isEmpty()) return install_state_t::install;
  const int order = compare_versions(running, *installed);
  if (order > 0) return install_state_t::update;
  if (order < 0) return install_state_t::downgrade;
  return install_state_t::reinstall;
}

}  // namespace ui
