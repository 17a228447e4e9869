#include "shell/platform/app.h"

#include "media/voice/voice_capture.h"
#include "shell/app_identity.h"
#include "shell/bridge/task_pool.h"
#include "shell/cli/command_line.h"
#include "shell/commands/bench_commands.h"
#include "shell/headless/scripted_services.h"
#include "shell/opened_files.h"
#include "shell/pictures/picture_server.h"
#include "shell/platform/gio_launcher.h"
#include "shell/platform/gobject_ptr.h"
#include "shell/platform/gtk_clipboard.h"
#include "shell/platform/gtk_dialogs.h"
#include "shell/platform/page_events.h"
#include "shell/platform/web_view.h"
#include "shell/platform/window_close.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

namespace {

struct Options {
    bool automation = false;      // started by WebKitWebDriver for end-to-end tests
    bool unique = false;          // an automation instance that still takes files from later launches
    bool bench = false;           // the bridge measurement commands are callable
    bool exit_when_ready = false; // quit once the page has booted (start-up measurements)
    std::string scripted_dialogs; // with --automation: a folder whose files answer the dialogs
    std::string close_timeout;    // with --automation: how long the page may take to answer a close, in ms
    // With --automation: recording is refused (by the shell and in the page), as a denied permission is.
    bool refuse_microphone = false;
};

constexpr std::string_view kScriptedDialogsOption = "--scripted-dialogs=";
constexpr std::string_view kCloseTimeoutOption = "--close-timeout-ms=";

// How long the page may take to answer a close request before the window closes without it.
constexpr std::chrono::milliseconds kCloseAnswerTimeout{30000};

// How long commands still running at exit (a save finishing its write) may take. A task that waits on
// the main loop, which has stopped, would never end; a save cut off here leaves the board as it was.
constexpr std::chrono::seconds kCommandsAtExitLimit{15};

// Options for end-to-end tests and benchmarks; the help lists them under their own heading.
constexpr OptionSpec kAppOptions[] = {
    {"--automation", "由 WebKitWebDriver 启动，供端到端测试控制窗口"},
    {"--unique", "与 --automation 同用: 仍接收之后启动时打开的文件"},
    {"--scripted-dialogs=", "与 --automation 同用: 由该文件夹中的文件回答对话框", "文件夹"},
    {"--close-timeout-ms=", "与 --automation 同用: 关闭窗口时等待页面回答的时间", "毫秒"},
    {"--refuse-microphone", "与 --automation 同用: 拒绝页面的麦克风请求"},
    {"--bench", "可以调用测量命令桥的命令"},
    {"--exit-when-ready", "页面启动完成后退出 (测量启动时间)"},
};

constexpr CommandLineSpec kAppCommandLine{
    .program = kPackageName,
    .usage = "[选项] [情绪板.vistaloom …]",
    .about =
        "打开 VistaLoom 的窗口。给出的情绪板文件在启动时打开；VistaLoom 已在运行时，文件交给正在运行的窗口。",
    .options = kAppOptions,
    .options_title = "测试用选项 (端到端测试与基准测试)",
    .takes_files = true,
};

// Our own options are taken out before GApplication sees the rest (files to open); after "--" every
// argument is a file.
Options take_options(std::vector<char*>& args) {
    Options options;
    std::vector<char*> rest;
    bool only_files = false;
    for (char* arg : args) {
        if (only_files || std::strcmp(arg, "--") == 0) {
            only_files = true;
            rest.push_back(arg);
        } else if (std::strcmp(arg, "--automation") == 0) {
            options.automation = true;
        } else if (std::strcmp(arg, "--unique") == 0) {
            options.unique = true;
        } else if (std::strcmp(arg, "--bench") == 0) {
            options.bench = true;
        } else if (std::strcmp(arg, "--exit-when-ready") == 0) {
            options.exit_when_ready = true;
        } else if (std::strcmp(arg, "--refuse-microphone") == 0) {
            options.refuse_microphone = true;
        } else if (std::string_view(arg).starts_with(kScriptedDialogsOption)) {
            options.scripted_dialogs = std::string(arg).substr(kScriptedDialogsOption.size());
        } else if (std::string_view(arg).starts_with(kCloseTimeoutOption)) {
            options.close_timeout = std::string(arg).substr(kCloseTimeoutOption.size());
        } else {
            rest.push_back(arg);
        }
    }
    args = rest;
    return options;
}

std::optional<std::chrono::milliseconds> parse_milliseconds(const std::string& text) {
    unsigned int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

std::string pictures_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    return folder != nullptr ? folder : "";
}

// The page names what is open in its document title ("{board} — VistaLoom", "VistaLoom" at home); the
// window shows it, so the task switcher and the window list tell boards apart.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(data), title != nullptr && *title != '\0' ? title : kWindowTitle);
}

