// The viewer's remembered settings: where they are kept and the keys they are kept under.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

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
inline constexpr char OverlayWalkmeshKey[] = "View/Overlays/Walkmesh";
inline constexpr char OverlayGatewaysKey[] = "View/Overlays/Gateways";
inline constexpr char OverlayTriggersKey[] = "View/Overlays/Triggers";
inline constexpr char OverlayCameraKey[] = "View/Overlays/Camera";

inline constexpr int MaxRecentFiles = 10;

// The field last viewed in each archive, most recent archive first: an array of entries with an
// ArchiveKey (the archive's path) and a FieldKey (the field's path through it, as bytes).
inline constexpr char ArchiveFieldsKey[] = "ArchiveFields";
inline constexpr char ArchiveKey[] = "Archive";
inline constexpr char FieldKey[] = "Field";
inline constexpr int MaxRememberedArchives = 50;

// The mod folder chosen for the fields of each field folder (or archive), most recent first: an
// array of entries with a ModPlaceKey (the folder or archive) and a ModRootKey (the mod folder).
inline constexpr char ModFoldersKey[] = "ModFolders";
inline constexpr char ModPlaceKey[] = "Place";
inline constexpr char ModRootKey[] = "Mod";
inline constexpr int MaxRememberedMods = 50;

// The path through the archive at ArchivePath (TArchiveField::Path, as bytes) of the field last
// viewed in it; empty when none is remembered.
QByteArray LastViewedField(const QString& ArchivePath);
// Remembers FieldPath as the field last viewed in the archive at ArchivePath, ahead of every other
// archive; the MaxRememberedArchives archives viewed last are kept.
void RememberViewedField(const QString& ArchivePath, const QByteArray& FieldPath);

} // namespace vellum
