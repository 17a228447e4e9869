#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vistaloom {

// Binary content crosses the bridge as "data:" + media type + ";base64," + base64. Data URLs of a
// hundred megabytes and more pass through here, so the payload is read where it lies and only the
// media type is copied.

/// The header of a data URL and its payload, not yet decoded.
struct DataUrlParts {
    std::string mime_type;    ///< As written, possibly empty: no case folding or trimming.
    std::string_view payload; ///< Everything after the first ",", a view into the parsed text.
};

/// A decoded data URL.
struct DecodedDataUrl {
    std::string mime_type;
    std::string bytes;
};

/// Splits "data:<type>[;params];base64[;params],<payload>" without decoding the payload, so a caller
/// can decode it into its own buffer (base64_decode_into). Nothing when the text does not start with
/// "data:" (lower case), has no ",", or its header lacks ";base64".
std::optional<DataUrlParts> parse_data_url(std::string_view text);

/// The media type and bytes of a data URL, or nothing when the header is wrong or the payload is not
/// strict base64. Example: decode_data_url("data:;base64,QQ==") gives ("", "A").
std::optional<DecodedDataUrl> decode_data_url(std::string_view text);

/// The bytes of the part after the first "," (the whole text when there is none), trimmed of Unicode
/// white space at both ends; the header is not looked at, so a bare base64 text is accepted too. Fails
/// with the base64 decoder's text.
std::expected<std::string, std::string> decode_data_url_payload(std::string_view text);

/// "data:" + `mime_type` + ";base64," + the base64 of `bytes`, built in one allocation.
std::string make_data_url(std::string_view mime_type, std::string_view bytes);

} // namespace vistaloom
