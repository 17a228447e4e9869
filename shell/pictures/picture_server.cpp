#include "shell/pictures/picture_server.h"

#include "base/picture_limits.h"
#include "project/board_by_reference.h"
#include "shell/bridge/task_pool.h"
#include "shell/pictures/connection_guard.h"
#include "shell/pictures/picture_levels.h"
#include "shell/pictures/random_token.h"
#include "shell/pictures/staging_area.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vistaloom {

namespace {

/// How far below the app the picture workers run (see the workers' start).
constexpr int kWorkerNice = 10;

constexpr size_t kSecretBytes = 32;
constexpr size_t kTokenBytes = 16;
constexpr uint64_t kMaxBenchBytes = uint64_t{1} << 30;
// How long the page may reuse a preflight's answer, in seconds.
constexpr const char* kPreflightMaxAge = "600";
constexpr const char* kUploadKey = "vistaloom-upload";

// Takes as long whatever the first difference, so the secret cannot be found byte by byte by timing.
bool same_secret(std::string_view given, std::string_view secret) {
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    }
    return difference == 0;
}

// The first segment of `path` and what follows its slash; nothing when there is no slash.
std::optional<std::pair<std::string_view, std::string_view>> first_segment(std::string_view path) {
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{path.substr(0, slash), path.substr(slash + 1)};
}

