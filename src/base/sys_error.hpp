#pragma once
// I/O error values and their display texts, in the C locale whatever locale GTK set:
// an OS error reads "No such file or directory (os error 2)"; the simple kinds read as the
// documents give them ("permission denied", "invalid input parameter").

#include <string>
#include <system_error>

namespace app_lib::base {

// The C-locale description of an errno value ("No such file or directory").
[[nodiscard]] std::string c_error_text(int errnum);

enum class IoKind { Os, InvalidInput, PermissionDenied, NotFound, InvalidData, Other };

struct IoError {
    IoKind kind {IoKind::Os};
    int code {0}; // errno for IoKind::Os

    [[nodiscard]] static IoError os(int errnum) { return {IoKind::Os, errnum}; }
    [[nodiscard]] static IoError from(const std::error_code& ec) { return {IoKind::Os, ec.value()}; }
    [[nodiscard]] static IoError simple(IoKind kind) { return {kind, 0}; }

    // The display text: "<description> (os error N)" or the simple kind's text.
    [[nodiscard]] std::string display() const;
    // errno for OS errors, 0 otherwise.
    [[nodiscard]] int raw_os_error() const { return kind == IoKind::Os ? code : 0; }

    friend bool operator==(const IoError&, const IoError&) = default;
};

}
