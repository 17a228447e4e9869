/*
 * Recognises HEIF content and decodes its primary picture with libheif into 8-bit interleaved RGB
 * or RGBA rows, which the shared encoder turns into JPEG or PNG. convert_heif works in a fixed
 * order: initialise libheif once, read the media type, parse the caller's bytes, get the primary
 * handle, check the size, decode with the file's own transforms, check the plane, undo
 * premultiplied alpha, then encode. Each libheif object is held by a unique_ptr with a matching
 * deleter, so every early return frees whatever was already allocated.
 */
#include "media/heif_decoding.h"

#include "media/picture_codec.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vistaloom::conversion {

namespace {

// Each deleter hands a libheif object back to its own release call, so the unique_ptrs in
// convert_heif free it on every path out, failures included.
struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

} // namespace

bool is_heif(std::string_view bytes) {
    // Twelve bytes are the least that can hold an ISO box's size, its "ftyp" type and a major
    // brand, so anything shorter is refused without asking libheif.
    if (bytes.size() < 12) {
        return false;
    }
    // Only the first MiB (1 << 20 bytes) is offered, which also keeps the length within int for
    // larger inputs. "Unsupported" counts as HEIF too, so such a file reaches convert_heif and
    // fails with libheif's own message instead of falling through to the JPEG and PNG checks.
    const heif_filetype_result kind =
        heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

std::expected<ConvertedPicture, std::string> convert_heif(std::string_view bytes, uint64_t pixel_limit) {
    // Loads the decoder plugins once; the count of calls is kept for the process's lifetime.
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const char* kind =
        heif_get_file_mime_type(data, static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
    // When libheif names no type, or an empty one, the picture is reported as "image/heif".
    std::string source_type = kind != nullptr && *kind != '\0' ? kind : "image/heif";

    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) {
        return undecodable("内存不足");
    }
    // The context reads the caller's buffer without copying it, so `bytes` must outlive the
    // context; it does, because the context is freed when this function returns.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        return undecodable(kDamaged, error.message);
    }
    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    // The handle is wrapped before its error is checked, so it is released whichever way the call
    // turned out.
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(raw_handle);
    if (error.code != heif_error_Ok) {
        return undecodable(kDamaged, error.message);
    }
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    // Width and height come from the handle, so an oversized picture is refused by check_size
    // before any pixel memory is decoded; zero sides are refused there too.
    if (width < 0 || height < 0) {
        return undecodable(kDamaged, "图片没有尺寸");
    }
    if (auto size = check_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height), pixel_limit);
        !size) {
        return std::unexpected(size.error());
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    // Rotation, mirroring and cropping (irot, imir, clap) are applied: they say how the picture is
    // shown. EXIF orientation inside a HEIF is not: the transforms already stand for it.
    options->ignore_transformations = 0;
    // Samples deeper than 8 bits are reduced to 8, which the bits-per-pixel check below and both
    // encoders require.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    // With alpha each pixel takes 4 interleaved bytes (RGBA), without it 3 (RGB); `channels` below
    // must match this choice.
    error =
        heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<heif_image, HeifImageRelease> image(raw_image);
    if (error.code != heif_error_Ok || !image) {
        return undecodable(kDamaged, error.message);
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Row geometry is read from the decoded image, since that is what the plane holds after
    // rotation and cropping.
    const int shown_width = heif_image_get_primary_width(image.get());
    const int shown_height = heif_image_get_primary_height(image.get());
    if (plane == nullptr || stride <= 0 || shown_width <= 0 || shown_height <= 0 ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        return undecodable("不支持的 HEIF 像素格式");
    }
    const int channels = alpha ? 4 : 3;
    // Premultiplied samples are divided back in place, in libheif's own plane, before encoding.
    if (alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0) {
        unpremultiply(plane, static_cast<size_t>(stride), shown_width, shown_height, channels);
    }
    // The plane is encoded where it lies, with libheif's stride; `image` stays alive until encoded
    // has returned. As a photo it becomes JPEG unless some pixel is transparent.
    return encoded(Rows{shown_width, shown_height, channels, plane, static_cast<size_t>(stride)}, true,
                   std::move(source_type));
}

} // namespace vistaloom::conversion
