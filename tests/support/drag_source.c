// drag-source: a small GTK window that offers the files named on its command line as text/uri-list
// when it is dragged, the way a file manager does. The desktop tests drag it with real X pointer
// events (xdotool) onto the app's window.
//
//     drag-source --at X,Y [--size N] [FILE | --uri URI]...
//
// It prints "ready" once its window is on screen, "sent <n>" each time a drop target takes the URIs,
// and "end" when the drag is over, so a test can wait for each step instead of sleeping.
#include <gtk/gtk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gchar** uris;

static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                        guint time, gpointer user_data) {
    (void)widget;
    (void)context;
    (void)info;
    (void)time;
    (void)user_data;
    gtk_selection_data_set_uris(data, uris);
    printf("sent %u\n", g_strv_length(uris));
    fflush(stdout);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
    (void)widget;
    (void)context;
    (void)user_data;
    printf("end\n");
    fflush(stdout);
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user_data) {
    (void)widget;
    (void)event;
    (void)user_data;
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int x = 0;
    int y = 0;
    int size = 120;
    GPtrArray* list = g_ptr_array_new();
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--at") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%d,%d", &x, &y) != 2) {
                fprintf(stderr, "drag-source: --at takes X,Y\n");
                return 2;
            }
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            size = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--uri") == 0 && i + 1 < argc) {
            g_ptr_array_add(list, g_strdup(argv[++i])); // as given: a web link, a file on another host
        } else {
            // Paths as a file manager gives them: absolute, as file:// URIs.
            gchar* absolute = g_canonicalize_filename(argv[i], NULL);
            GError* error = NULL;
            gchar* uri = g_filename_to_uri(absolute, NULL, &error);
            g_free(absolute);
            if (uri == NULL) {
                fprintf(stderr, "drag-source: %s\n", error->message);
                return 2;
            }
            g_ptr_array_add(list, uri);
        }
    }
    g_ptr_array_add(list, NULL);
    uris = (gchar**)g_ptr_array_free(list, FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), size, size);
    gtk_window_move(GTK_WINDOW(window), x, y);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    // An event box takes the button press that starts the drag; a plain label has no window of its own.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetList* targets = gtk_target_list_new(NULL, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(box, targets);
    gtk_target_list_unref(targets);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);

    gtk_widget_show_all(window);
    gtk_main();
    g_strfreev(uris);
    return 0;
}
