#pragma once
// The settings window's page table: rows of group headers and pages in
// their order, and how each page is made; and the short list of the
// pre-forced-login state.

#include <functional>
#include <memory>
#include <vector>

#include "ui/settings/settings_page.h"
#include "ui/settings/table_page.h"

namespace ui {

// All rows, top to bottom.
const std::vector<page_row_t>& settings_page_rows();
// The rows of the pre-forced-login state.
const std::vector<page_row_t>& pre_forced_login_rows();

// A new page for the row (never null).
std::unique_ptr<settings_page_t> make_settings_page(const page_row_t& row,
                                                    const settings_context_t& context);

}  // namespace ui
