#pragma once
// The application's identity, fixed at build time.

namespace vistaloom {

inline constexpr const char* kProductName = "VistaLoom";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kAppId = "com.vistaloom.board";
inline constexpr const char* kPackageName = "vistaloom";
inline constexpr const char* kDescription = "Local-first visual reference and moodboard tool.";

inline constexpr const char* kBoardExtension = "vistaloom";
inline constexpr const char* kOpenProjectFilesEvent = "vistaloom://open-project-files";

// The one window.
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "VistaLoom";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 960;
inline constexpr int kWindowMinHeight = 640;

} // namespace vistaloom
