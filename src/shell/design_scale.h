#pragma once
// The window is designed in pixels at 96 dots per inch. On a desktop with larger text it
// grows as a whole: every position, size and the font by the same factor.

namespace vesk {

/// A control's place in the design: left and top in its parent, width and height.
struct DesignRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const DesignRect&, const DesignRect&) = default;
};

/// The factor the design grows by at a font resolution of `dpi` (the desktop's text
/// size): dpi / 96, and 1 for 96 or less or when the resolution is unknown (0 or below).
/// The design never shrinks: below 96 dpi its controls would be smaller than the theme's.
double design_scale_for(double dpi);

/// `length` design pixels at `scale`, rounded to the nearest pixel (halves away from zero).
int scaled(int length, double scale);

/// `rect` at `scale`. Its edges are scaled, not its width and height, so that two controls
/// that meet in the design still meet and a gap stays a gap.
DesignRect scaled(DesignRect rect, double scale);

/// Where the window of design place `window` opens at `scale`, and its size: origin and size
/// scaled, the origin then moved so that the window lies inside the work area `area` where
/// it can (its top-left corner inside the area when the window is larger). At scale 1 the
/// window opens at its design place, wherever the work area is.
DesignRect placed_window(DesignRect window, double scale, DesignRect area);

}  // namespace vesk
