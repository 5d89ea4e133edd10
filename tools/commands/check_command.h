// vellum-tool check: what will go wrong when a field is modded for a loader, found before the game
// is started: texels that tiles share but the layout cannot carry, tiles off the grid, mixed
// texel sizes on a page, animations, and with a mod its files.
#pragma once

#include "mod_layouts.h"
#include "tool_fields.h"

#include <QStringList>

#include <iosfwd>
#include <string>

struct TCheckRequest {
    TFieldSource Field;
    std::string Mod;      // a mod root to check as well; empty for none
    TModLayoutKind Layout = TModLayoutKind::Ffnx;
    std::string Language; // ffnx's language folder; empty for none
    bool Json = false;
};

// Checks the field (and the mod) and writes one line per finding to Out, or with Json one JSON
// document. A finding is a problem when the loader would show something else than the field
// (a texel the layout cannot carry, a texture missing, unusable or with holes), else a warning or a
// note. Returns ExitFailed when there is a problem, else 0. Throws TUsageError for --lang with a
// layout without language folders, TToolError naming the file for a field that cannot be loaded.
int RunCheck(const TCheckRequest& Request, std::ostream& Out);

// Parses the command line of 'check' (the program, the command, its arguments) and runs it.
// Returns the exit status; throws as RunCheck does, and TUsageError for a wrong command line.
int CheckCommand(const QStringList& Arguments);