// Without the picture server the app still runs; boards then open with their pictures inline only.
std::unique_ptr<PictureServer> start_pictures(bool bench) {
    auto server = PictureServer::start({.page_origin = kAppOrigin, .bench = bench});
    if (!server) {
        g_warning("%s", server.error().c_str());
        return nullptr;
    }
    return std::move(*server);
}

struct App {
    App(Options chosen, std::chrono::milliseconds close_timeout)
        : options(std::move(chosen)),
          scripted_dialogs(options.scripted_dialogs.empty()
                               ? nullptr
                               : std::make_unique<FolderScriptedDialogs>(options.scripted_dialogs)),
          pictures(start_pictures(options.bench)),
          voice(GstVoiceCapture::Options{.source = {}, .refused = options.refuse_microphone}),
          context{access,
                  scripted_dialogs ? *scripted_dialogs : static_cast<Dialogs&>(dialogs),
                  launcher,
                  events,
                  g_get_home_dir(),
                  pictures.get(),
                  &clipboard,
                  pictures_folder(),
                  &voice},
          closer(close_timeout) {}

    Options options;
    // The workspace folders chosen in earlier runs are read from the user's configuration folder.
    FileAccessState access{normalize_for_access, default_chosen_folders_file()};
    GtkDialogs dialogs;
    std::unique_ptr<FolderScriptedDialogs> scripted_dialogs; // end-to-end tests only
    GioLauncher launcher;
    WebViewEventSink events;
    GtkSystemClipboard clipboard;
    TaskPool pool;
    std::unique_ptr<PictureServer> pictures;
    GstVoiceCapture voice;
    CommandContext context;
    WindowCloser closer;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<App*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, VISTALOOM_VERSION_MAJOR, VISTALOOM_VERSION_MINOR,
                                        VISTALOOM_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer user) -> WebKitWebView* {
                         return static_cast<App*>(user)->view;
                     }),
                     app);
}

void ensure_window(GtkApplication* application, App* app) {
    if (app->window != nullptr) {
        return;
    }
    GtkWidget* window = gtk_application_window_new(application);
    app->window = GTK_WINDOW(window);
    gtk_window_set_title(app->window, kWindowTitle);
    gtk_window_set_role(app->window, kWindowLabel);
    gtk_window_set_default_size(app->window, kWindowWidth, kWindowHeight);
    GdkGeometry geometry{};
    geometry.min_width = kWindowMinWidth;
    geometry.min_height = kWindowMinHeight;
    gtk_window_set_geometry_hints(app->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon_name(app->window, kAppId);
    app->dialogs.set_parent(app->window);

    WebViewOptions view_options;
    view_options.automation = app->options.automation;
    view_options.refuse_microphone = app->options.refuse_microphone;
    if (app->options.exit_when_ready) {
        view_options.on_page_ready = [application] { g_application_quit(G_APPLICATION(application)); };
    }
    app->view = create_web_view(view_options, app->context, app->pool);
    if (app->options.automation) {
        g_signal_connect(webkit_web_view_get_context(app->view), "automation-started",
                         G_CALLBACK(on_automation_started), app);
    }
    app->events.set_view(app->view);
    g_signal_connect_object(app->view, "notify::title", G_CALLBACK(on_title_changed), app->window,
                            G_CONNECT_DEFAULT);
    // Events and dialogs that commands still running send after the window has gone go nowhere.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* owner = static_cast<App*>(data);
                         owner->events.set_view(nullptr);
                         owner->dialogs.set_parent(nullptr);
                         owner->window = nullptr;
                         owner->view = nullptr;
                     }),
                     app);
    app->closer.attach(app->window, app->view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(app->view));
    load_app_page(app->view, app->pictures ? app->pictures->origin() : std::string());
    gtk_widget_show_all(window);
}

