// The floor for start-up: a plain WebKitGTK window of the same size loading a static page. It exits as
// soon as the page has loaded, or with --stay keeps showing it (for timing what is painted, from outside).
// --software paints without GL (WebKit's hardware acceleration policy "never").
//
//   bare-webview [--stay] [--software] URI
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) {
        gtk_main_quit();
    }
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    gboolean stay = FALSE, software = FALSE;
    int next = 1;
    for (; next < argc - 1; ++next) {
        if (strcmp(argv[next], "--stay") == 0) {
            stay = TRUE;
        } else if (strcmp(argv[next], "--software") == 0) {
            software = TRUE;
        } else {
            break;
        }
    }
    if (next != argc - 1) {
        g_printerr("usage: bare-webview [--stay] [--software] URI\n");
        return 2;
    }
    const char* uri = argv[next];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    if (software) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (!stay) {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
