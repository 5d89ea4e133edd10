// What the archive fuzz targets check on any archive the reader opened: every field and every
// entry can be asked for, and fails, if at all, with the archive's own error (a field whose set is
// opened when asked for may fail so in any of its calls); extraction paths never leave their
// folder.
#pragma once

#include "field_archive.h"
#include "fuzz_support.h"

#include <new>
#include <string>

namespace fuzz {

inline void CheckExtractionPath(const std::string& Stored)
{
    std::string reason;
    const std::string path = ExtractionPath(Stored, reason);
    Check(path.empty() != reason.empty(), "an extraction path with a reason, or none without one");
    if (path.empty())
        return;
    Check(path.front() != '/' && path.back() != '/', "an extraction path that is absolute or ends in a folder");
    Check(path.find('\\') == std::string::npos && path.find(':') == std::string::npos,
          "an extraction path with a backslash or a colon");
    Check(("/" + path + "/").find("/../") == std::string::npos && ("/" + path + "/").find("/./") == std::string::npos &&
              path.find("//") == std::string::npos,
          "an extraction path with a '..', '.' or empty part");
    for (const char c : path)
        Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "an extraction path with a control character");
}

inline void CheckArchive(const TFieldArchive& Archive)
{
    const auto& fields = Archive.Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Check(!FindFields(Archive, fields[i].Name, fields[i].Language).empty(), "a listed field cannot be found");
        TVellum field;
        try {
            Archive.LoadField(i, field);
            if (field.TileCount > 0 && field.TileCount < 4096) {
                TAnimSet all;
                all.set();
                const std::vector<std::uint8_t> frames(256, 0);
                field.Render(all, frames);
            }
        } catch (const EArchiveError&) {
        } catch (const EDibError&) {
        } catch (const std::bad_alloc&) {
        }
        try {
            for (const std::size_t e : Archive.FieldEntries(i))
                Check(e < Archive.Entries().size(), "a field's entry past the entries");
        } catch (const EArchiveError&) {
            // a field's set opened when asked for, which could not be
        }
    }
    Check(Archive.Fields().size() == fields.size(), "asking for a field changed how many there are");
    for (std::size_t i = 0; i < Archive.Entries().size(); ++i) {
        const TArchiveEntry& entry = Archive.Entries()[i];
        CheckExtractionPath(entry.StoredPath);
        try {
            const std::vector<std::uint8_t> bytes = Archive.ReadEntry(i);
            Check(bytes.size() == entry.Size, "an entry read with another size than recorded");
        } catch (const EArchiveError&) {
        }
    }
}

} // namespace fuzz
