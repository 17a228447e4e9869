/*
 * Reads and builds base64 data URLs. parse_data_url splits the text at its first comma and checks
 * the header. It returns the payload as a view into the caller's text, so that text must outlive
 * the result. decode_data_url runs that split and then decodes the payload.
 * decode_data_url_payload skips the header check and trims white space before decoding, and
 * make_data_url writes a whole URL into one buffer sized in advance.
 */
#include "project/data_url.h"

#include "project/base64.h"
#include "project/white_space.h"

#include <algorithm>
#include <utility>

namespace vistaloom {

namespace {
constexpr std::string_view scheme = "data:";
constexpr std::string_view base64_marker = ";base64,";
} // namespace

std::optional<DataUrlParts> parse_data_url(std::string_view text) {
    if (!text.starts_with(scheme)) {
        return std::nullopt;
    }
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // The header lies between "data:" and the first comma: for "data:image/png;base64,QQ==" it is
    // "image/png;base64".
    const std::string_view header = text.substr(scheme.size(), comma - scheme.size());
    // ";base64" may stand among other parameters, as in "image/svg+xml;charset=utf-8;base64".
    if (header.find(";base64") == std::string_view::npos) {
        return std::nullopt;
    }
    // The media type ends at the header's first ";", so "image/svg+xml;charset=utf-8;base64" gives
    // "image/svg+xml", and a header of just ";base64" gives an empty type.
    return DataUrlParts{std::string(header.substr(0, header.find(';'))), text.substr(comma + 1)};
}

std::optional<DecodedDataUrl> decode_data_url(std::string_view text) {
    auto parts = parse_data_url(text);
    if (!parts) {
        return std::nullopt;
    }
    auto bytes = base64_decode(parts->payload);
    if (!bytes) {
        return std::nullopt;
    }
    return DecodedDataUrl{std::move(parts->mime_type), std::move(*bytes)};
}

std::expected<std::string, std::string> decode_data_url_payload(std::string_view text) {
    const size_t comma = text.find(',');
    const std::string_view payload = comma == std::string_view::npos ? text : text.substr(comma + 1);
    return base64_decode(trim_white_space(payload));
}

std::string make_data_url(std::string_view mime_type, std::string_view bytes) {
    const size_t prefix = scheme.size() + mime_type.size() + base64_marker.size();
    std::string url;
    // resize_and_overwrite takes the callback's return value as the final length, so the string
    // ends where the encoder reports it stopped writing.
    url.resize_and_overwrite(prefix + base64_encoded_size(bytes.size()), [&](char* out, size_t) {
        char* p = std::copy(scheme.begin(), scheme.end(), out);
        p = std::copy(mime_type.begin(), mime_type.end(), p);
        p = std::copy(base64_marker.begin(), base64_marker.end(), p);
        return prefix + base64_encode_into(bytes, p);
    });
    return url;
}

} // namespace vistaloom
