#pragma once
// The clipboard's text, read only when it is short: GTK reads a selection whole before anyone
// can look at its length, and a copied 256 MiB took the window to 924 MiB and held it 1.2 s.

#include <gdk/gdk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/off_thread.h"

namespace vesk {

/// The text (UTF8_STRING) of the X selection `selection` ("CLIPBOARD") on the display
/// `display` (as DISPLAY names it), when it is at most `most` bytes; nothing when the
/// selection has no owner, offers no text, is longer (an incremental transfer is never
/// started), or does not answer within `wait_ms`. Reads through an X connection of its own,
/// never more than `most` bytes of the selection, and waits: for a thread of its own.
std::optional<std::string> short_selection_text(const std::string& display,
                                                const std::string& selection, std::size_t most,
                                                int wait_ms = 1000);

/// The clipboard as the window offers a number from it: its text, read on a thread of its
/// own when it is at most `most` bytes (short_selection_text). Where the display is not an X
/// one, GTK's own read stands in.
class ShortClipboardText {
  public:
    using Done = std::function<void(const std::string& text)>;
    explicit ShortClipboardText(std::size_t most) : most_(most) {}
    /// Texts still on their way are dropped.
    ~ShortClipboardText() { *alive_ = false; }
    ShortClipboardText(const ShortClipboardText&) = delete;
    ShortClipboardText& operator=(const ShortClipboardText&) = delete;

    /// Reads the text of `selection` on `display` and hands it to `done` on the main loop:
    /// empty when it is longer than the most, or not text.
    void read(GdkDisplay* display, GdkAtom selection, Done done);

  private:
    std::size_t most_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    OffThread<std::optional<std::string>> reads_;
};

}  // namespace vesk
