#pragma once
// The application's identity, fixed at build time.

namespace vistaloom {

inline constexpr const char* kProductName = "VistaLoom";
inline constexpr const char* kVersion = VISTALOOM_VERSION; // from project() in CMakeLists.txt
inline constexpr const char* kAppId = "com.vistaloom.board";
inline constexpr const char* kPackageName = "vistaloom";
inline constexpr const char* kDescription = "Local-first visual reference and moodboard tool.";

inline constexpr const char* kBoardExtension = "vistaloom";
inline constexpr const char* kOpenProjectFilesEvent = "vistaloom://open-project-files";

// The page is served from a scheme of our own; its origin is the only one that may call commands and
// read the picture server's answers.
inline constexpr const char* kAppScheme = "vistaloom";
inline constexpr const char* kAppOrigin = "vistaloom://app";
inline constexpr const char* kPageUrl = "vistaloom://app/index.html";

// The one window.
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "VistaLoom";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 960;
inline constexpr int kWindowMinHeight = 640;

} // namespace vistaloom
