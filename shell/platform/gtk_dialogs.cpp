/*
 * Shows a native file chooser for a command task and blocks that task until the user answers.
 * show() heap-allocates a Pending holding a promise, then builds and shows the dialog on the main
 * thread and waits on the future. on_response, connected to the dialog's response signal, fulfils
 * the promise with the chosen path or nothing, frees the Pending and releases the dialog. Both the
 * Pending and the dialog live from show() until that single response.
 */
#include "shell/platform/gtk_dialogs.h"

#include "shell/platform/gobject_ptr.h"
#include "shell/platform/main_thread.h"

#include <future>

namespace vistaloom {

namespace {

// Heap-owned by the open dialog; on_response sets the answer and deletes it, so each dialog sets
// it once.
struct Pending {
    std::promise<std::optional<std::string>> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<std::string> chosen;
    // Cancel, closing the window and any other response leave `chosen` empty, so the caller gets
    // nullopt.
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        // A null filename also yields nullopt rather than an empty string.
        if (path) {
            chosen = path.get();
        }
    }
    pending->answer.set_value(std::move(chosen));
    delete pending;
    // Releases the reference created in show(), which keeps the dialog alive until its response
    // arrives.
    g_object_unref(dialog);
}

} // namespace

std::optional<std::string> GtkDialogs::show(const DialogRequest& request) {
    auto* pending = new Pending;
    auto answer = pending->answer.get_future();
    // Runs on the main thread. `request` is captured by copy and `pending` by pointer, and `this`
    // supplies m_parent.
    run_on_main([this, request, pending] {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "打开";
        if (request.kind == DialogKind::Save) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "保存";
        } else if (request.kind == DialogKind::Folder) {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "选择";
        }
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(request.title.c_str(), m_parent, action, accept, "取消");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (request.kind == DialogKind::Save) {
            // Only save dialogs ask before overwriting an existing file.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        }
        for (const DialogFilter& entry : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.name.c_str());
            for (const std::string& extension : entry.extensions) {
                // Each extension becomes a glob: "png" gives "*.png". An entry with no extensions
                // adds a filter with no patterns.
                gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
        // Without a folder GTK opens in its "Recent" view, where a typed relative name or Enter chooses
        // nothing; a save dialog would start in the process's working directory.
        if (!request.start_folder.empty()) {
            gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
        }
        if (request.proposed_name) {
            gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
        }
        if (request.folder) {
            gtk_file_chooser_set_filename(chooser, request.folder->c_str());
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // Connected before the dialog is shown so the response cannot be missed; `pending` travels
        // as the callback data and is freed there.
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    // Blocks the calling task until on_response sets the value. Called from the main thread, this
    // wait would block the loop that delivers the response.
    return answer.get();
}

} // namespace vistaloom
