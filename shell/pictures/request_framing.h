#pragma once
// Checks the framing of the HTTP/1.1 requests arriving on one connection before the server's parser
// reads them.
//
// The server library reads a chunk-size line with strtoul and takes whatever it cannot parse as 0, the
// end of the body: "zz", "-1" or "0x10" end an upload early, which it then answers 201 with the bytes
// before the bad line (or none). It also takes any line after a chunk's data as its end. This check
// passes the connection's bytes through unchanged while they are well framed, holding back each
// chunk-size line until it is whole. A bad line is replaced by the end of a chunked body and nothing
// after it is passed on: the server finishes the request it was reading, whose handler then sees
// `broken()` and answers 400, and the connection ends there.
//
// It follows the same request framing as the server library: Transfer-Encoding before Content-Length, no
// body without either, and one line after the last chunk (the library ends trailers at the first line).

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vistaloom {

class RequestFraming {
public:
    /// The longest chunk-size line taken, its line end included (the library's own buffer for it).
    static constexpr size_t kMaxChunkLine = 128;
    /// The longest request head taken; the page's requests use a few hundred bytes.
    static constexpr size_t kMaxHead = 64 * 1024;

    /// Reads from `input` and appends to `output` what may be passed on. Returns how much of `input` it
    /// took; all of it, unless it is broken (then nothing more is taken or given).
    size_t feed(std::string_view input, std::string& output);
    /// The input ended: what is held back goes out as it is (the server sees the request cut short).
    void end(std::string& output);

    /// A bad chunk line or an oversized head came: the body was ended in its place, nothing follows.
    bool broken() const { return m_state == State::Broken; }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Broken };
    void head_ended();
    void line_ended(std::string& output);
    void break_off(std::string& output);

    State m_state = State::Head;
    std::string m_head; // the request head so far
    std::string m_line; // a chunk line held back until it is whole
    uint64_t m_remaining = 0;
};

/// A GConverter for a GConverterInputStream that passes a connection's bytes through a RequestFraming of
/// its own; `framing_of` reads that back.
GConverter* request_framing_converter_new();
const RequestFraming& framing_of(GConverter* converter);

} // namespace vistaloom