// A decimal number without sign or leading zero, as the page writes one.
std::optional<uint64_t> parse_number(std::string_view text) {
    uint64_t value = 0;
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The value of the only query parameter `name`; nothing when the query holds anything else.
std::optional<std::string_view> only_parameter(const char* query, std::string_view name) {
    if (query == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(query);
    if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != '=') {
        return std::nullopt;
    }
    return text.substr(name.size() + 1);
}

// The level a query asks for: 0 (the original) without a query, or N from "level=N", 1 to the largest
// level. Nothing for any other query, which is refused.
std::optional<int> level_of(const char* query) {
    if (query == nullptr) {
        return 0;
    }
    const auto value = only_parameter(query, "level").and_then(parse_number);
    if (!value || *value < 1 || *value > static_cast<uint64_t>(kMaxLevel)) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// A media type from a board file or an upload goes into a header only when it is one.
std::string header_safe_type(const std::string& mime_type) {
    const bool safe = !mime_type.empty() && mime_type.find('/') != std::string::npos &&
                      std::all_of(mime_type.begin(), mime_type.end(),
                                  [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    return safe ? mime_type : "application/octet-stream";
}

// An answer's body is `bytes`, kept alive by `owner` until it is sent; no owner means no body.
struct Answer {
    unsigned int status = 200;
    std::string content_type;
    std::shared_ptr<const void> owner;
    std::string_view bytes;
};

Answer owned_answer(unsigned int status, std::string content_type, std::string body) {
    auto owned = std::make_shared<const std::string>(std::move(body));
    const std::string_view bytes = *owned;
    return {status, std::move(content_type), std::move(owned), bytes};
}

Answer text_answer(unsigned int status, std::string text) {
    return owned_answer(status, "text/plain; charset=utf-8", std::move(text));
}

// Picture content as it is (level 0) or reduced to a level (415: the page decodes the original itself;
// 422: a picture past the pixel limits, which the page must not decode either). Board assets and staged
// content are answered alike.
Answer picture_answer(std::shared_ptr<const void> owner, std::string_view bytes, const std::string& mime_type,
                      int level) {
    if (level == 0) {
        return {200, header_safe_type(mime_type), std::move(owner), bytes};
    }
    auto reduced = reduce_picture(bytes, level);
    if (!reduced) {
        const auto size = picture_size(bytes);
        const bool past_limits = size && !within_picture_limits(static_cast<uint64_t>(size->first),
                                                                static_cast<uint64_t>(size->second));
        return text_answer(past_limits ? 422 : 415, reduced.error());
    }
    std::string type = std::move(reduced->mime_type);
    return owned_answer(200, std::move(type), std::move(reduced->bytes));
}

// The routes under the secret that are not a board's.
enum class Route { Other, Staging, StagedItem };

Route route_of(std::string_view route) {
    if (route == "staging/") {
        return Route::Staging;
    }
    return route.starts_with("staging/") ? Route::StagedItem : Route::Other;
}

const char* allowed_methods(Route route) {
    switch (route) {
    case Route::Staging:
        return "POST";
    case Route::StagedItem:
        return "GET, DELETE";
    case Route::Other:
        break;
    }
    return "GET";
}

// An upload whose body is arriving; it lives as long as its message.
struct UploadState {
    std::unique_ptr<StagingArea::Upload> upload;
    std::optional<StagingRefusal> refusal; // the first; the rest of the body is then read and dropped
};

} // namespace

struct PictureServer::Impl {
    PictureServerOptions options;
    std::string secret = random_hex(kSecretBytes);
    uint16_t port = 0;
    std::string host; // "127.0.0.1:<port>", the only Host header served

    std::mutex boards_mutex;
    struct Kept {
        std::string token;
        std::shared_ptr<const BoardFile> board;
    };
    std::list<Kept> boards; // most recently used first
    std::unordered_map<std::string, std::list<Kept>::iterator> by_token;

    std::unique_ptr<TaskPool> workers;
    std::atomic<bool> stopping{false};
    // Absent when no private folder could be made: uploads are then not taken and not offered.
    std::unique_ptr<StagingArea> staging;

    std::thread thread;
    // Lives on the server's thread, between its start and its end.
    std::unique_ptr<ConnectionGuard> guard;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;

    std::string asset_base(const std::string& token) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + secret + "/board/" + token + "/asset/";
    }

    std::shared_ptr<const BoardFile> board(std::string_view token) {
        std::lock_guard lock(boards_mutex);
        auto found = by_token.find(std::string(token));
        if (found == by_token.end()) {
            return nullptr;
        }
        boards.splice(boards.begin(), boards, found->second);
        return found->second->board;
    }

    void run(std::promise<std::expected<uint16_t, std::string>>& started);
    std::optional<std::string_view> authorised_route(SoupServerMessage* message) const;
    void handle_headers(SoupServerMessage* message);
    void handle(SoupServerMessage* message);
    void handle_staging(SoupServerMessage* message, Route route, std::string_view path, const char* query);
    void answer_later(SoupServerMessage* message, std::function<Answer()> work);
};

namespace {

void add_common_headers(SoupServerMessage* message, const std::string& page_origin) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", page_origin.c_str());
    // Board content is the user's: never written to a cache, never taken for a document or a script.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(headers, "Content-Security-Policy", "default-src 'none'; sandbox");
}

void respond(SoupServerMessage* message, const std::string& page_origin, const Answer& answer) {
    add_common_headers(message, page_origin);
    soup_server_message_set_status(message, answer.status, nullptr);
    if (answer.status == 204) {
        // The server closes the connection after an answer without a length, and a 204 may not carry
        // one; saying so keeps the client from sending its next request (the upload after its
        // preflight) into a connection that is going away.
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                                     "close");
    }
    if (!answer.owner) {
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    soup_message_headers_set_content_length(headers, static_cast<goffset>(answer.bytes.size()));
    if (answer.bytes.empty()) {
        return; // an empty body is no body: the server takes no empty pieces
    }
    // The body is handed over without a copy; the bytes stay alive until the answer is sent.
    auto* keep = new std::shared_ptr<const void>(answer.owner);
    GBytes* bytes = g_bytes_new_with_free_func(
        answer.bytes.data(), answer.bytes.size(),
        [](gpointer data) { delete static_cast<std::shared_ptr<const void>*>(data); }, keep);
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
    g_bytes_unref(bytes);
}

// A request refused before it is known to come from the page: the same bare answer, whatever the reason.
void refuse(SoupServerMessage* message, const std::string& page_origin) {
    respond(message, page_origin, Answer{404, {}, nullptr, {}});
}

// A request the server's parser let through but HTTP/1.1 forbids: 400, and the connection ends with it.
void refuse_malformed(SoupServerMessage* message, const std::string& page_origin) {
    respond(message, page_origin, Answer{400, {}, nullptr, {}});
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
}

size_t host_headers(SoupServerMessage* message) {
    size_t count = 0;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char*, gpointer data) {
            if (g_ascii_strcasecmp(name, "Host") == 0) {
                ++*static_cast<size_t*>(data);
            }
        },
        &count);
    return count;
}

// An answer that a worker computes; the message waits, paused, meanwhile.
struct Pending {
    PictureServer::Impl* server;
    SoupServerMessage* message;
    std::vector<gulong> handlers;
    bool gone = false; // the client went away: nothing to answer
    Answer answer;
};

} // namespace

