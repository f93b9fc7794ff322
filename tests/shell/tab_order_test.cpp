// Tab goes round the window's stops in their order; other keys, and Tab with Ctrl or Alt,
// are left to GTK and the desktop.
#include "shell/tab_order.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The first flag is Shift, the second any modifier that takes Tab away from the window.
constexpr vesk::TabModifiers kNone{};
constexpr vesk::TabModifiers kShift{true, false};
constexpr vesk::TabModifiers kOther{false, true};  // Ctrl or Alt
constexpr vesk::TabModifiers kOtherShift{true, true};

// With four stops numbered 0 to 3, Tab from 3 wraps to 0 and Shift+Tab from 0 wraps to 3. A focus
// of -1 means none of the stops has it: forwards then enters at 0, backwards at 3. Either sign of
// going backwards is enough, the Left Tab key or Shift held. No value means the key is not taken.
TEST(TabOrder, GoesRoundTheStopsForwardsAndBackwards) {
    const struct {
        const char* name;
        unsigned keyval;
        vesk::TabModifiers held;
        int focused;
        std::optional<int> next;
    } cases[] = {
        {"Tab", GDK_KEY_Tab, kNone, 0, 1},
        {"Tab from the last stop", GDK_KEY_Tab, kNone, 3, 0},
        {"keypad Tab", GDK_KEY_KP_Tab, kNone, 1, 2},
        {"Shift+Tab", GDK_KEY_ISO_Left_Tab, kShift, 2, 1},
        {"Shift+Tab from the first stop", GDK_KEY_ISO_Left_Tab, kShift, 0, 3},
        {"Left Tab without Shift in the state", GDK_KEY_ISO_Left_Tab, kNone, 1, 0},
        {"Shift with plain Tab", GDK_KEY_Tab, kShift, 1, 0},
        {"Shift with keypad Tab", GDK_KEY_KP_Tab, kShift, 0, 3},
        {"Tab from outside the stops", GDK_KEY_Tab, kNone, -1, 0},
        {"Shift+Tab from outside the stops", GDK_KEY_ISO_Left_Tab, kShift, -1, 3},
        {"Ctrl+Tab", GDK_KEY_Tab, kOther, 0, std::nullopt},
        {"Alt+Tab", GDK_KEY_Tab, kOther, 2, std::nullopt},
        {"Ctrl+keypad Tab", GDK_KEY_KP_Tab, kOther, 0, std::nullopt},
        {"Ctrl+Shift+Tab", GDK_KEY_ISO_Left_Tab, kOtherShift, 1, std::nullopt},
        {"Return", GDK_KEY_Return, kNone, 0, std::nullopt},
        {"a letter", GDK_KEY_t, kNone, 0, std::nullopt},
    };
    // The last argument is the number of stops, which the wrapped results in the table depend on.
    for (const auto& c : cases)
        EXPECT_EQ(vesk::next_tab_stop(c.keyval, c.held, c.focused, 4), c.next) << c.name;
}

}  // namespace
