// File-name rules of the viewer. Names are byte strings (full paths, as the file system takes
// them); nothing here converts their encoding.
#pragma once

#include <string>
#include <vector>

namespace vellum {

// Everything up to and including the last path separator: '/' (on Windows also '\' and a drive
// colon). Empty when the name has none.
std::string PathPart(const std::string& FileName);

// The rest of the name after PathPart: the file's name with its extension.
std::string NamePart(const std::string& FileName);

// FileName with the extension replaced by Extension (which brings its own dot, or is empty to
// remove the extension). The extension begins at the last '.' of the name part; a name part
// without a dot gets Extension appended. Dots in folder names never count.
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);

// True when a regular file (after following links) is found at FileName. Folders, and special
// files such as pipes that would block a read, never count: the engine's rule (IsRegularFile),
// which vellum-tool follows too.
bool FileExists(const std::string& FileName);

// The names (name parts) of the regular files in Folder whose names end in ".mim", in any letter
// case, hidden ones included, sorted byte-wise. Folder is a path part as PathPart returns it;
// empty means the current folder. A folder that cannot be read gives an empty list.
std::vector<std::string> ListMimFiles(const std::string& Folder);

} // namespace vellum
