/*
 * Shows GTK file and message dialogs without blocking. Each show function moves the caller's
 * callback into a heap object, hands that to the dialog's response signal and returns; the
 * response handler takes it back, disposes of the dialog and then calls the callback with the
 * result. Both must run on GTK's main thread, whose loop delivers the response.
 */
#include "framework/plugins/dialog/dialog.hpp"

#include <memory>

#include <gtk/gtk.h>

namespace app_lib::framework::plugins::dialog {
namespace {

template <class Done> struct Pending {
    Done done;
};

// Any response but accept, such as cancel, leaves `chosen` without a value, which is distinct from
// an accepted list.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<Pending<FileDialogDone>> pending(static_cast<Pending<FileDialogDone>*>(data));
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        // GTK hands over the list and its strings: each string is freed once copied, the links at
        // the end.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f; f = f->next) {
            chosen->emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    g_object_unref(dialog); // the reference from gtk_file_chooser_native_new
    pending->done(std::move(chosen));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<Pending<std::function<void(bool)>>> pending(static_cast<Pending<std::function<void(bool)>>*>(data));
    // Destroyed first, so the dialog is gone when the callback runs, which may open another.
    // `pending` lives on until the callback returns.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Cancel, no and closing the window all count as false, even when OK is the only button.
    pending->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

}

// Glob patterns respect case, so each ASCII letter becomes a pair: "mp3" gives "*.[mM][pP]3". Glob
// characters are bracketed to stand for themselves, and non-ASCII bytes pass unchanged.
std::string any_case_pattern(std::string_view extension)
{
    std::string out = "*.";
    for (char c : extension) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const char upper = static_cast<char>(g_ascii_toupper(c));
        if (lower != upper)
            out += std::string {'[', lower, upper, ']'};
        else if (c == '[' || c == ']' || c == '*' || c == '?')
            out += std::string {'[', c, ']'};
        else
            out += c;
    }
    return out;
}

void show_file_dialog(GtkWindow* parent, const FileDialogOptions& options, FileDialogDone done)
{
    // Saving takes precedence: `directory` and `multiple` have no effect then, as GTK's save mode
    // doesn't allow selecting several files.
    bool save = options.kind == FileDialogOptions::Kind::Save;
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
        : options.directory            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple && !save);
    if (save)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // An existing directory is opened as the folder. Otherwise the path matters only when saving:
    // "/tmp/a.txt" gives folder "/tmp" and name "a.txt", while a relative path just fills in the
    // name.
    if (options.default_path) {
        const auto& p = *options.default_path;
        if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else if (save) {
            if (g_path_is_absolute(p.c_str())) {
                char* dir = g_path_get_dirname(p.c_str());
                char* base = g_path_get_basename(p.c_str());
                gtk_file_chooser_set_current_folder(chooser, dir);
                gtk_file_chooser_set_current_name(chooser, base);
                g_free(dir);
                g_free(base);
            } else {
                gtk_file_chooser_set_current_name(chooser, p.c_str());
            }
        }
    }
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
    }
    auto pending = std::make_unique<Pending<FileDialogDone>>(Pending<FileDialogDone> {std::move(done)});
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), pending.release());
    // Modality needs a window to block, so a dialog without a parent is shown non-modal.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), parent != nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

GtkWindow* show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, std::function<void(bool)> done)
{
    GtkMessageType type = options.kind == MessageDialogOptions::Kind::Error ? GTK_MESSAGE_ERROR
        : options.kind == MessageDialogOptions::Kind::Warning               ? GTK_MESSAGE_WARNING
                                                                            : GTK_MESSAGE_INFO;
    // "%s" keeps percent signs in the message from being read as format directives. Buttons are
    // added below because their labels can be replaced.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type, GTK_BUTTONS_NONE, "%s", options.message.c_str());
    if (!options.title.empty())
        gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    auto* d = GTK_DIALOG(dialog);
    // An underscore in a label marks the next letter as its mnemonic, in replaced labels too. The
    // response code, not the label, decides the result.
    switch (options.buttons) {
    case MessageDialogOptions::Buttons::Ok:
        gtk_dialog_add_button(d, options.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
        break;
    case MessageDialogOptions::Buttons::OkCancel:
        gtk_dialog_add_button(d, options.cancel_label.value_or("_Cancel").c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(d, options.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
        break;
    // The cancel and OK labels also replace No and Yes.
    case MessageDialogOptions::Buttons::YesNo:
        gtk_dialog_add_button(d, options.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(d, options.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
        break;
    }
    auto pending =
        std::make_unique<Pending<std::function<void(bool)>>>(Pending<std::function<void(bool)>> {std::move(done)});
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending.release());
    gtk_widget_show_all(dialog);
    return GTK_WINDOW(dialog);
}

}
