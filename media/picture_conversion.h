#pragma once
// Pictures the web view cannot decode (HEIC/HEIF, TIFF), turned on import into PNG or JPEG that it
// can: photographs become JPEG; pictures with transparency, or stored without loss, become PNG.

#include "base/picture_limits.h"
#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vistaloom {

struct ConvertedPicture {
    std::string bytes;       ///< a complete PNG or JPEG file
    std::string mime_type;   ///< "image/png" or "image/jpeg"
    std::string source_type; ///< what the original is: "image/heic", "image/heif", "image/tiff", …
};

/// Decodes `picture` (the bytes of a HEIC/HEIF or TIFF file; the kind is told by its content, not its
/// name) and encodes it again as JPEG (HEIC/HEIF photos and JPEG-compressed TIFF, quality 92) or PNG
/// (everything with transparency, every other TIFF). The picture is turned and mirrored as it is meant
/// to be shown; of a TIFF with several pages the first is taken. A JPEG or PNG under another name is
/// answered as it is. Fails with a text beginning "无法解码图片: " for damaged files, other kinds and
/// pictures of more than `pixel_limit` pixels or with a side past kPictureSideLimit.
std::expected<ConvertedPicture, std::string> convert_picture(std::string_view picture,
                                                             uint64_t pixel_limit = kPicturePixelLimit);

/// `{"path"}` (a file the user handed over, read up to the picture read limit) →
/// `{"dataUrl", "mimeType", "name", "convertedFrom"}`: the converted picture as a data URL, its media
/// type, the file's name with the new extension (".png" or ".jpg"), and the original's media type.
Reply convert_import_picture(const CommandArgs& args, CommandContext& context);

} // namespace vistaloom
