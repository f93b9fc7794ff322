#pragma once
// What GTK 3 tells a screen reader about controls that are not on screen.

namespace vesk {

/// Mends two answers GTK 3 gets wrong, for the whole process; call once GTK is set up (later
/// calls do nothing). The cells of a list that was never realized (the courier box's
/// drop-down before it first opens, the pane's list filled while a page covers it) are
/// nowhere on screen, as those of a row scrolled away are, instead of asking the list where
/// it draws them. A dialog, button, entry or label whose widget is gone (a closed dialog's,
/// which the accessibility bridge still lists for a while) is defunct, instead of having no
/// states at all. Each of those printed criticals on standard error whenever a screen reader
/// looked.
void mend_screen_reader_answers();

}  // namespace vesk
