#include "view/page_keys.h"

namespace vesk {
namespace {

// Runs before the view's own handler, which then reads the key without its Ctrl.
gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer) {
    const bool home_or_end = key->keyval == GDK_KEY_Home || key->keyval == GDK_KEY_End ||
                             key->keyval == GDK_KEY_KP_Home || key->keyval == GDK_KEY_KP_End;
    if (home_or_end && (key->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK)
        key->state = GdkModifierType(key->state & ~GDK_CONTROL_MASK);
    return FALSE;
}

}  // namespace

void take_page_keys(WebKitWebView* view) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace vesk
