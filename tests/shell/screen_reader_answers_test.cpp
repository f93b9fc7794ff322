#include "shell/screen_reader_answers.h"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/phone_dialog.h"
#include "support/gtk_test.h"
#include "support/main_loop.h"

namespace {

// An object of the accessible tree, held as the accessibility bridge holds one it has told a
// screen reader about before listing it: for some seconds, whatever becomes of its widget.
struct HeldObject {
    std::string what;
    AtkObject* object;
};

// The phone dialog is closed and deleted while the bridge still holds its objects; a screen
// reader that then reads the application's objects asks each for its states. Every one of
// them is defunct: none may answer no states at all, which the bridge hands on unchecked
// (printing criticals for each, on every read).
TEST(ScreenReaderAnswers, TheObjectsOfADeletedDialogAreDefunct) {
    vesk::mend_screen_reader_answers();
    Gtk::Window parent;
    ASSERT_TRUE(vesk::test::show_and_wait(parent));
    auto dialog = std::make_unique<vesk::PhoneDialog>(
        parent, "中通快递 zhongtong", "78631405927361", false, [](const std::string&) {}, [] {});
    dialog->present();
    ASSERT_TRUE(vesk::test::run_until([&] { return dialog->get_mapped(); }));
    auto* question = dynamic_cast<Gtk::Label*>(dialog->get_content_area()->get_children().front());
    ASSERT_NE(question, nullptr);
    std::vector<HeldObject> held{
        {"the dialog", dialog->get_accessible()->gobj()},
        {"its phone field", dialog->phone.get_accessible()->gobj()},
        {"its 查询 button",
         dialog->get_widget_for_response(Gtk::RESPONSE_OK)->get_accessible()->gobj()},
        {"its question", question->get_accessible()->gobj()},
    };
    for (const auto& item : held) g_object_ref(item.object);
    // While the dialog is open its states are GTK's own.
    AtkStateSet* open = atk_object_ref_state_set(held.front().object);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(atk_state_set_contains_state(open, ATK_STATE_SHOWING));
    EXPECT_FALSE(atk_state_set_contains_state(open, ATK_STATE_DEFUNCT));
    g_object_unref(open);

    dialog->response(Gtk::RESPONSE_CANCEL);
    dialog.reset();
    vesk::test::run_for(std::chrono::milliseconds(50));

    for (const auto& item : held) {
        SCOPED_TRACE(item.what);
        AtkStateSet* states = atk_object_ref_state_set(item.object);
        EXPECT_NE(states, nullptr) << "no states at all";
        if (states) {
            EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
            EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_SHOWING));
            g_object_unref(states);
        }
        g_object_unref(item.object);
    }
}

}  // namespace
