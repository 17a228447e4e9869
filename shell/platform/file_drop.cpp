#include "shell/platform/file_drop.h"

#include "shell/platform/gobject_ptr.h"
#include "shell/text/utf8.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vistaloom {

// WebKit is a drop target of its own: it connects to the view's drag signals *after* other handlers
// (g_signal_connect_after) and, for a list of files from another program, gives the page a DOM drop
// whose dataTransfer has no files and an empty "text/uri-list" (the page cannot read local files). So
// the page alone could not import such a drop, and a drop both routes saw would be imported twice.
//
// Our handlers are connected normally and so run first. Motion is left to WebKit: the page sees
// dragenter and dragover as usual (it shows its drop hint and accepts the drag), and nothing here runs
// per pointer move beyond the signal itself. The drop is ours: "drag-drop" returns TRUE, which ends the
// emission before WebKit's handler, so the page gets no DOM drop and WebKit neither navigates to the
// file nor hands it to the page; WebKit's pending drag-leave (GTK emits it before every drop) then ends
// the page's drag as if the pointer had left. We ask the source for the URI list ourselves and stop the
// answer's "drag-data-received" before WebKit sees it. A list WebKit fetched on entering that holds no
// local file (a link dragged from a browser) leaves the drop to WebKit and the page, as before.

namespace {

constexpr const char* kDropKey = "vistaloom-file-drop";
constexpr const char* kNoFilesKey = "vistaloom-no-local-files";

struct FileDrop {
    CommandContext* context;
};

// A drop of ours in progress on one drag context.
struct PendingDrop {
    double x = 0; // CSS pixels of the page
    double y = 0;
    bool answered = false;
};

GdkAtom uri_list_target() {
    return gdk_atom_intern_static_string("text/uri-list");
}

// A drag from another program that offers a list of files. Drags that start in this process (a picture
// dragged within the page) have a source widget and are WebKit's.
bool is_outside_file_drag(GdkDragContext* drag) {
    return gtk_drag_get_source_widget(drag) == nullptr &&
           g_list_find(gdk_drag_context_list_targets(drag), uri_list_target()) != nullptr;
}

// The local paths of `uris`, in order. Only file: URIs of this machine count: a web link or a file on
// another host ("file://server/share/…") has no path we could read.
std::vector<std::string> local_paths(gchar** uris) {
    std::vector<std::string> paths;
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        gchar* raw_host = nullptr;
        GCharPtr path(g_filename_from_uri(*uri, &raw_host, nullptr));
        GCharPtr host(raw_host);
        if (!path || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0)) {
            continue;
        }
        paths.emplace_back(path.get());
    }
    return paths;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time, gpointer) {
    // A list known to hold no local file (a link from a browser) is the page's own drop, as in a browser.
    if (!is_outside_file_drag(drag) || g_object_get_data(G_OBJECT(drag), kNoFilesKey) != nullptr) {
        return FALSE;
    }
    // The view fills the window, so its coordinates are the page's, divided by the page's zoom.
    const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
    const double scale = zoom > 0 ? zoom : 1;
    auto* pending = new PendingDrop{x / scale, y / scale};
    g_object_set_data_full(G_OBJECT(drag), kDropKey, pending,
                           [](gpointer data) { delete static_cast<PendingDrop*>(data); });
    gtk_drag_get_data(widget, drag, uri_list_target(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer user_data) {
    if (gtk_selection_data_get_target(data) != uri_list_target()) {
        return;
    }
    auto* pending = static_cast<PendingDrop*>(g_object_get_data(G_OBJECT(drag), kDropKey));
    if (pending == nullptr) {
        // The list WebKit asked for when the drag entered the page (once a drag, not per move): noted when
        // it holds no local file, so that the drop stays WebKit's.
        gchar** uris = gtk_selection_data_get_uris(data);
        if (uris != nullptr && local_paths(uris).empty()) {
            g_object_set_data(G_OBJECT(drag), kNoFilesKey, GINT_TO_POINTER(1));
        }
        g_strfreev(uris);
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // WebKit asks for the list when the drag enters; when the drop follows at once its answer can come
    // after ours was asked for. Both carry the same list: the first makes the drop, the other is dropped.
    if (pending->answered) {
        return;
    }
    pending->answered = true;
    gchar** uris = gtk_selection_data_get_uris(data);
    const std::vector<std::string> paths = local_paths(uris);
    g_strfreev(uris);
    gtk_drag_finish(drag, !paths.empty(), FALSE, time);
    if (paths.empty()) {
        return;
    }
    CommandContext& context = *static_cast<FileDrop*>(user_data)->context;
    nlohmann::ordered_json payload = {{"paths", nlohmann::ordered_json::array()},
                                      {"position", {{"x", pending->x}, {"y", pending->y}}}};
    for (const std::string& path : paths) {
        // Dropping a file on the window hands it to the program, as choosing it in a dialog does.
        (void)context.access.grant_file(path);
        payload["paths"].push_back(to_utf8_lossy(path));
    }
    context.events.emit(kFileDropEvent,
                        payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

void connect_file_drop(WebKitWebView* view, CommandContext& context) {
    // WebKit already takes URI lists; should a later version not, the view still must.
    GtkWidget* widget = GTK_WIDGET(view);
    if (gtk_drag_dest_get_target_list(widget) == nullptr) {
        gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_MOTION, nullptr, 0, GDK_ACTION_COPY);
    }
    GtkTargetList* targets = gtk_drag_dest_get_target_list(widget);
    if (targets == nullptr || !gtk_target_list_find(targets, uri_list_target(), nullptr)) {
        GtkTargetList* with_uris =
            targets != nullptr ? gtk_target_list_ref(targets) : gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(with_uris, 0);
        gtk_drag_dest_set_target_list(widget, with_uris);
        gtk_target_list_unref(with_uris);
    }
    auto* drop = new FileDrop{&context};
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), drop);
    g_signal_connect_data(
        view, "drag-data-received", G_CALLBACK(on_drag_data_received), drop,
        [](gpointer data, GClosure*) { delete static_cast<FileDrop*>(data); }, GConnectFlags{});
}

} // namespace vistaloom
