#pragma once
// Writing what the page's export produced: one PNG per artboard, or one PDF with a page per artboard,
// to places the user picks in a dialog.

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

namespace vistaloom {

/// The largest page side in points; larger sizes (and anything below 1) are clamped.
inline constexpr double kMaxPdfPageSide = 14400;

Reply export_artboards(const CommandArgs& args, CommandContext& context);
Reply export_pdf(const CommandArgs& args, CommandContext& context);

/// A page size as the PDF declares it: clamped to 1 … 14400, 1 for a value that is not a finite number.
double clamp_pdf_page_side(double value);

} // namespace vistaloom