void PictureServer::Impl::answer_later(SoupServerMessage* message, std::function<Answer()> work) {
    auto* pending = new Pending{this, SOUP_SERVER_MESSAGE(g_object_ref(message)), {}, false, {}};
    const auto mark_gone =
        +[](SoupServerMessage*, gpointer data) { static_cast<Pending*>(data)->gone = true; };
    pending->handlers.push_back(g_signal_connect(message, "finished", G_CALLBACK(mark_gone), pending));
    pending->handlers.push_back(g_signal_connect(message, "disconnected", G_CALLBACK(mark_gone), pending));
    soup_server_message_pause(message);
    workers->submit([this, pending, work = std::move(work)] {
        if (stopping) {
            pending->answer = text_answer(503, "正在退出");
        } else {
            try {
                pending->answer = work();
            } catch (const std::exception& e) {
                pending->answer = text_answer(500, e.what());
            }
        }
        // Back on the server's thread, which owns every message.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* done = static_cast<Pending*>(data);
                for (const gulong handler : done->handlers) {
                    g_signal_handler_disconnect(done->message, handler);
                }
                if (!done->gone) {
                    respond(done->message, done->server->options.page_origin, done->answer);
                    soup_server_message_unpause(done->message);
                }
                return G_SOURCE_REMOVE;
            },
            pending,
            [](gpointer data) {
                auto* done = static_cast<Pending*>(data);
                g_object_unref(done->message);
                delete done;
            });
    });
}

// The route after the secret of a request that may be served: the one Host, no other page's Origin, and
// the secret. Nothing otherwise; the request then gets the bare refusal.
std::optional<std::string_view> PictureServer::Impl::authorised_route(SoupServerMessage* message) const {
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    const char* host_header = soup_message_headers_get_one(request, "Host");
    // A name that resolves to 127.0.0.1 (DNS rebinding) arrives with that name as its Host.
    if (host_header == nullptr || host != host_header) {
        return std::nullopt;
    }
    const char* origin_header = soup_message_headers_get_one(request, "Origin");
    if (origin_header != nullptr && options.page_origin != origin_header) {
        return std::nullopt;
    }
    // The server hands the path over decoded: an asset id's "%2F" is a slash by now, so the id is all
    // that follows "/asset/".
    const std::string_view path = g_uri_get_path(soup_server_message_get_uri(message));
    const auto secret_part = path.starts_with('/') ? first_segment(path.substr(1)) : std::nullopt;
    if (!secret_part || !same_secret(secret_part->first, secret)) {
        return std::nullopt;
    }
    return secret_part->second;
}

