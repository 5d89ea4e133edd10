// vellum-tool info: the layout, tiles, layers and animations, as text or as one JSON object, which
// also holds the field's scene.
#pragma once

#include "tool_fields.h"

#include <QJsonObject>
#include <QStringList>

#include <iosfwd>

struct TInfoRequest {
    TFieldSource Field;
    bool Json = false;
};
// Loads the field and writes its description to Out. Throws TToolError naming the file for a
// field that cannot be loaded.
void RunInfo(const TInfoRequest& Request, std::ostream& Out);

// Adds the keys of Scene that it holds to Info: "walkmesh" (triangle count, bounds of the
// vertices' words), "gateways" (those in use: line, destination field's number and name from
// Names or null, destination point), "triggers" (those in use: line, door), "camera" (entry 0:
// axes, position, zoom), and "scene_problems" (the scene files that could not be read). Adds
// nothing for a field without a scene.
void AddSceneJson(const TFieldScene& Scene, const TFieldNames& Names, QJsonObject& Info);

// Parses the command line of 'info' (the program, the command, its arguments) and runs it,
// writing to stdout. Returns the exit status; throws as RunInfo does, and TUsageError for a
// wrong command line.
int InfoCommand(const QStringList& Arguments);
