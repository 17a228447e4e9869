#include "shell/pictures/request_framing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace vistaloom {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The line without its end ("\r\n", or "\n" alone, which recipients may take).
std::string_view without_line_end(std::string_view line) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// chunk-size [ BWS ";" chunk-ext ]: hex digits first, no sign, space or "0x" before them (all of which
// strtoul takes), nothing but an extension after them, no control character anywhere.
std::optional<uint64_t> chunk_size(std::string_view line) {
    // 15 digits at most: 2^60 is far past any body taken, and no sum of sizes can overflow.
    constexpr size_t kMaxDigits = 15;
    size_t digits = 0;
    uint64_t size = 0;
    while (digits < line.size() && is_hex(line[digits])) {
        if (digits == kMaxDigits) {
            return std::nullopt;
        }
        size = size * 16 + hex_value(line[digits]);
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(digits);
    while (rest.starts_with(' ') || rest.starts_with('\t')) {
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest[0] != ';') {
        return std::nullopt;
    }
    const bool controls = std::ranges::any_of(rest, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
    if (controls) {
        return std::nullopt;
    }
    return size;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// The head is complete: where its body ends is decided as the server library decides it.
void RequestFraming::head_ended() {
    std::optional<std::string_view> transfer_encoding;
    std::optional<std::string_view> content_length;
    std::string_view rest = m_head;
    bool request_line = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (request_line || line.empty()) {
            request_line = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (same_name(name, "Transfer-Encoding")) {
            transfer_encoding = value;
        } else if (same_name(name, "Content-Length")) {
            content_length = value;
        }
    }
    m_head.clear();
    m_state = State::Head;
    if (transfer_encoding) {
        // Any other coding is refused by the server, which then closes the connection.
        if (same_name(*transfer_encoding, "chunked")) {
            m_state = State::ChunkSize;
        }
        return;
    }
    if (content_length) {
        uint64_t length = 0;
        for (const char c : *content_length) {
            if (c < '0' || c > '9' || length > (UINT64_MAX - 9) / 10) {
                break;
            }
            length = length * 10 + static_cast<uint64_t>(c - '0');
        }
        if (length > 0) {
            m_remaining = length;
            m_state = State::Body;
        }
    }
}

void RequestFraming::break_off(std::string& output) {
    // What the server expects next, so that it ends the body it is reading and stops there.
    if (m_state == State::ChunkSize) {
        output += "0\r\n\r\n";
    } else if (m_state == State::ChunkEnd) {
        output += "\r\n0\r\n\r\n";
    }
    m_line.clear();
    m_head.clear();
    m_state = State::Broken;
}

void RequestFraming::line_ended(std::string& output) {
    switch (m_state) {
    case State::ChunkSize:
        if (const auto size = chunk_size(without_line_end(m_line))) {
            m_remaining = *size;
            m_state = *size > 0 ? State::ChunkData : State::Trailer;
            break;
        }
        break_off(output);
        return;
    case State::ChunkEnd:
        // The data was as long as its size said: the line after it is empty.
        if (!without_line_end(m_line).empty()) {
            break_off(output);
            return;
        }
        m_state = State::ChunkSize;
        break;
    default:
        break;
    }
    output += m_line;
    m_line.clear();
}

size_t RequestFraming::feed(std::string_view input, std::string& output) {
    size_t taken = 0;
    while (taken < input.size() && m_state != State::Broken) {
        const std::string_view left = input.substr(taken);
        switch (m_state) {
        case State::Head: {
            const size_t end = left.find('\n');
            const std::string_view piece =
                left.substr(0, end == std::string_view::npos ? left.size() : end + 1);
            m_head += piece;
            output += piece;
            taken += piece.size();
            if (m_head.size() > kMaxHead) {
                break_off(output);
            } else if (end != std::string_view::npos) {
                // An empty line ends the head.
                const std::string_view head = m_head;
                if (head.ends_with("\n\n") || head.ends_with("\n\r\n") || head == "\n" || head == "\r\n") {
                    head_ended();
                }
            }
            break;
        }
        case State::Body:
        case State::ChunkData: {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(m_remaining, left.size()));
            output += left.substr(0, count);
            taken += count;
            m_remaining -= count;
            if (m_remaining == 0) {
                m_state = m_state == State::Body ? State::Head : State::ChunkEnd;
            }
            break;
        }
        case State::Trailer: {
            // Passed on as it comes: the server ends the body at the end of this line, whatever it holds.
            const size_t end = left.find('\n');
            const size_t count = end == std::string_view::npos ? left.size() : end + 1;
            output += left.substr(0, count);
            taken += count;
            if (end != std::string_view::npos) {
                m_state = State::Head;
            }
            break;
        }
        case State::ChunkSize:
        case State::ChunkEnd: {
            const size_t end = left.find('\n');
            const size_t count = end == std::string_view::npos ? left.size() : end + 1;
            m_line += left.substr(0, count);
            taken += count;
            if (m_line.size() > kMaxChunkLine) {
                break_off(output);
            } else if (end != std::string_view::npos) {
                line_ended(output);
            }
            break;
        }
        case State::Broken:
            break;
        }
    }
    return taken;
}

void RequestFraming::end(std::string& output) {
    output += m_line;
    m_line.clear();
}

namespace {

struct FramingConverter {
    GObject parent;
    RequestFraming* framing;
    std::string* pending; // the output of one call, before it is copied out
};

struct FramingConverterClass {
    GObjectClass parent_class;
};

// Room kept in the output beyond the input taken: a chunk line held back and finished by this input, or
// the end of a body put in place of a bad one.
constexpr size_t kOutputSlack = 2 * RequestFraming::kMaxChunkLine;

// The stream cannot see output a converter keeps, and would wait on the socket with bytes ready: so no
// more input is taken than leaves all of its output room in this call.
GConverterResult convert(GConverter* converter, const void* input, gsize input_size, void* output,
                         gsize output_size, GConverterFlags flags, gsize* bytes_read, gsize* bytes_written,
                         GError** error) {
    auto* self = reinterpret_cast<FramingConverter*>(converter);
    RequestFraming& framing = *self->framing;
    std::string& pending = *self->pending;
    *bytes_read = 0;
    *bytes_written = 0;
    const bool at_end = (flags & G_CONVERTER_INPUT_AT_END) != 0;
    if (framing.broken()) {
        *bytes_read = input_size; // dropped: nothing after a bad line reaches the server
        return G_CONVERTER_FINISHED;
    }
    if (input_size == 0 && !at_end) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "more input needed");
        return G_CONVERTER_ERROR;
    }
    if (output_size <= kOutputSlack) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "no room");
        return G_CONVERTER_ERROR;
    }
    const size_t portion = std::min(input_size, output_size - kOutputSlack);
    pending.clear();
    *bytes_read = framing.feed({static_cast<const char*>(input), portion}, pending);
    const bool ending = at_end && *bytes_read == input_size && !framing.broken();
    if (ending) {
        framing.end(pending);
    }
    std::memcpy(output, pending.data(), pending.size());
    *bytes_written = pending.size();
    pending.clear();
    if (framing.broken() || ending) {
        return G_CONVERTER_FINISHED;
    }
    return G_CONVERTER_CONVERTED;
}