// Runs once a request's headers are in, before its body.
void PictureServer::Impl::handle_headers(SoupServerMessage* message) {
    // No request body is ever held whole in memory: an upload goes to disk piece by piece as it arrives,
    // and any other body is read and dropped.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
    if (host_headers(message) > 1) {
        // The server takes the last one; which one a proxy or a check before it saw is anyone's guess.
        refuse_malformed(message, options.page_origin);
        return;
    }
    if (!staging || std::string_view(soup_server_message_get_method(message)) != "POST") {
        return;
    }
    const auto route = authorised_route(message);
    if (!route || route_of(*route) != Route::Staging) {
        return; // refused, or answered 405, once the body has been read
    }
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    std::optional<uint64_t> declared;
    if (soup_message_headers_get_encoding(request) == SOUP_ENCODING_CONTENT_LENGTH) {
        declared = static_cast<uint64_t>(soup_message_headers_get_content_length(request));
    }
    const char* type = soup_message_headers_get_one(request, "Content-Type");
    auto upload = staging->begin(declared, header_safe_type(type != nullptr ? type : ""));
    if (!upload) {
        // Answered now, before the body is read: a client that waits for it sends none; one that sends it
        // anyway has it dropped.
        respond(message, options.page_origin, text_answer(upload.error().status, upload.error().text));
        guard->answer_now(message);
        return;
    }
    auto* state = new UploadState{std::move(*upload), std::nullopt};
    g_object_set_data_full(G_OBJECT(message), kUploadKey, state,
                           [](gpointer data) { delete static_cast<UploadState*>(data); });
    const auto got_chunk = +[](SoupServerMessage*, GBytes* chunk, gpointer data) {
        auto* upload_state = static_cast<UploadState*>(data);
        if (upload_state->refusal) {
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
        if (auto added = upload_state->upload->append({bytes, size}); !added) {
            upload_state->refusal = added.error();
            upload_state->upload.reset(); // its file and its share of the cap go now, not at the end
        }
    };
    g_signal_connect(message, "got-chunk", G_CALLBACK(got_chunk), state);
}

void PictureServer::Impl::handle(SoupServerMessage* message) {
    const std::string& origin = options.page_origin;
    if (guard->framing_broken(message)) {
        // The body was cut at a bad chunk line: what arrived of an upload goes with the message.
        refuse_malformed(message, origin);
        return;
    }
    const auto authorised = authorised_route(message);
    if (!authorised) {
        refuse(message, origin);
        return;
    }
    const std::string_view route = *authorised;
    const std::string_view method = soup_server_message_get_method(message);
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    if (const Route kind = staging ? route_of(route) : Route::Other; kind != Route::Other) {
        handle_staging(message, kind, route, query);
        return;
    }
    if (method != "GET") {
        respond(message, origin, text_answer(405, "只支持 GET"));
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow", "GET");
        return;
    }

    if (options.bench && route == "bench/bytes") {
        const auto count = only_parameter(query, "n").and_then(parse_number);
        if (!count || *count > kMaxBenchBytes) {
            refuse(message, origin);
            return;
        }
        answer_later(message, [count = *count] {
            return owned_answer(200, "application/octet-stream", std::string(count, 'a'));
        });
        return;
    }

    // board/<token>/asset/<id>
    const auto board_part = first_segment(route);
    const auto token_part =
        board_part && board_part->first == "board" ? first_segment(board_part->second) : std::nullopt;
    const auto asset_part = token_part ? first_segment(token_part->second) : std::nullopt;
    if (!asset_part || asset_part->first != "asset" || asset_part->second.empty()) {
        refuse(message, origin);
        return;
    }
    const std::string_view token = token_part->first;
    const std::string_view id = asset_part->second;
    const auto level = level_of(query);
    if (!level) {
        refuse(message, origin);
        return;
    }
    std::shared_ptr<const BoardFile> board_file = board(token);
    const AssetSource* source = board_file ? board_file->find(id) : nullptr;
    if (source == nullptr) {
        refuse(message, origin);
        return;
    }
    answer_later(message, [board_file, source, level = *level] {
        auto content = board_file->content(*source);
        if (!content) {
            return text_answer(500, content.error());
        }
        const std::string_view bytes = **content;
        return picture_answer(std::move(*content), bytes, source->mime_type, level);
    });
}

// staging/ takes uploads; staging/<ref> answers and withdraws what was staged under <ref>.
void PictureServer::Impl::handle_staging(SoupServerMessage* message, Route kind, std::string_view route,
                                         const char* query) {
    const std::string& origin = options.page_origin;
    const std::string_view method = soup_server_message_get_method(message);
    SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
    if (method == "OPTIONS") {
        // The page asks first: an upload carries a picture's own type, which a page may not send to
        // another origin unasked, and neither may it send a DELETE.
        respond(message, origin, Answer{204, {}, nullptr, {}});
        soup_message_headers_replace(response, "Access-Control-Allow-Methods",
                                     kind == Route::Staging ? "POST" : "DELETE");
        soup_message_headers_replace(response, "Access-Control-Allow-Headers", "Content-Type");
        soup_message_headers_replace(response, "Access-Control-Max-Age", kPreflightMaxAge);
        return;
    }
    if (kind == Route::Staging && method == "POST") {
        auto* state = static_cast<UploadState*>(g_object_get_data(G_OBJECT(message), kUploadKey));
        if (state == nullptr) {
            respond(message, origin, text_answer(500, "无法暂存资源"));
            return;
        }
        if (state->refusal) {
            respond(message, origin, text_answer(state->refusal->status, state->refusal->text));
            return;
        }
        std::expected<StagingArea::Staged, StagingRefusal> staged;
        try {
            staged = staging->commit(std::move(state->upload));
        } catch (const std::exception& e) {
            staged = std::unexpected(StagingRefusal{500, e.what()});
        }
        if (!staged) {
            respond(message, origin, text_answer(staged.error().status, staged.error().text));
            return;
        }
        respond(
            message, origin,
            owned_answer(201, "application/json",
                         "{\"ref\":\"" + staged->ref + "\",\"size\":" + std::to_string(staged->size) + "}"));
        return;
    }
    const std::string_view ref = route.substr(std::string_view("staging/").size());
    if (kind == Route::StagedItem && method == "GET") {
        const auto level = level_of(query);
        std::shared_ptr<const StagedBytes> content = level ? staging->find(ref) : nullptr;
        if (!content) {
            refuse(message, origin);
            return;
        }
        answer_later(message, [content, level = *level] {
            return picture_answer(content, content->bytes, content->mime_type, level);
        });
        return;
    }
    if (kind == Route::StagedItem && method == "DELETE") {
        if (!staging->remove(ref)) {
            refuse(message, origin);
            return;
        }
        respond(message, origin, Answer{204, {}, nullptr, {}});
        return;
    }
    respond(message, origin, text_answer(405, std::string("只支持 ") + allowed_methods(kind)));
    soup_message_headers_replace(response, "Allow", allowed_methods(kind));
}

void PictureServer::Impl::run(std::promise<std::expected<uint16_t, std::string>>& started) {
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_early_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
            static_cast<Impl*>(data)->handle_headers(message);
        },
        this, nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
            static_cast<Impl*>(data)->handle(message);
        },
        this, nullptr);
    auto listening = ConnectionGuard::listen(server, options.connections);
    if (!listening) {
        started.set_value(std::unexpected(std::string("无法启动图片服务: ") + listening.error()));
    } else {
        guard = std::move(*listening);
        // Set before anything is served: requests are handled on this thread from here on.
        port = guard->port();
        host = "127.0.0.1:" + std::to_string(port);
        started.set_value(port);
        g_main_loop_run(loop);
        soup_server_disconnect(server);
        guard.reset();
    }
    g_object_unref(server);
    // Answers still on their way back are dropped with the context, unsent.
    g_main_context_pop_thread_default(context);
}

