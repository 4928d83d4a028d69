#include "framework/plugins/dialog/dialog.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace app_lib::framework::plugins::dialog {
namespace {

// The dialog answers through the main loop it shares with everything else: work posted while it
// is open still runs, and the answer arrives later, never inside the call that showed it.
TEST(MessageDialog, AnswersLaterWithoutANestedLoop)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    std::optional<bool> answer;
    GtkWindow* dialog = show_message_dialog(nullptr,
        {.kind = MessageDialogOptions::Kind::Warning, .buttons = MessageDialogOptions::Buttons::OkCancel,
         .title = "Replace", .message = "Replace the knowledge base?", .ok_label = {}, .cancel_label = {}},
        [&](bool ok) { answer = ok; });
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(answer);  // returned at once

    bool other_work_ran = false;
    g_idle_add(+[](gpointer p) -> gboolean { *static_cast<bool*>(p) = true; return G_SOURCE_REMOVE; }, &other_work_ran);
    while (!other_work_ran)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_FALSE(answer);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_EQ(answer, std::optional<bool>(true));

    std::optional<bool> second;
    GtkWindow* d2 = show_message_dialog(nullptr, {.message = "x"}, [&](bool ok) { second = ok; });
    gtk_dialog_response(GTK_DIALOG(d2), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(second, std::optional<bool>(false));
}

}
}
