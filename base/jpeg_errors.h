#pragma once
// libjpeg reports fatal errors through a callback that must not return: it jumps back to the call. Everything
// that call changes lives in a struct outside the frame that calls setjmp.

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace vistaloom {

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] inline void jpeg_fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a truncated file) are not printed: what is there is decoded, as browsers do.
inline void jpeg_quiet(j_common_ptr, int) {}

/// Makes `errors` a manager whose fatal errors jump to `errors.jump`; answers it for the struct's `err`.
inline jpeg_error_mgr* install_jpeg_errors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_quiet;
    return &errors.manager;
}

} // namespace vistaloom
