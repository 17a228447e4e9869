/*
 * Carries out launch actions through GIO. Open turns a path into a file URI and starts the default
 * handler for it. Reveal first asks the session bus's FileManager1 service to show the item, and
 * falls back to opening the parent folder. MicrophoneSettings starts the first listed settings
 * program found on PATH. A failure that ends an action is returned as an unexpected Status holding
 * GLib's error message.
 */
#include "shell/platform/gio_launcher.h"

#include "shell/platform/gobject_ptr.h"

#include <gio/gio.h>

#include <filesystem>

namespace vistaloom {

namespace {

std::expected<std::string, std::string> uri_of(const std::string& path) {
    GError* raw = nullptr;
    // g_filename_to_uri rejects a relative path, so an empty or relative path fails here with
    // GLib's message.
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    auto error = take_error(raw);
    if (!uri) {
        return std::unexpected(error_text(error.get()));
    }
    return std::string(uri.get());
}

Status open_uri(const std::string& uri) {
    GError* raw = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    auto error = take_error(raw);
    if (!ok) {
        return std::unexpected(error_text(error.get()));
    }
    return {};
}

Status open_path(const std::string& path) {
    auto uri = uri_of(path);
    if (!uri) {
        return std::unexpected(uri.error());
    }
    return open_uri(*uri);
}

// The file manager's own "show this item" call; most Linux file managers answer it.
bool show_items_over_dbus(const std::string& uri) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    take_error(raw);
    if (!bus) {
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    raw = nullptr;
    // ShowItems takes the URI list and a startup id, which is left empty. The call waits at most
    // 5000 ms, and any error or timeout only means the caller falls back.
    GVariant* result = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    take_error(raw);
    if (result == nullptr) {
        return false;
    }
    g_variant_unref(result);
    return true;
}

Status reveal(const std::string& path) {
    auto uri = uri_of(path);
    if (!uri) {
        return std::unexpected(uri.error());
    }
    // Otherwise the parent folder is opened; for example, "/home/u/a.png" opens "/home/u".
    if (show_items_over_dbus(*uri)) {
        return {};
    }
    // No file manager service: open the containing folder instead.
    return open_path(std::filesystem::path(path).parent_path().string());
}

Status open_microphone_settings() {
    // Desktops that have a privacy pane for the microphone, with fixed arguments.
    const char* const candidates[][3] = {
        {"gnome-control-center", "microphone", nullptr},
        {"systemsettings", "kcm_app-permissions", nullptr},
    };
    for (const auto& candidate : candidates) {
        // Candidates are tried in order, and only the first one found on PATH is spawned. If
        // spawning it fails, that error is returned without trying the next candidate.
        GCharPtr program(g_find_program_in_path(candidate[0]));
        if (!program) {
            continue;
        }
        // The resolved program path is argv[0] and the pane name is a fixed argument, so no shell
        // parses anything.
        const gchar* argv[] = {program.get(), candidate[1], nullptr};
        GError* raw = nullptr;
        const gboolean ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT,
                                          nullptr, nullptr, nullptr, &raw);
        auto error = take_error(raw);
        if (!ok) {
            return std::unexpected(error_text(error.get()));
        }
        return {};
    }
    return std::unexpected(std::string("这个桌面没有可以打开的隐私设置"));
}

} // namespace

Status GioLauncher::launch(LaunchAction action, const std::optional<std::string>& path) {
    switch (action) {
    case LaunchAction::Open:
        // A missing path becomes empty, which uri_of rejects as not absolute.
        return open_path(path.value_or(""));
    case LaunchAction::Reveal:
        return reveal(path.value_or(""));
    case LaunchAction::MicrophoneSettings:
        return open_microphone_settings();
    }
    // Reached only for a value outside the three cases handled above.
    return std::unexpected(std::string("未知的启动方式"));
}

} // namespace vistaloom