void on_activate(GtkApplication* application, gpointer data) {
    auto* app = static_cast<App*>(data);
    ensure_window(application, app);
    gtk_window_present(app->window);
}

// Files from the command line, from the file manager and from later launches all arrive here.
void on_open(GtkApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
    auto* app = static_cast<App*>(data);
    ensure_window(application, app);
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        GCharPtr uri(g_file_get_uri(files[i]));
        if (uri) {
            urls.emplace_back(uri.get());
        }
    }
    handle_opened_urls(urls, app->access, app->events);
    gtk_window_present(app->window);
}

} // namespace

int run(int argc, char** argv) {
    const auto action = check_command_line(kAppCommandLine, arguments_of(argc, argv));
    if (!action) {
        std::fprintf(stderr, "%s\n", action.error().c_str());
        return 2;
    }
    if (*action == CommandLineAction::ShowHelp) {
        std::fputs(help_text(kAppCommandLine).c_str(), stdout);
        return 0;
    }
    if (*action == CommandLineAction::ShowVersion) {
        std::fputs(version_text(kAppCommandLine).c_str(), stdout);
        return 0;
    }
    std::vector<char*> args(argv, argv + argc);
    Options options = take_options(args);
    // Dialogs that answer themselves must never turn up in a normal run.
    if (!options.scripted_dialogs.empty() && !options.automation) {
        std::fprintf(stderr, "--scripted-dialogs needs --automation\n");
        return 2;
    }
    // A normal run always grants our own page the microphone it asks for.
    if (options.refuse_microphone && !options.automation) {
        std::fprintf(stderr, "--refuse-microphone needs --automation\n");
        return 2;
    }
    std::chrono::milliseconds close_timeout = kCloseAnswerTimeout;
    if (!options.close_timeout.empty()) {
        // A normal run always gives the page its full time to save.
        if (!options.automation) {
            std::fprintf(stderr, "--close-timeout-ms needs --automation\n");
            return 2;
        }
        const auto parsed = parse_milliseconds(options.close_timeout);
        if (!parsed) {
            std::fprintf(stderr, "--close-timeout-ms needs a positive whole number of milliseconds\n");
            return 2;
        }
        close_timeout = *parsed;
    }
    App app(std::move(options), close_timeout);
    if (app.options.bench) {
        enable_bench_commands();
    }

    g_set_prgname(kPackageName);
    g_set_application_name(kProductName);
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    // A WebDriver session must get a window of its own, not hand its start to a running instance.
    if ((app.options.automation && !app.options.unique) || app.options.exit_when_ready) {
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    }
    GObjectPtr<GtkApplication> application(gtk_application_new(kAppId, flags));
    g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &app);
    g_signal_connect(application.get(), "open", G_CALLBACK(on_open), &app);
    app.closer.install(application.get());

    GError* raw = nullptr;
    if (!g_application_register(G_APPLICATION(application.get()), nullptr, &raw)) {
        auto error = take_error(raw);
        std::fprintf(stderr, "error while building VistaLoom: %s\n", error_text(error.get()).c_str());
        return 1;
    }
    args.push_back(nullptr);
    const int status =
        g_application_run(G_APPLICATION(application.get()), static_cast<int>(args.size() - 1), args.data());
    if (!app.pool.wait_until_idle(kCommandsAtExitLimit)) {
        std::fprintf(
            stderr,
            "VistaLoom: commands still running %lld s after the window closed; exiting without them\n",
            static_cast<long long>(kCommandsAtExitLimit.count()));
        std::_Exit(status);
    }
    return status;
}

} // namespace vistaloom
