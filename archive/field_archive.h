// The game's archives read from the inside: a .fs/.fi/.fl set (the stored files' bytes, a table
// of 12-byte records, and one Windows path a line), sets nested inside sets, and the remastered
// release's .zzz that wraps one set per language. Fields are listed through every level of
// nesting and handed to the field loaders from memory.
//
// Every size and offset that an archive records is checked against the data before anything is
// read or allocated; an entry that does not fit fails alone, with a message naming the archive
// and the entry.
#pragma once

#include "field_background.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// An archive entry or an archive that cannot be read: the text names the archive and the entry.
class EArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opening an archive was cancelled by its caller; nothing of it is kept.
class EArchiveCancelled : public EArchiveError {
public:
    using EArchiveError::EArchiveError;
};

// Asked now and then while an archive is listed; true stops the listing (see TFieldArchive::Open).
using TCancelCheck = std::function<bool()>;

// Largest unpacked size that an entry may record; a larger one is refused before allocating.
inline constexpr std::uint32_t ArchiveMaxEntrySize = 256u * 1024u * 1024u;
// Most bytes that opening an archive may unpack from its LZS and LZ4 entries while it lists
// nested sets (their tables, and the .fs files that hold sets nested deeper). An install's
// nested sets are stored and only their tables packed: listing the 900-field benchmark archive
// unpacks 126 KiB, the demo archives under 1 KiB; 64 MiB is 500 times the first and takes well
// under a second to unpack. Decoding reads little more than it gives, so this bounds the work
// too. Beyond the limit the remaining nested sets are not opened, each reported in Problems().
inline constexpr std::uint64_t ArchiveMaxListingUnpacked = 64u * 1024u * 1024u;
// Levels of archives followed, the opened archive counting as the first. An archive can contain
// itself, so a set nested deeper than this is kept as plain stored files.
inline constexpr int ArchiveMaxLevels = 4;

// How much of an archive opening lists.
enum class EArchiveListing {
    // Every nested set is opened: each field is listed from its own .mim, with its tile list.
    Complete,
    // A field's own set (a nested set stored in a "mapdata" folder, any case, whose table holds at
    // most ArchiveMaxFieldSetEntries records, as the PC release keeps one set per field) is not
    // opened: it is listed as one field named after the set, and opened when the field is first
    // asked for. Listing then reads the outer tables alone, which is what makes it fast where each
    // read is dear (a file in a browser). Other sets are opened as Complete opens them.
    // Assumed: the public pages on the .fs/.fi/.fl set say nothing of how field.fs nests one set per
    // field; the rule follows the layout that the demo archives are made in. An archive laid out
    // otherwise is listed completely (slower, the same fields); a small set in "mapdata" holding
    // several fields would list only the one named after it (else its first).
    FieldSetsWhenAsked,
};
// Records of a set's table up to which a set in a "mapdata" folder is taken for one field's set.
inline constexpr std::uint32_t ArchiveMaxFieldSetEntries = 256;

// One field of an archive.
struct TArchiveField {
    std::string Name;         // the .mim's file stem as stored, e.g. "bccent_1"
    std::string Path;         // display path of the .mim through every level of nesting, e.g.
                              // "field.fs/C:\ff8\Data\eng\FIELD\mapdata\bc\bccent_1\bccent_1.mim"
                              // (levels joined by "/" after each archive name; inner paths as stored)
    std::string Language;     // the language folder: "eng", "fre", ... (the folder after "Data"
                              // in an inner path), else the .zzz's "lang-xx" folder; empty if none;
                              // "other" when the stored folder is no plain name (IsPlainName)
    std::string OutputName;   // what output files of the field are named after: Name when it is a
                              // plain name (IsPlainName), else "field" and its number in Fields()
                              // counted from 1, so that no stored name ever becomes a path
    std::string TileListPath; // display path of the tile list (.map, else .dat); empty when none
    // A field of a set not yet opened (EArchiveListing::FieldSetsWhenAsked): Name is the set's
    // stem, Path the display path of its .fs and TileListPath empty, until the field is first
    // asked for; Path and TileListPath then describe its .mim and tile list as above.
};

// One stored file that is not itself a followed archive: what extraction writes.
struct TArchiveEntry {
    std::string Path;        // display path through every level of nesting, as for a field
    std::string StoredPath;  // the path as its own archive stores it, e.g. "C:\ff8\...\x.inf"
    std::uint32_t Size = 0;  // unpacked size as recorded
};

