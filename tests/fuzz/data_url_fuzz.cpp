// libFuzzer target for the data-URL and base64 decoders: they take text straight from the page and
// from board files, and the container writer decodes into buffers sized by base64_decoded_size.

#include "project/base64.h"
#include "project/data_url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

using namespace vistaloom;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Decodes into a heap buffer of exactly the announced size, so AddressSanitizer sees any write past it.
void decode_into_exact_buffer(std::string_view text) {
    const size_t room = base64_decoded_size(text);
    const auto buffer = std::make_unique<char[]>(room);
    const auto written = base64_decode_into(text, buffer.get());
    const auto whole = base64_decode(text);
    check(written.has_value() == whole.has_value());
    if (written) {
        check(*written == room);
        check(std::string_view(buffer.get(), *written) == *whole);
    } else {
        check(!written.error().empty() && written.error() == whole.error());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    decode_into_exact_buffer(input);
    if (const auto bytes = base64_decode(input)) {
        // Strict decoding accepts only the one text that encodes the bytes.
        check(base64_encode(*bytes) == input);
    }

    const auto parts = parse_data_url(input);
    const auto decoded = decode_data_url(input);
    check(!decoded || parts);
    if (parts) {
        decode_into_exact_buffer(parts->payload);
        check(decoded.has_value() == base64_decode(parts->payload).has_value());
    }
    if (decoded) {
        check(decoded->mime_type == parts->mime_type);
        check(base64_encode(decoded->bytes) == parts->payload);
        // The media type stops before the first ";" and ",", so it always survives being written back.
        const auto again = decode_data_url(make_data_url(decoded->mime_type, decoded->bytes));
        check(again && again->mime_type == decoded->mime_type && again->bytes == decoded->bytes);
    }

    if (const auto payload = decode_data_url_payload(input)) {
        check(base64_decode(base64_encode(*payload)) == *payload);
    }
    return 0;
}