PictureServer::PictureServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::expected<std::unique_ptr<PictureServer>, std::string>
PictureServer::start(PictureServerOptions options) {
    std::unique_ptr<Impl> impl;
    try {
        impl = std::make_unique<Impl>();
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("无法启动图片服务: ") + error.what());
    }
    impl->options = std::move(options);
    if (impl->options.staging) {
        auto staging = StagingArea::create(temp_dir_bases_from_environment(), impl->options.staging_limits);
        if (staging) {
            impl->staging = std::move(*staging);
        } else {
            // Boards are still served; saves then send their content inline.
            g_warning("%s", staging.error().c_str());
        }
    }
    // Pictures are reduced while the page is busy with the same pictures: the reductions must not take
    // the processor from it (the page's thread runs in the web process, at the usual priority).
    impl->workers =
        std::make_unique<TaskPool>(std::max<size_t>(1, impl->options.worker_threads), kWorkerNice);
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    std::promise<std::expected<uint16_t, std::string>> started;
    auto port = started.get_future();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &started] { raw->run(started); });
    auto bound = port.get();
    if (!bound) {
        impl->thread.join();
        g_main_loop_unref(impl->loop);
        g_main_context_unref(impl->context);
        return std::unexpected(bound.error());
    }
    return std::unique_ptr<PictureServer>(new PictureServer(std::move(impl)));
}

PictureServer::~PictureServer() {
    m_impl->stopping = true;
    m_impl->workers.reset(); // waits for the answers being worked on
    // Quit from inside the loop: a quit that came before the loop started running would be lost.
    g_main_context_invoke(
        m_impl->context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_impl->loop);
    m_impl->thread.join();
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
    // Every upload ended with its message; content a save still holds stays readable until it is done.
    m_impl->staging.reset();
}

uint16_t PictureServer::port() const {
    return m_impl->port;
}

std::string PictureServer::origin() const {
    return "http://" + m_impl->host;
}

std::string PictureServer::serve(std::shared_ptr<const BoardFile> board) {
    std::string token = random_hex(kTokenBytes);
    std::lock_guard lock(m_impl->boards_mutex);
    m_impl->boards.push_front({token, std::move(board)});
    m_impl->by_token.emplace(token, m_impl->boards.begin());
    while (m_impl->boards.size() > std::max<size_t>(1, m_impl->options.kept_boards)) {
        m_impl->by_token.erase(m_impl->boards.back().token);
        m_impl->boards.pop_back();
    }
    return m_impl->asset_base(token);
}

std::string PictureServer::staging_url() const {
    if (!m_impl->staging) {
        return {};
    }
    return "http://" + m_impl->host + "/" + m_impl->secret + "/staging/";
}

std::shared_ptr<const StagedBytes> PictureServer::staged(std::string_view ref) const {
    return m_impl->staging ? m_impl->staging->find(ref) : nullptr;
}

std::expected<StagedPicture, std::string> PictureServer::stage_picture_file(int fd, uint64_t size,
                                                                            std::string mime_type) {
    if (!m_impl->staging) {
        return std::unexpected(std::string("无法暂存图片: 暂存区不可用"));
    }
    auto staged = m_impl->staging->stage_file(fd, size, std::move(mime_type));
    if (!staged) {
        return std::unexpected(staged.error().text);
    }
    StagedPicture picture{staged->ref, staged->size, std::nullopt};
    if (auto content = m_impl->staging->find(staged->ref)) {
        picture.shown_size = picture_size(content->bytes);
    }
    return picture;
}

std::string PictureServer::staging_folder() const {
    return m_impl->staging ? m_impl->staging->folder() : std::string();
}

std::string PictureServer::bench_bytes_url() const {
    if (!m_impl->options.bench) {
        return {};
    }
    return "http://" + m_impl->host + "/" + m_impl->secret + "/bench/bytes";
}

} // namespace vistaloom