class TFieldArchive {
public:
    // Opens a .fs/.fi/.fl set named by any of its three files, or a .zzz. Reads the tables and
    // lists the fields through every level of nesting (at most ArchiveMaxLevels levels). Entries
    // that fail while listing are recorded in Problems() and skipped. Throws EFileError/
    // EArchiveError when the archive itself cannot be opened or its table is unreadable.
    // The .fs or .zzz is kept open and read where needed: listing reads the tables alone, and
    // each entry is read when it is asked for.
    // Cancelled, when given, is called from the opening thread between entries; once it returns
    // true, Open stops and throws EArchiveCancelled.
    // With EArchiveListing::FieldSetsWhenAsked, a field's set is opened when the field is first
    // asked for (LoadField, LoadFieldMim, EntryBeside, FieldEntries): those then throw
    // EArchiveError naming the set when it cannot be opened or holds no .mim (the one named after
    // the set, else the first), and opening it adds its files to Entries() and its problems to
    // Problems(). Such an archive is for one thread at a time.
    static std::unique_ptr<TFieldArchive> Open(const std::string& FileName, const TCancelCheck& Cancelled = {},
                                               EArchiveListing Listing = EArchiveListing::Complete);
    // The same for a set or a .zzz held in memory, named Name in paths and messages (as
    // "field.fs" or "main.zzz" would be). Throws EArchiveError as Open does.
    static std::unique_ptr<TFieldArchive> OpenSet(const std::string& Name, std::vector<std::uint8_t> Fs,
                                                  const std::vector<std::uint8_t>& Fi,
                                                  const std::vector<std::uint8_t>& Fl,
                                                  EArchiveListing Listing = EArchiveListing::Complete);
    static std::unique_ptr<TFieldArchive> OpenZzz(const std::string& Name, std::vector<std::uint8_t> Zzz,
                                                  EArchiveListing Listing = EArchiveListing::Complete);

    ~TFieldArchive();
    TFieldArchive(const TFieldArchive&) = delete;
    TFieldArchive& operator=(const TFieldArchive&) = delete;

    const std::string& FileName() const;
    const std::vector<TArchiveField>& Fields() const;   // in archive order
    const std::vector<std::string>& Problems() const;   // messages naming archive and entry
    // The bytes that opening unpacked from LZS and LZ4 entries (nested sets' tables, and nested
    // .fs files that hold further sets); at most ArchiveMaxListingUnpacked.
    std::uint64_t ListingUnpackedBytes() const;

    // Loads field Index (its .mim through LoadMimBuffer, then its tile list through LoadMapBuffer)
    // into Field. Both entries are unpacked before Field is touched. Throws EArchiveError naming
    // the entry when the field or its tile list is missing or cannot be unpacked, and
    // std::out_of_range for an Index past Fields(); EDibError as the loaders do. When the opened
    // file changed on disk since (it shrank, or its size or modification time differs), throws
    // EArchiveError naming the archive and the entry: "the archive changed on disk; open it
    // again"; never a signal. Safe to call from several threads at once.
    void LoadField(std::size_t Index, TVellum& Field) const;
    // Loads only the .mim of field Index, as LoadField does; a missing tile list is no error.
    void LoadFieldMim(std::size_t Index, TVellum& Field) const;

    // Every stored file (not only fields), in archive order, without the sets that were
    // followed as nested archives (their contents are listed instead).
    const std::vector<TArchiveEntry>& Entries() const;
    // The unpacked bytes of entry Index of Entries(). Throws EArchiveError naming the archive and
    // the entry when it points past the data or does not unpack to its recorded size, and
    // std::out_of_range for an Index past Entries(); EArchiveError as LoadField does when the
    // file changed on disk. Safe to call from several threads at once.
    std::vector<std::uint8_t> ReadEntry(std::size_t Index) const;
    // The first MaxBytes bytes of entry Index (all of it when it is shorter), as ReadEntry reads
    // them but unpacking little more than those bytes: a large entry costs no more than its start.
    // Throws as ReadEntry does; an entry that fails past its first MaxBytes bytes may be read
    // without error.
    std::vector<std::uint8_t> ReadEntryStart(std::size_t Index, std::size_t MaxBytes) const;
    // The entry of Entries() beside field Index's .mim, in its folder of the same archive, whose
    // own name is Name in any letter case (ASCII); nothing when there is none. The first one in
    // archive order when several are. Looked up, not searched: its cost does not grow with the
    // archive. Throws std::out_of_range for an Index past Fields().
    std::optional<std::size_t> EntryBeside(std::size_t Index, const std::string& Name) const;
    // The entries of Entries() that belong to field Index: the stored files in the folder of its
    // .mim, in the same archive (the .mim, its tile list, and the field's other files).
    std::vector<std::size_t> FieldEntries(std::size_t Index) const;

private:
    struct TImpl;
    explicit TFieldArchive(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> Impl_;
};

// True when FileName's extension (any case) is .fs, .fi, .fl or .zzz.
bool IsArchiveFileName(const std::string& FileName);

// The fields of Archive called Name (any case). With a Language, only the fields of that
// language folder ("eng", or a .zzz's "lang-en", also given as "en"); without one, when the name
// occurs in several languages, those of "eng" if it is one of them. Indices into Fields(), in
// archive order: none when the name is unknown, several when it stays ambiguous.
std::vector<std::size_t> FindFields(const TFieldArchive& Archive, const std::string& Name,
                                    const std::string& Language);

// Where a stored path lands below an extraction folder: its folders and name joined by '/', the
// drive letter dropped ("C:\ff8\x.mim" gives "ff8/x.mim"), "." and empty parts left out.
// Returns an empty string and sets Reason when the path would leave the folder or cannot be a
// file name here: a ".." part, an absolute, UNC or drive-relative path, a control character, a
// ':' after the drive letter, no name at all (and on Windows the characters and device names it
// forbids). Never touches the file system.
std::string ExtractionPath(const std::string& StoredPath, std::string& Reason);
