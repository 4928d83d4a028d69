#pragma once
// Native file and message dialogs. Each is shown without a nested main loop: the call returns at
// once and `done` runs later on the UI thread, so other commands keep being answered meanwhile.
// The page cannot reach these (nothing of the dialog plug-in is granted); the program's own
// commands use them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace app_lib::framework::plugins::dialog {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

struct FileDialogOptions {
    enum class Kind { Open, Save } kind {Kind::Open};
    std::string title;
    bool directory {false};
    bool multiple {false};
    std::optional<std::string> default_path; // a folder, or (for Save) a file name or path
    std::vector<FileFilter> filters;
};

// Chosen paths, or none when cancelled.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>>)>;

// UI thread. `parent` may be null.
void show_file_dialog(GtkWindow* parent, const FileDialogOptions& options, FileDialogDone done);

// The filter pattern of an extension matched in any letter case ("jpg" -> "*.[jJ][pP][gG]"):
// GTK's patterns are case-sensitive on Linux.
[[nodiscard]] std::string any_case_pattern(std::string_view extension);

struct MessageDialogOptions {
    enum class Kind { Info, Warning, Error } kind {Kind::Info};
    enum class Buttons { Ok, OkCancel, YesNo } buttons {Buttons::Ok};
    std::string title;
    std::string message;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// UI thread. `done` gets true for OK or Yes, false for anything else (closing included).
// Answers the dialog it made, so tests can respond to it.
GtkWindow* show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, std::function<void(bool)> done);

}
