/*
 * Tests the palette alone through a delegate, then the panel with a fake session that writes down
 * what it is told. Tools and colours go into one list of texts, so the checks cover the order of
 * the calls as well as their values. The list is cleared between steps, and each comparison sees
 * only what the last step sent.
 */
#include "ui/session/features/whiteboard_palette.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <string>
#include <vector>

namespace ui {
namespace {

struct fake_session_t : i_whiteboard_session_t {
  void set_whiteboard_tool(std::uint8_t tool) override {
    said.push_back("tool " + std::to_string(tool));
  }
  void set_whiteboard_colour(std::uint32_t colour) override {
    char text[32];
    // Eight digits keep the leading zeros, so alpha is the first pair and red the last.
    std::snprintf(text, sizeof text, "colour %08X", colour);
    said.push_back(text);
  }
  std::vector<std::string> said;
};

QAbstractButton* button_of(whiteboard_palette_t& palette, const char* type) {
  for (QAbstractButton* button : palette.tool_buttons()) {
    if (button->property("type").toString() == QLatin1String(type)) return button;
  }
  return nullptr;
}

TEST(whiteboard_palette, tools_by_name_and_exactly_the_chosen_one_on) {
  EXPECT_EQ(whiteboard_palette_t::type_for_string("dt_filled_arrow"), 8);
  EXPECT_EQ(whiteboard_palette_t::type_for_string("dt_pointer"), 11);
  EXPECT_EQ(whiteboard_palette_t::type_for_string("nonsense"), 0);
  EXPECT_EQ(whiteboard_palette_t::type_for_string(QString()), 0);
  std::vector<int> chosen;
  whiteboard_palette_t::delegate_t delegate;
  delegate.tool_selected = [&](std::uint8_t tool) { chosen.push_back(tool); };
  // The other two callbacks stay empty; the palette checks each before calling it.
  whiteboard_palette_t palette(delegate);
  button_of(palette, "dt_clear_all")->click();
  EXPECT_EQ(chosen, std::vector<int>{10});
  EXPECT_TRUE(button_of(palette, "dt_clear_all")->isChecked());
  palette.update_tool(3);
  for (QAbstractButton* button : palette.tool_buttons()) {
    EXPECT_EQ(button->isChecked(), button->property("type").toString() == "dt_rect");
  }
  palette.update_tool(0);
  for (QAbstractButton* button : palette.tool_buttons()) EXPECT_FALSE(button->isChecked());
  palette.update_button_colour(QColor(10, 20, 30, 40));
  EXPECT_EQ(palette.button_colour(), QColor(10, 20, 30, 255));
}

TEST(whiteboard_palette, the_panel_feeds_the_session_and_closes_in_order) {
  QWidget window;
  window.resize(800, 600);
  fake_session_t session;
  whiteboard_panel_t panel(&window);
  panel.set_session(&session);
  panel.show_whiteboard();
  panel.show_whiteboard();  // one palette, the colour not sent again
  // Alpha 119 is 0x77 and red 255 is the lowest byte. The colour goes out before the tool.
  EXPECT_EQ(session.said, (std::vector<std::string>{"colour 770000FF", "tool 1"}));
  ASSERT_NE(panel.palette(), nullptr);
  EXPECT_TRUE(button_of(*panel.palette(), "dt_freehand")->isChecked());

  session.said.clear();
  button_of(*panel.palette(), "dt_line")->click();
  EXPECT_EQ(panel.draw_type(), 2);
  panel.palette()->colour_button()->click();
  ASSERT_NE(panel.colour_dialog(), nullptr);
  panel.colour_dialog()->setCurrentColor(QColor(0, 255, 0));  // opaque: alpha 128
  EXPECT_EQ(session.said, (std::vector<std::string>{"tool 2", "colour 8000FF00"}));
  // The session got alpha 0x80 for the opaque pick, but the panel keeps 0x77.
  EXPECT_EQ(panel.colour_word(), 0x7700FF00u);

  session.said.clear();
  panel.palette()->close_button()->click();
  EXPECT_EQ(session.said, (std::vector<std::string>{"tool 10", "tool 11"}));
  EXPECT_FALSE(panel.shown());
  // Closing only schedules the dialog's deletion, so without an event loop run it may still exist,
  // hidden.
  EXPECT_TRUE(panel.colour_dialog() == nullptr || !panel.colour_dialog()->isVisible());

  session.said.clear();
  panel.show_whiteboard();  // the same colour again, at the stored alpha
  // Tool 2 comes back although closing sent 10 and 11: those go to the session without changing
  // the panel's own choice.
  EXPECT_EQ(session.said, (std::vector<std::string>{"colour 7700FF00", "tool 2"}));
  panel.close_whiteboard();
  session.said.clear();
  panel.close_whiteboard();  // no palette: nothing
  EXPECT_TRUE(session.said.empty());
}

}  // namespace
}  // namespace ui
