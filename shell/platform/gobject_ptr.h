#pragma once
// Owners for GLib resources, so no early return leaks a reference.

#include <glib-object.h>

#include <memory>
#include <string>

namespace vistaloom {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

/// Takes ownership of a GError out-parameter: `GError* raw = nullptr; f(&raw); auto error = take(raw);`
inline GErrorPtr take_error(GError* error) {
    return GErrorPtr(error);
}

inline std::string error_text(const GError* error) {
    return error != nullptr ? error->message : "未知错误";
}

} // namespace vistaloom