void reset(GConverter*) {}

void framing_converter_iface_init(gpointer iface, gpointer) {
    auto* converter = static_cast<GConverterIface*>(iface);
    converter->convert = convert;
    converter->reset = reset;
}

void framing_converter_finalize(GObject* object);

gpointer framing_converter_parent_class = nullptr;

void framing_converter_class_init(gpointer klass, gpointer) {
    framing_converter_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = framing_converter_finalize;
}

void framing_converter_init(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<FramingConverter*>(instance);
    self->framing = new RequestFraming();
    self->pending = new std::string();
}

void framing_converter_finalize(GObject* object) {
    auto* self = reinterpret_cast<FramingConverter*>(object);
    delete self->framing;
    delete self->pending;
    G_OBJECT_CLASS(framing_converter_parent_class)->finalize(object);
}

GType framing_converter_type() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            G_TYPE_OBJECT, "VistaloomRequestFraming", sizeof(FramingConverterClass),
            framing_converter_class_init, sizeof(FramingConverter), framing_converter_init,
            static_cast<GTypeFlags>(0));
        const GInterfaceInfo converter_info{framing_converter_iface_init, nullptr, nullptr};
        g_type_add_interface_static(registered, G_TYPE_CONVERTER, &converter_info);
        return registered;
    }();
    return type;
}

} // namespace

GConverter* request_framing_converter_new() {
    return G_CONVERTER(g_object_new(framing_converter_type(), nullptr));
}

const RequestFraming& framing_of(GConverter* converter) {
    return *reinterpret_cast<FramingConverter*>(converter)->framing;
}

} // namespace vistaloom
