/*
 * Clamps a window size axis by axis, first down to the room available, then up to the minimum.
 */
#include "framework/window.hpp"

#include <algorithm>

namespace app_lib::framework {

LogicalSize fit_to_work_area(
    LogicalSize size, LogicalSize work_area, std::optional<LogicalSize> margin, std::optional<LogicalSize> min)
{
    // Without a margin the work area is not applied at all.
    if (margin) {
        size.width = std::min(size.width, work_area.width - margin->width);
        size.height = std::min(size.height, work_area.height - margin->height);
    }
    // Comes last so the minimum wins: width 1200 in 1000 less 100 becomes 900, and a minimum of
    // 950 lifts it to 950.
    if (min) {
        size.width = std::max(size.width, min->width);
        size.height = std::max(size.height, min->height);
    }
    return size;
}

}
