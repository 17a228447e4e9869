#include "shell/platform/gtk_clipboard.h"

#include "shell/platform/gobject_ptr.h"
#include "shell/platform/main_thread.h"

#include <gtk/gtk.h>

#include <future>

namespace vistaloom {

namespace {

GtkClipboard* desktop_clipboard() {
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

// What this program offers while it owns the clipboard. `own` counts the offers still held: it is
// above zero from the write until another program's copy makes GTK let go of the last one.
struct Offer {
    std::string bytes;
    std::shared_ptr<std::atomic<unsigned>> own;
};

void give_offer(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
    const auto* offer = static_cast<const Offer*>(user);
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(offer->bytes.data()),
                           static_cast<gint>(offer->bytes.size()));
}

void drop_offer(GtkClipboard*, gpointer user) {
    auto* offer = static_cast<Offer*>(user);
    offer->own->fetch_sub(1);
    delete offer;
}

} // namespace

std::vector<std::string> GtkSystemClipboard::targets() {
    auto* answer = new std::promise<std::vector<std::string>>;
    auto names = answer->get_future();
    run_on_main([answer] {
        gtk_clipboard_request_targets(
            desktop_clipboard(),
            +[](GtkClipboard*, GdkAtom* atoms, gint count, gpointer user) {
                auto* promise = static_cast<std::promise<std::vector<std::string>>*>(user);
                std::vector<std::string> found;
                for (gint i = 0; i < count; ++i) {
                    GCharPtr name(gdk_atom_name(atoms[i]));
                    if (name) {
                        found.emplace_back(name.get());
                    }
                }
                promise->set_value(std::move(found));
                delete promise;
            },
            answer);
    });
    return names.get();
}

std::optional<std::string> GtkSystemClipboard::read(const std::string& target) {
    auto* answer = new std::promise<std::optional<std::string>>;
    auto content = answer->get_future();
    run_on_main([answer, target] {
        gtk_clipboard_request_contents(
            desktop_clipboard(), gdk_atom_intern(target.c_str(), FALSE),
            +[](GtkClipboard*, GtkSelectionData* data, gpointer user) {
                auto* promise = static_cast<std::promise<std::optional<std::string>>*>(user);
                const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
                if (length < 0) {
                    promise->set_value(std::nullopt); // the owner gave nothing for this target
                } else {
                    const guchar* bytes = gtk_selection_data_get_data(data);
                    promise->set_value(
                        std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
                }
                delete promise;
            },
            answer);
    });
    return content.get();
}

Status GtkSystemClipboard::write(const std::string& target, std::string bytes) {
    auto* offer = new Offer{std::move(bytes), m_own};
    bool taken = false;
    run_on_main_and_wait([&] {
        GtkTargetEntry entry{const_cast<gchar*>(target.c_str()), 0, 0};
        // Counted before GTK takes it: setting lets go of an earlier offer of ours first.
        offer->own->fetch_add(1);
        taken = gtk_clipboard_set_with_data(desktop_clipboard(), &entry, 1, give_offer, drop_offer, offer) !=
                FALSE;
        if (taken) {
            // A clipboard manager, where the desktop runs one, keeps the picture after the program ends.
            gtk_clipboard_set_can_store(desktop_clipboard(), nullptr, 0);
        }
    });
    if (!taken) {
        offer->own->fetch_sub(1);
        delete offer;
        return std::unexpected(std::string("剪贴板不接受内容"));
    }
    return {};
}

} // namespace vistaloom
