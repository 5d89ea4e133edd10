// The viewer's remembered settings: where they are kept and the keys they are kept under.
#pragma once

#include <QSettings>

#include <memory>

namespace vellum {

// The settings of the application as named by QCoreApplication's organisation and application
// names, in an INI file of the user's configuration (QSettings::setPath moves it, as tests do).
std::unique_ptr<QSettings> ViewerSettings();

inline constexpr char LastOpenFolderKey[] = "Folders/Open";
inline constexpr char LastSaveFolderKey[] = "Folders/Save";
inline constexpr char RecentFilesKey[] = "RecentFiles";
inline constexpr char GeometryKey[] = "Window/Geometry";
inline constexpr char ZoomKey[] = "View/Zoom";
inline constexpr char FitKey[] = "View/FitToWindow";
inline constexpr char SpeedKey[] = "View/PlaybackSpeed";
inline constexpr char TransparentKey[] = "View/TransparentPng";
inline constexpr char LayersShownKey[] = "View/Layers";
inline constexpr char InspectorShownKey[] = "View/TileInspector";

inline constexpr int MaxRecentFiles = 10;

} // namespace vellum
