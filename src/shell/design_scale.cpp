/*
 * Turns a font resolution into a growth factor and applies it to lengths, rectangles and the
 * window's place, rounding through the integer scaled().
 */
#include "shell/design_scale.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
constexpr double kDesignDpi = 96.0;
}

double design_scale_for(double dpi) {
    return dpi > kDesignDpi ? dpi / kDesignDpi : 1.0;
}

int scaled(int length, double scale) {
    return static_cast<int>(std::lround(length * scale));
}

DesignRect scaled(DesignRect rect, double scale) {
    const int left = scaled(rect.left, scale);
    const int top = scaled(rect.top, scale);
    // At 1.5, left 1 and width 1 give edges 2 and 3, so width 1; scaling the width alone would
    // give 2.
    return {left, top, scaled(rect.left + rect.width, scale) - left,
            scaled(rect.top + rect.height, scale) - top};
}

DesignRect placed_window(DesignRect window, double scale, DesignRect area) {
    if (scale == 1.0) return window;
    window = {scaled(window.left, scale), scaled(window.top, scale), scaled(window.width, scale),
              scaled(window.height, scale)};
    const auto fit = [](int origin, int size, int area_origin, int area_size) {
        // The area's origin wins last: in 0 to 1920, size 2000 yields -80, then 0.
        return std::max(area_origin, std::min(origin, area_origin + area_size - size));
    };
    window.left = fit(window.left, window.width, area.left, area.width);
    window.top = fit(window.top, window.height, area.top, area.height);
    return window;
}

}  // namespace vesk
