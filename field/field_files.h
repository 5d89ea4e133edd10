// Which files are fields: the rule that only regular files count, and how a .mim finds its
// tile list beside it. Names are byte strings (paths as the file system takes them).
#pragma once

#include <optional>
#include <string>

// True when a regular file (after following links) is found at FileName. Folders and special
// files such as named pipes, devices and sockets never count: reading them could block forever
// or never end.
bool IsRegularFile(const std::string& FileName);

// The tile list of the field whose .mim is MimFile: the name with its extension replaced by
// ".map" when that is a regular file, else by ".dat" when that is one. When neither exists with
// exactly that name, the regular files of the .mim's folder are searched for one whose name
// matches in any letter case (ASCII), again ".map" before ".dat", taking the first in byte-wise
// order when several match: the fields come from file systems that ignore letter case.
// The extension begins at the last '.' of the name (not of a folder); a name without one gets
// the extension appended. Returns the path (the .mim's folder part, then the name found), or
// nothing when there is no tile list. Never throws for a folder that cannot be read.
std::optional<std::string> FindTileList(const std::string& MimFile);
