/*
 * Turns error numbers and simple error kinds into fixed English text.
 */
#include "base/sys_error.hpp"

#include <clocale>
#include <cstring>
#include <locale.h>

#include <fmt/format.h>

namespace app_lib::base {

std::string c_error_text(int errnum)
{
    // Created once, on first use, and kept for the life of the process, so the global locale is
    // never touched.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr)) {
        return fmt::format("Unknown error {}", errnum);
    }
    return strerror_l(errnum, c_locale);
}

std::string IoError::display() const
{
    switch (kind) {
    case IoKind::Os:
        return fmt::format("{} (os error {})", c_error_text(code), code);
    case IoKind::InvalidInput:
        return "invalid input parameter";
    case IoKind::PermissionDenied:
        return "permission denied";
    case IoKind::NotFound:
        return "entity not found";
    case IoKind::InvalidData:
        return "invalid data";
    // Leaves the switch so that the final return also serves a value outside the enumeration.
    case IoKind::Other:
        break;
    }
    return "other error";
}

}
