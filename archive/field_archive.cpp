#include "field_archive.h"

#include "archive_file.h"
#include "field_files.h"
#include "lzs.h"

#include <lz4.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>

namespace {

constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);
// The language of a field whose language folder is stored under a name that could not be a
// folder of ours (a "..", a drive, a separator): it may become part of an output path.
const char* const UnplainLanguage = "other";

// A .fi record: u32 unpacked size, u32 offset into the .fs, u32 compression.
constexpr std::size_t FiRecordSize = 12;
constexpr std::uint32_t Stored = 0;
constexpr std::uint32_t Lzs = 1; // u32 stream length L, then L bytes of LZS stream
constexpr std::uint32_t Lz4 = 2; // u32 length L, "4ZL_", u32 unpacked size, LZ4 block of L - 8
constexpr std::uint8_t Lz4Magic[4] = {'4', 'Z', 'L', '_'};
constexpr std::uint32_t Lz4HeaderSize = 8;

// An LZS group is a flag byte and up to eight items; a two-byte reference gives at most 18
// bytes, so a stream never gives more than 144 bytes for every 17 it holds.
constexpr std::uint64_t LzsMaxRatio = 9;
// An LZ4 match length grows by 255 for every extra byte.
constexpr std::uint64_t Lz4MaxRatio = 256;

// Bounds on what an archive may make the reader do while opening: a hostile archive that holds
// itself many times over must not list forever nor unpack gigabytes of tables.
constexpr std::size_t MaxTotalEntries = std::size_t{1} << 18;
constexpr std::uint64_t MaxTableBytes = 256u * 1024u * 1024u; // unpacked .fi and .fl of nested sets
constexpr std::size_t MaxProblems = 1000;
// Nested .fs files that had to be unpacked stay cached up to this many bytes in all; beyond it the
// least recently used one is dropped and unpacked again when it is next needed.
constexpr std::size_t MaxCachedBytes = 64u * 1024u * 1024u;
// A .zzz's table is read in pieces of this many bytes.
constexpr std::uint64_t ZzzTablePiece = 64u * 1024u;

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t ReadU64(const std::uint8_t* p)
{
    return std::uint64_t{ReadU32(p)} | std::uint64_t{ReadU32(p + 4)} << 32;
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string Text)
{
    for (char& c : Text)
        c = LowerChar(c);
    return Text;
}

bool EqualNoCase(const std::string& A, const std::string& B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
               return LowerChar(a) == LowerChar(b);
           });
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The key under which a stored path is looked up: lower case, '/' as '\'.
std::string PathKey(const std::string& Path)
{
    std::string key = Lower(Path);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

// The last part of a path, after its last '\' or '/'.
std::string LastPart(const std::string& Path)
{
    const auto it = std::find_if(Path.rbegin(), Path.rend(), IsSeparator);
    return std::string(it.base(), Path.end());
}

// The extension of a path's last part, lower-cased and without its dot; empty when none.
std::string ExtensionOf(const std::string& Path)
{
    const std::string name = LastPart(Path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lower(name.substr(dot + 1));
}

std::vector<std::string> SplitPath(const std::string& Path)
{
    std::vector<std::string> parts(1);
    for (char c : Path) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Bytes held either by the archive's memory, which outlives them, or by a block of their own.
struct TBytes {
    std::shared_ptr<const std::vector<std::uint8_t>> Owner;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

TBytes OwnedBytes(std::vector<std::uint8_t> Bytes)
{
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(Bytes));
    return {owner, owner->data(), owner->size()};
}

struct TRawEntry {
    std::string Path;              // as stored
    std::uint64_t Offset = 0;
    std::uint32_t Size = 0;        // unpacked size (.fi), stored size (.zzz)
    std::uint32_t Compression = Stored;
};

// One archive: the opened file, or a set stored in another archive.
struct TLevel {
    std::string Name;              // display name: "field.fs", "field.fs/C:\...\x.fs"
    int Depth = 1;
    std::size_t Parent = NoIndex;  // the level that stores this one's .fs; none for the opened file
    std::size_t DataEntry = 0;     // that .fs's entry in Parent
    std::vector<TRawEntry> Entries;
    std::unordered_map<std::string, std::size_t> ByPath; // PathKey -> first entry of that path
    std::vector<std::size_t> Leaves; // per entry: its index in TFieldArchive::Entries(), or NoIndex
};

struct TEntryRef {
    std::size_t Level = 0;
    std::size_t Entry = 0;
};

// A field's set listed as one field and opened when the field is first asked for.
struct TWaitingSet {
    std::size_t Level = 0; // the level that stores the set's three files
    std::size_t Fs = 0, Fi = 0, Fl = 0;
    bool Opened = false;
    std::string Error;     // why it could not be opened; empty while it has not been tried
};

} // namespace

struct TFieldArchive::TImpl {
    std::string FileName;
    std::unique_ptr<TArchiveFile> File; // the opened .fs or .zzz, read where needed
    std::vector<std::uint8_t> Memory;   // or the bytes it was opened from
    std::uint64_t TopSize = 0;
    std::deque<TLevel> Levels; // a deque: levels are added while others are referred to
    std::vector<TArchiveField> Fields;
    std::vector<TEntryRef> FieldMims;
    std::vector<std::size_t> FieldTileLists; // entry in the .mim's level, or NoIndex
    std::vector<TArchiveEntry> Entries;
    std::vector<TEntryRef> EntryRefs;
    std::vector<std::string> Problems;
    std::size_t MoreProblems = 0;
    std::size_t TotalEntries = 0;
    std::uint64_t TableBytes = 0;
    bool Listing = true;                       // false once the archive is listed
    mutable std::uint64_t ListingUnpacked = 0; // bytes unpacked while listing
    mutable bool ListingBudgetSpent = false;   // once it is, nothing more is unpacked while listing

    // While listing, counts the recorded size of entry Entry of Level, about to be unpacked,
    // against ArchiveMaxListingUnpacked; fails it, and every entry after it, when it does not fit.
    // A no-op once the archive is listed.
    void SpendListingBudget(std::size_t Level, std::size_t Entry) const
    {
        if (!Listing)
            return;
        const std::uint32_t size = Levels[Level].Entries[Entry].Size;
        if (ListingBudgetSpent || size > ArchiveMaxListingUnpacked - ListingUnpacked) {
            ListingBudgetSpent = true;
            Fail(Level, Entry, "listing would unpack more than the " +
                                   std::to_string(ArchiveMaxListingUnpacked >> 20) +
                                   " MiB allowed for one archive; this and the remaining nested sets are not opened");
        }
        ListingUnpacked += size;
    }
    TCancelCheck Cancelled;
    std::size_t Steps = 0; // entries looked at while listing, for asking Cancelled now and then

    bool FieldSetsWhenAsked = false;      // EArchiveListing::FieldSetsWhenAsked
    std::vector<TWaitingSet> WaitingSets;
    std::vector<std::size_t> FieldWaiting; // per field: its set in WaitingSets, or NoIndex
    // While a waiting set is opened: the .mim files found in it, which then make no fields.
    std::vector<TEntryRef>* FoundMims = nullptr;

    // Called once for every entry listed; asks Cancelled every 64 entries.
    void Step()
    {
        if (Cancelled && ++Steps % 64 == 0 && Cancelled())
            throw EArchiveCancelled(FileName + ": opening was cancelled");
    }

    mutable std::mutex CacheMutex;
    mutable std::unordered_map<std::size_t, TBytes> Cache; // unpacked .fs of a level
    mutable std::list<std::size_t> CacheOrder;             // most recently used first
    mutable std::size_t CachedBytes = 0;

    void AddProblem(std::string Text)
    {
        if (Problems.size() < MaxProblems)
            Problems.push_back(std::move(Text));
        else
            ++MoreProblems;
    }

    std::string EntryName(std::size_t Level, std::size_t Entry) const
    {
        const TRawEntry& e = Levels[Level].Entries[Entry];
        return Levels[Level].Name + ": " + (e.Path.empty() ? "entry " + std::to_string(Entry + 1) : e.Path);
    }

    [[noreturn]] void Fail(std::size_t Level, std::size_t Entry, const std::string& Reason) const
    {
        throw EArchiveError(EntryName(Level, Entry) + ": " + Reason);
    }

    std::string ReadingName(const TEntryRef& Reading) const;
    TBytes ReadTop(std::uint64_t Offset, std::size_t Length, const TEntryRef& Reading) const;
    std::uint64_t Available(std::size_t Level, std::size_t Entry) const;
    std::uint64_t LevelSize(std::size_t Level) const;
    TBytes ReadAt(std::size_t Level, std::uint64_t Offset, std::size_t Length, const TEntryRef& Reading) const;
    TBytes UnpackedLevel(std::size_t Level) const;
    // The entry's bytes, or only its first Limit bytes: then no more than those are unpacked.
    TBytes Unpack(std::size_t Level, std::size_t Entry, std::size_t Limit = SIZE_MAX) const;
    TBytes ReadRaw(std::size_t Level, std::size_t Entry) const { return Unpack(Level, Entry); }

    void ParseSet(TLevel& Level, const TBytes& Fi, const TBytes& Fl);
    void ParseZzz(TLevel& Level);
    std::size_t OpenSet(std::size_t Parent, std::size_t Fs, std::size_t Fi, std::size_t Fl);
    void Walk(std::size_t Level);
    void AddLeaf(std::size_t Level, std::size_t Entry);
    bool IsFieldSet(std::size_t Level, std::size_t Fs, std::size_t Fi) const;
    void AddField(TArchiveField Field, const TEntryRef& Mim, std::size_t TileList, std::size_t Waiting);
    std::size_t TileListOf(std::size_t Level, std::size_t Mim) const;
    std::string TileListPath(std::size_t Level, std::size_t TileList) const;
    // Opens the set of field Index when it is still waiting, and points the field at its .mim.
    void OpenWaitingSet(std::size_t Index);
    std::string LanguageOf(std::size_t Level, std::size_t Entry) const;
};

std::string TFieldArchive::TImpl::ReadingName(const TEntryRef& Reading) const
{
    return Reading.Entry == NoIndex ? Levels[Reading.Level].Name : EntryName(Reading.Level, Reading.Entry);
}

TBytes TFieldArchive::TImpl::ReadTop(std::uint64_t Offset, std::size_t Length, const TEntryRef& Reading) const
{
    if (!File)
        return {nullptr, Memory.data() + Offset, Length};
    std::vector<std::uint8_t> bytes(Length);
    bool read = false;
    try {
        read = File->Read(Offset, bytes.data(), Length);
    } catch (const EFileError& e) {
        throw EArchiveError(ReadingName(Reading) + ": " + e.what());
    }
    if (!read)
        throw EArchiveError(ReadingName(Reading) + ": the archive changed on disk; open it again");
    return OwnedBytes(std::move(bytes));
}

std::uint64_t TFieldArchive::TImpl::Available(std::size_t Level, std::size_t Entry) const
{
    const TRawEntry& e = Levels[Level].Entries[Entry];
    if (e.Size > ArchiveMaxEntrySize)
        Fail(Level, Entry, "records an unpacked size of " + std::to_string(e.Size) +
                               " bytes, more than the 256 MiB allowed");
    const std::uint64_t size = LevelSize(Level);
    if (e.Offset > size)
        Fail(Level, Entry, "points past the end of the data");
    return size - e.Offset;
}

std::uint64_t TFieldArchive::TImpl::LevelSize(std::size_t Level) const
{
    const TLevel& level = Levels[Level];
    if (level.Parent == NoIndex)
        return TopSize;
    const TRawEntry& fs = Levels[level.Parent].Entries[level.DataEntry];
    if (fs.Compression != Stored)
        return UnpackedLevel(Level).Size;
    if (fs.Size > Available(level.Parent, level.DataEntry))
        Fail(level.Parent, level.DataEntry, "runs past the end of the data");
    return fs.Size;
}

TBytes TFieldArchive::TImpl::ReadAt(std::size_t Level, std::uint64_t Offset, std::size_t Length,
                                    const TEntryRef& Reading) const
{
    const TLevel& level = Levels[Level];
    if (level.Parent == NoIndex)
        return ReadTop(Offset, Length, Reading);
    const TRawEntry& fs = Levels[level.Parent].Entries[level.DataEntry];
    if (fs.Compression == Stored)
        return ReadAt(level.Parent, fs.Offset + Offset, Length, Reading);
    const TBytes data = UnpackedLevel(Level);
    return {data.Owner, data.Data + Offset, Length};
}

TBytes TFieldArchive::TImpl::Unpack(std::size_t Level, std::size_t Entry, std::size_t Limit) const
{
    const TRawEntry& e = Levels[Level].Entries[Entry];
    const std::uint64_t available = Available(Level, Entry);
    const TEntryRef reading{Level, Entry};
    const bool whole = Limit >= e.Size;
    const std::size_t wanted = whole ? e.Size : Limit;

    if (e.Compression == Stored) {
        if (e.Size > available)
            Fail(Level, Entry, "runs past the end of the data");
        return ReadAt(Level, e.Offset, wanted, reading);
    }
    if (e.Compression != Lzs && e.Compression != Lz4)
        Fail(Level, Entry, "unknown compression " + std::to_string(e.Compression));
    if (available < 4)
        Fail(Level, Entry, "points past the end of the data");
    const std::uint32_t length = ReadU32(ReadAt(Level, e.Offset, 4, reading).Data);
    if (length > available - 4)
        Fail(Level, Entry, "its compressed data run past the end of the data");
    const std::uint64_t at = e.Offset + 4;

    if (e.Compression == Lzs) {
        if (e.Size > LzsMaxRatio * length || length > static_cast<std::uint32_t>(INT32_MAX))
            Fail(Level, Entry, "an LZS stream of " + std::to_string(length) + " bytes cannot give the " +
                                   std::to_string(e.Size) + " bytes recorded");
        SpendListingBudget(Level, Entry);
        // One byte more than recorded, so that a stream giving too much is told apart; only the
        // bytes wanted of a start.
        std::vector<std::uint8_t> out(whole ? std::size_t{e.Size} + 1 : wanted);
        // Decoding stops once that is full: at the latest after as many literals, a flag byte for
        // every eight items and a reference cut short. A longer stream is read only that far.
        const std::uint64_t needed = out.size() + out.size() / 8 + 3;
        const TBytes stream = ReadAt(Level, at, static_cast<std::size_t>(std::min<std::uint64_t>(length, needed)), reading);
        std::int32_t produced = 0;
        LzsDecompress(stream.Data, static_cast<std::int32_t>(stream.Size), out.data(),
                      static_cast<std::int32_t>(out.size()), produced);
        if (static_cast<std::size_t>(produced) != (whole ? e.Size : wanted))
            Fail(Level, Entry, "the LZS stream gives " +
                                   (static_cast<std::size_t>(produced) > e.Size ? "more than " + std::to_string(e.Size)
                                                                                : std::to_string(produced)) +
                                   " bytes, not the " + std::to_string(e.Size) + " recorded");
        out.resize(wanted);
        return OwnedBytes(std::move(out));
    }

    if (length < Lz4HeaderSize || std::memcmp(ReadAt(Level, at, sizeof Lz4Magic, reading).Data, Lz4Magic, sizeof Lz4Magic) != 0)
        Fail(Level, Entry, "not an LZ4 entry (no 4ZL_ header)");
    const std::uint32_t blockSize = length - Lz4HeaderSize;
    if (e.Size > Lz4MaxRatio * blockSize + 16 || blockSize > static_cast<std::uint32_t>(INT_MAX))
        Fail(Level, Entry, "an LZ4 block of " + std::to_string(blockSize) + " bytes cannot give the " +
                               std::to_string(e.Size) + " bytes recorded");
    // A block is read to its end, and one that unpacks to the recorded size is never longer than
    // LZ4's bound for that size: a longer one is refused unread.
    if (blockSize > static_cast<std::uint32_t>(LZ4_compressBound(static_cast<int>(e.Size))))
        Fail(Level, Entry, "the LZ4 block does not unpack to the " + std::to_string(e.Size) + " bytes recorded");
    SpendListingBudget(Level, Entry);
    std::vector<std::uint8_t> out(std::max<std::size_t>(wanted, 1));
    if (!whole) {
        // A start of N bytes needs at most N literals, a length byte for every 255 of them, and
        // the head of the sequence that ends it, whose length bytes count at most 1 for every
        // 255 bytes of the whole entry.
        const std::uint64_t needed = std::uint64_t{wanted} + wanted / 128 + e.Size / 64 + 64;
        const TBytes start = ReadAt(Level, at + Lz4HeaderSize, static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, needed)), reading);
        const int produced = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(start.Data), reinterpret_cast<char*>(out.data()),
                                                         static_cast<int>(start.Size), static_cast<int>(wanted),
                                                         static_cast<int>(out.size()));
        if (produced < 0 || static_cast<std::size_t>(produced) != wanted)
            Fail(Level, Entry, "the LZ4 block does not unpack to the " + std::to_string(e.Size) + " bytes recorded");
        out.resize(wanted);
        return OwnedBytes(std::move(out));
    }
    const TBytes block = ReadAt(Level, at + Lz4HeaderSize, blockSize, reading);
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(block.Data), reinterpret_cast<char*>(out.data()),
                                             static_cast<int>(blockSize), static_cast<int>(e.Size));
    if (produced < 0 || static_cast<std::uint32_t>(produced) != e.Size)
        Fail(Level, Entry, "the LZ4 block does not unpack to the " + std::to_string(e.Size) + " bytes recorded");
    out.resize(e.Size);
    return OwnedBytes(std::move(out));
}

TBytes TFieldArchive::TImpl::UnpackedLevel(std::size_t Level) const
{
    const TLevel& level = Levels[Level];
    {
        const std::lock_guard<std::mutex> lock(CacheMutex);
        const auto it = Cache.find(Level);
        if (it != Cache.end()) {
            CacheOrder.remove(Level);
            CacheOrder.push_front(Level);
            return it->second;
        }
    }
    // Unpacked outside the lock so that other threads go on; if two unpack the same set, the
    // first one kept wins.
    TBytes data = Unpack(level.Parent, level.DataEntry);
    const std::lock_guard<std::mutex> lock(CacheMutex);
    const auto [it, added] = Cache.emplace(Level, data);
    if (!added)
        return it->second;
    CacheOrder.push_front(Level);
    CachedBytes += data.Size;
    while (CachedBytes > MaxCachedBytes && CacheOrder.size() > 1) {
        const std::size_t oldest = CacheOrder.back();
        CacheOrder.pop_back();
        const auto old = Cache.find(oldest);
        CachedBytes -= old->second.Size;
        Cache.erase(old);
    }
    return data;
}

void TFieldArchive::TImpl::ParseSet(TLevel& Level, const TBytes& Fi, const TBytes& Fl)
{
    std::size_t records = Fi.Size / FiRecordSize;
    if (Fi.Size % FiRecordSize != 0)
        AddProblem(Level.Name + ": the .fi ends in " + std::to_string(Fi.Size % FiRecordSize) +
                   " bytes that are no whole record");
    if (records > MaxTotalEntries - TotalEntries) {
        AddProblem(Level.Name + ": more than " + std::to_string(MaxTotalEntries) +
                   " entries in all; the rest are not listed");
        records = MaxTotalEntries - TotalEntries;
    }

    // One line for each record; lines past the records are never looked at.
    std::vector<std::string> lines;
    lines.reserve(records);
    for (std::size_t start = 0; start < Fl.Size && lines.size() < records;) {
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(Fl.Data + start, '\n', Fl.Size - start));
        const std::size_t stop = end ? static_cast<std::size_t>(end - Fl.Data) : Fl.Size;
        std::size_t length = stop - start;
        if (length > 0 && Fl.Data[start + length - 1] == '\r')
            --length;
        lines.emplace_back(reinterpret_cast<const char*>(Fl.Data + start), length);
        start = stop + 1;
    }
    for (std::size_t r = lines.size(); r < records; ++r)
        AddProblem(Level.Name + ": entry " + std::to_string(r + 1) + ": the .fl has no line for it (" +
                   std::to_string(lines.size()) + " lines for " + std::to_string(records) + " records)");
    records = lines.size();

    Level.Entries.reserve(records);
    for (std::size_t r = 0; r < records; ++r) {
        Step();
        const std::uint8_t* record = Fi.Data + r * FiRecordSize;
        TRawEntry entry;
        entry.Path = std::move(lines[r]);
        entry.Size = ReadU32(record);
        entry.Offset = ReadU32(record + 4);
        entry.Compression = ReadU32(record + 8);
        Level.ByPath.emplace(PathKey(entry.Path), Level.Entries.size());
        Level.Entries.push_back(std::move(entry));
    }
    TotalEntries += records;
}

void TFieldArchive::TImpl::ParseZzz(TLevel& Level)
{
    const std::uint64_t size = TopSize;
    if (size < 4)
        throw EArchiveError(Level.Name + ": too short for a .zzz archive (no entry count)");
    // The table is read from the start of the file in pieces, as far as it goes.
    TBytes piece;
    std::uint64_t pieceAt = 0;
    const auto bytesAt = [&](std::uint64_t At, std::size_t Length) {
        if (At < pieceAt || At - pieceAt + Length > piece.Size) {
            const std::uint64_t wanted = std::max<std::uint64_t>(Length, std::min<std::uint64_t>(ZzzTablePiece, size - At));
            piece = ReadTop(At, static_cast<std::size_t>(wanted), {0, NoIndex});
            pieceAt = At;
        }
        return piece.Data + (At - pieceAt);
    };
    // u32 count; per entry u32 name length, the name, u64 offset, u32 size.
    const std::uint32_t count = ReadU32(bytesAt(0, 4));
    std::uint64_t at = 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        Step();
        const auto which = [&] { return Level.Name + ": entry " + std::to_string(k + 1) + " of " + std::to_string(count); };
        if (TotalEntries >= MaxTotalEntries) {
            AddProblem(which() + ": more than " + std::to_string(MaxTotalEntries) + " entries; the rest are not listed");
            break;
        }
        if (size - at < 4) {
            AddProblem(which() + ": the table runs past the end of the file");
            break;
        }
        const std::uint32_t nameLength = ReadU32(bytesAt(at, 4));
        at += 4;
        if (nameLength > size - at) {
            AddProblem(which() + ": the table runs past the end of the file");
            break;
        }
        TRawEntry entry;
        entry.Path.assign(reinterpret_cast<const char*>(bytesAt(at, nameLength)), nameLength);
        at += nameLength;
        if (size - at < 12) {
            AddProblem(Level.Name + ": " + entry.Path + ": the table runs past the end of the file");
            break;
        }
        const std::uint8_t* record = bytesAt(at, 12);
        entry.Offset = ReadU64(record);
        entry.Size = ReadU32(record + 8);
        at += 12;
        Level.ByPath.emplace(PathKey(entry.Path), Level.Entries.size());
        Level.Entries.push_back(std::move(entry));
        ++TotalEntries;
    }
}

std::size_t TFieldArchive::TImpl::OpenSet(std::size_t Parent, std::size_t Fs, std::size_t Fi, std::size_t Fl)
{
    if (TotalEntries >= MaxTotalEntries)
        Fail(Parent, Fs, "more than " + std::to_string(MaxTotalEntries) + " entries in all; this archive is not opened");
    // Weighed by their recorded sizes, which unpacking makes sure of, before anything is read.
    const std::uint64_t tableBytes = std::uint64_t{Levels[Parent].Entries[Fi].Size} + Levels[Parent].Entries[Fl].Size;
    if (tableBytes > MaxTableBytes - TableBytes)
        Fail(Parent, Fs, "the nested archives' tables exceed 256 MiB in all; this one is not opened");
    const TBytes fi = ReadRaw(Parent, Fi);
    const TBytes fl = ReadRaw(Parent, Fl);
    TableBytes += tableBytes;
    TLevel& level = Levels.emplace_back();
    level.Name = Levels[Parent].Name + "/" + Levels[Parent].Entries[Fs].Path;
    level.Depth = Levels[Parent].Depth + 1;
    level.Parent = Parent;
    level.DataEntry = Fs;
    ParseSet(level, fi, fl);
    return Levels.size() - 1;
}

void TFieldArchive::TImpl::Walk(std::size_t Level)
{
    const std::size_t count = Levels[Level].Entries.size();
    Levels[Level].Leaves.assign(count, NoIndex);
    std::vector<std::size_t> nested(count, NoIndex); // for a followed set's .fs: its level
    std::vector<bool> member(count, false);          // a followed set's .fi or .fl
    std::vector<std::size_t> waiting(count, NoIndex); // for a field's set left for later: its WaitingSets
    for (std::size_t i = 0; i < count; ++i) {
        Step();
        const TLevel& level = Levels[Level];
        const std::string key = PathKey(level.Entries[i].Path);
        if (ExtensionOf(key) != "fs" || level.ByPath.at(key) != i)
            continue;
        const std::string stem = key.substr(0, key.size() - 2);
        const auto fi = level.ByPath.find(stem + "fi");
        const auto fl = level.ByPath.find(stem + "fl");
        if (fi == level.ByPath.end() || fl == level.ByPath.end())
            continue;
        if (level.Depth >= ArchiveMaxLevels) {
            AddProblem(EntryName(Level, i) + ": an archive nested more than " + std::to_string(ArchiveMaxLevels) +
                       " levels deep is not opened");
            continue;
        }
        if (FieldSetsWhenAsked && !FoundMims && IsFieldSet(Level, i, fi->second)) {
            waiting[i] = WaitingSets.size();
            WaitingSets.push_back({Level, i, fi->second, fl->second, false, {}});
            member[fi->second] = member[fl->second] = true;
            continue;
        }
        try {
            nested[i] = OpenSet(Level, i, fi->second, fl->second);
            member[fi->second] = member[fl->second] = true;
        } catch (const EArchiveCancelled&) {
            throw;
        } catch (const EArchiveError& e) {
            AddProblem(e.what());
        } catch (const std::bad_alloc&) {
            AddProblem(EntryName(Level, i) + ": out of memory while opening this archive");
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (member[i])
            continue;
        if (nested[i] != NoIndex) {
            Walk(nested[i]);
        } else if (waiting[i] != NoIndex) {
            const TRawEntry& fs = Levels[Level].Entries[i];
            TArchiveField field;
            const std::string name = LastPart(fs.Path);
            field.Name = name.substr(0, name.size() - 3);
            field.Path = Levels[Level].Name + "/" + fs.Path;
            field.Language = LanguageOf(Level, i);
            AddField(std::move(field), {Level, i}, NoIndex, waiting[i]);
        } else {
            AddLeaf(Level, i);
        }
    }
}

bool TFieldArchive::TImpl::IsFieldSet(std::size_t Level, std::size_t Fs, std::size_t Fi) const
{
    if (Levels[Level].Entries[Fi].Size / FiRecordSize > ArchiveMaxFieldSetEntries)
        return false;
    const std::vector<std::string> parts = SplitPath(Levels[Level].Entries[Fs].Path);
    return std::any_of(parts.begin(), parts.end() - 1, [](const std::string& Part) { return EqualNoCase(Part, "mapdata"); });
}

std::string TFieldArchive::TImpl::LanguageOf(std::size_t Level, std::size_t Entry) const
{
    std::vector<std::string> paths{Levels[Level].Entries[Entry].Path};
    for (std::size_t l = Level; Levels[l].Parent != NoIndex; l = Levels[l].Parent)
        paths.push_back(Levels[Levels[l].Parent].Entries[Levels[l].DataEntry].Path);
    for (const std::string& path : paths) {
        const std::vector<std::string> parts = SplitPath(path);
        for (std::size_t p = 0; p + 2 < parts.size(); ++p)
            if (EqualNoCase(parts[p], "data") && !parts[p + 1].empty())
                return IsPlainName(parts[p + 1]) ? parts[p + 1] : UnplainLanguage;
    }
    for (const std::string& path : paths) {
        const std::vector<std::string> parts = SplitPath(path);
        for (std::size_t p = 0; p + 1 < parts.size(); ++p)
            if (parts[p].size() > 5 && EqualNoCase(parts[p].substr(0, 5), "lang-"))
                return IsPlainName(parts[p]) ? parts[p] : UnplainLanguage;
    }
    return {};
}

void TFieldArchive::TImpl::AddLeaf(std::size_t Level, std::size_t Entry)
{
    const TLevel& level = Levels[Level];
    const TRawEntry& e = level.Entries[Entry];
    Levels[Level].Leaves[Entry] = Entries.size();
    Entries.push_back({level.Name + "/" + e.Path, e.Path, e.Size});
    EntryRefs.push_back({Level, Entry});
    if (ExtensionOf(e.Path) != "mim")
        return;
    if (FoundMims) {
        FoundMims->push_back({Level, Entry});
        return;
    }

    TArchiveField field;
    const std::string name = LastPart(e.Path);
    field.Name = name.substr(0, name.size() - 4);
    field.Path = Entries.back().Path;
    field.Language = LanguageOf(Level, Entry);
    const std::size_t tileList = TileListOf(Level, Entry);
    field.TileListPath = TileListPath(Level, tileList);
    AddField(std::move(field), {Level, Entry}, tileList, NoIndex);
}

void TFieldArchive::TImpl::AddField(TArchiveField Field, const TEntryRef& Mim, std::size_t TileList, std::size_t Waiting)
{
    Field.OutputName = IsPlainName(Field.Name) ? Field.Name : "field" + std::to_string(Fields.size() + 1);
    Fields.push_back(std::move(Field));
    FieldMims.push_back(Mim);
    FieldTileLists.push_back(TileList);
    if (FieldSetsWhenAsked)
        FieldWaiting.push_back(Waiting);
}

// The tile list beside a .mim in its level: the .map of its name, else the .dat; NoIndex when none.
std::size_t TFieldArchive::TImpl::TileListOf(std::size_t Level, std::size_t Mim) const
{
    const TLevel& level = Levels[Level];
    const std::string& path = level.Entries[Mim].Path;
    const std::string stem = PathKey(path).substr(0, path.size() - 3);
    for (const char* extension : {"map", "dat"}) {
        const auto it = level.ByPath.find(stem + extension);
        if (it != level.ByPath.end())
            return it->second;
    }
    return NoIndex;
}

std::string TFieldArchive::TImpl::TileListPath(std::size_t Level, std::size_t TileList) const
{
    return TileList == NoIndex ? std::string() : Levels[Level].Name + "/" + Levels[Level].Entries[TileList].Path;
}

void TFieldArchive::TImpl::OpenWaitingSet(std::size_t Index)
{
    if (FieldWaiting.empty() || FieldWaiting.at(Index) == NoIndex)
        return;
    TWaitingSet& set = WaitingSets[FieldWaiting[Index]];
    if (set.Opened)
        return;
    if (!set.Error.empty())
        throw EArchiveError(set.Error);
    std::vector<TEntryRef> mims;
    struct TFinding {
        std::vector<TEntryRef>*& Found;
        ~TFinding() { Found = nullptr; }
    } finding{FoundMims};
    try {
        const std::size_t level = OpenSet(set.Level, set.Fs, set.Fi, set.Fl);
        FoundMims = &mims;
        Walk(level);
        if (mims.empty())
            Fail(set.Level, set.Fs, "the field's set holds no background (.mim)");
    } catch (const EArchiveError& e) {
        set.Error = e.what();
        throw;
    }
    // The .mim named after the set, else the first one.
    const auto named = std::find_if(mims.begin(), mims.end(), [&](const TEntryRef& Mim) {
        const std::string name = LastPart(Levels[Mim.Level].Entries[Mim.Entry].Path);
        return EqualNoCase(name.substr(0, name.size() - 4), Fields[Index].Name);
    });
    const TEntryRef mim = named != mims.end() ? *named : mims.front();
    FieldMims[Index] = mim;
    FieldTileLists[Index] = TileListOf(mim.Level, mim.Entry);
    Fields[Index].Path = Levels[mim.Level].Name + "/" + Levels[mim.Level].Entries[mim.Entry].Path;
    Fields[Index].TileListPath = TileListPath(mim.Level, FieldTileLists[Index]);
    set.Opened = true;
}

TFieldArchive::~TFieldArchive() = default;

std::unique_ptr<TFieldArchive> TFieldArchive::Open(const std::string& FileName, const TCancelCheck& Cancelled,
                                                   EArchiveListing Listing)
{
    auto impl = std::make_unique<TImpl>();
    impl->FileName = FileName;
    impl->Cancelled = Cancelled;
    impl->FieldSetsWhenAsked = Listing == EArchiveListing::FieldSetsWhenAsked;
    const std::string extension = ExtensionOf(FileName);
    // A set's siblings are looked for with the given extension's case first: FIELD.FI has FIELD.FS.
    const std::string base = FileName.substr(0, FileName.size() - std::min<std::size_t>(FileName.size(), 2));
    const bool upper = FileName.size() >= 2 && FileName.back() >= 'A' && FileName.back() <= 'Z';
    const auto sibling = [&](const std::string& Extension) {
        std::string upperCase = Extension;
        for (char& c : upperCase)
            c = static_cast<char>(c - 'a' + 'A');
        const std::string first = base + (upper ? upperCase : Extension);
        const std::string second = base + (upper ? Extension : upperCase);
        std::error_code ec;
        return !std::filesystem::exists(first, ec) && std::filesystem::exists(second, ec) ? second : first;
    };
    // The opened archive is named by its file's name alone.
    const auto namePart = [](const std::string& Path) {
        const auto slash = Path.find_last_of(
#ifdef _WIN32
            "\\/"
#else
            "/"
#endif
        );
        return slash == std::string::npos ? Path : Path.substr(slash + 1);
    };

    TLevel& top = impl->Levels.emplace_back();
    if (extension == "zzz") {
        top.Name = namePart(FileName);
        impl->File = std::make_unique<TArchiveFile>(FileName);
        impl->TopSize = impl->File->Size();
        impl->ParseZzz(top);
    } else if (extension == "fs" || extension == "fi" || extension == "fl") {
        const std::string fsName = sibling("fs");
        top.Name = namePart(fsName);
        // The tables are read whole: refused before reading when no set could need them.
        for (const std::string& table : {sibling("fi"), sibling("fl")}) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(table, ec);
            if (!ec && size > ArchiveMaxEntrySize)
                throw EArchiveError(namePart(table) + ": a table of " + std::to_string(size) +
                                    " bytes, more than the 256 MiB allowed");
        }
        TMemoryBuffer fi = ReadFile(sibling("fi"));
        TMemoryBuffer fl = ReadFile(sibling("fl"));
        impl->File = std::make_unique<TArchiveFile>(fsName);
        impl->TopSize = impl->File->Size();
        impl->ParseSet(top, {nullptr, fi.Memory(), static_cast<std::size_t>(fi.Size())},
                       {nullptr, fl.Memory(), static_cast<std::size_t>(fl.Size())});
    } else {
        throw EArchiveError(FileName + ": not an archive (.fs, .fi, .fl or .zzz)");
    }
    return std::unique_ptr<TFieldArchive>(new TFieldArchive(std::move(impl)));
}

std::unique_ptr<TFieldArchive> TFieldArchive::OpenSet(const std::string& Name, std::vector<std::uint8_t> Fs,
                                                      const std::vector<std::uint8_t>& Fi,
                                                      const std::vector<std::uint8_t>& Fl, EArchiveListing Listing)
{
    auto impl = std::make_unique<TImpl>();
    impl->FileName = Name;
    impl->FieldSetsWhenAsked = Listing == EArchiveListing::FieldSetsWhenAsked;
    impl->Memory = std::move(Fs);
    impl->TopSize = impl->Memory.size();
    TLevel& top = impl->Levels.emplace_back();
    top.Name = Name;
    impl->ParseSet(top, {nullptr, Fi.data(), Fi.size()}, {nullptr, Fl.data(), Fl.size()});
    return std::unique_ptr<TFieldArchive>(new TFieldArchive(std::move(impl)));
}

std::unique_ptr<TFieldArchive> TFieldArchive::OpenZzz(const std::string& Name, std::vector<std::uint8_t> Zzz,
                                                      EArchiveListing Listing)
{
    auto impl = std::make_unique<TImpl>();
    impl->FileName = Name;
    impl->FieldSetsWhenAsked = Listing == EArchiveListing::FieldSetsWhenAsked;
    impl->Memory = std::move(Zzz);
    impl->TopSize = impl->Memory.size();
    TLevel& top = impl->Levels.emplace_back();
    top.Name = Name;
    impl->ParseZzz(top);
    return std::unique_ptr<TFieldArchive>(new TFieldArchive(std::move(impl)));
}

TFieldArchive::TFieldArchive(std::unique_ptr<TImpl> Impl) : Impl_(std::move(Impl))
{
    Impl_->Walk(0);
    Impl_->Cancelled = nullptr; // what it refers to may not outlive the opening
    Impl_->Listing = false;
    if (Impl_->MoreProblems > 0)
        Impl_->Problems.push_back("... and " + std::to_string(Impl_->MoreProblems) + " more problems");
}

const std::string& TFieldArchive::FileName() const { return Impl_->FileName; }
const std::vector<TArchiveField>& TFieldArchive::Fields() const { return Impl_->Fields; }
const std::vector<std::string>& TFieldArchive::Problems() const { return Impl_->Problems; }
std::uint64_t TFieldArchive::ListingUnpackedBytes() const { return Impl_->ListingUnpacked; }
const std::vector<TArchiveEntry>& TFieldArchive::Entries() const { return Impl_->Entries; }

void TFieldArchive::LoadField(std::size_t Index, TVellum& Field) const
{
    Impl_->OpenWaitingSet(Index);
    const TEntryRef mim = Impl_->FieldMims.at(Index);
    const std::size_t tileList = Impl_->FieldTileLists.at(Index);
    if (tileList == NoIndex)
        Impl_->Fail(mim.Level, mim.Entry, "the field has no tile list (.map or .dat)");
    const TBytes mimBytes = Impl_->ReadRaw(mim.Level, mim.Entry);
    const TBytes mapBytes = Impl_->ReadRaw(mim.Level, tileList);
    TMemoryBuffer mimBuffer(std::vector<std::uint8_t>(mimBytes.Data, mimBytes.Data + mimBytes.Size));
    TMemoryBuffer mapBuffer(std::vector<std::uint8_t>(mapBytes.Data, mapBytes.Data + mapBytes.Size));
    Field.LoadMimBuffer(mimBuffer);
    Field.LoadMapBuffer(mapBuffer);
}

void TFieldArchive::LoadFieldMim(std::size_t Index, TVellum& Field) const
{
    Impl_->OpenWaitingSet(Index);
    const TEntryRef mim = Impl_->FieldMims.at(Index);
    const TBytes mimBytes = Impl_->ReadRaw(mim.Level, mim.Entry);
    TMemoryBuffer mimBuffer(std::vector<std::uint8_t>(mimBytes.Data, mimBytes.Data + mimBytes.Size));
    Field.LoadMimBuffer(mimBuffer);
}

std::vector<std::uint8_t> TFieldArchive::ReadEntry(std::size_t Index) const
{
    const TEntryRef ref = Impl_->EntryRefs.at(Index);
    const TBytes bytes = Impl_->ReadRaw(ref.Level, ref.Entry);
    std::vector<std::uint8_t> copy(bytes.Data, bytes.Data + bytes.Size);
    return copy;
}

std::vector<std::uint8_t> TFieldArchive::ReadEntryStart(std::size_t Index, std::size_t MaxBytes) const
{
    const TEntryRef ref = Impl_->EntryRefs.at(Index);
    const TBytes bytes = Impl_->Unpack(ref.Level, ref.Entry, MaxBytes);
    return std::vector<std::uint8_t>(bytes.Data, bytes.Data + bytes.Size);
}

std::optional<std::size_t> TFieldArchive::EntryBeside(std::size_t Index, const std::string& Name) const
{
    Impl_->OpenWaitingSet(Index);
    const TEntryRef mim = Impl_->FieldMims.at(Index);
    const TLevel& level = Impl_->Levels[mim.Level];
    const std::string key = PathKey(level.Entries[mim.Entry].Path);
    const std::size_t slash = key.rfind('\\');
    const std::string folder = slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
    const auto found = level.ByPath.find(folder + PathKey(Name));
    if (found == level.ByPath.end() || level.Leaves[found->second] == NoIndex)
        return std::nullopt;
    return level.Leaves[found->second];
}

std::vector<std::size_t> TFieldArchive::FieldEntries(std::size_t Index) const
{
    Impl_->OpenWaitingSet(Index);
    const TEntryRef mim = Impl_->FieldMims.at(Index);
    const std::string key = PathKey(Impl_->Levels[mim.Level].Entries[mim.Entry].Path);
    const std::size_t slash = key.rfind('\\');
    // A .mim in a folder takes that folder's files; one without a folder takes the files of its
    // own name.
    const std::string prefix = slash == std::string::npos ? key.substr(0, key.size() - 3) : key.substr(0, slash + 1);
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < Impl_->EntryRefs.size(); ++i) {
        const TEntryRef ref = Impl_->EntryRefs[i];
        if (ref.Level != mim.Level)
            continue;
        const std::string other = PathKey(Impl_->Levels[ref.Level].Entries[ref.Entry].Path);
        if (other.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (slash != std::string::npos && other.find('\\', prefix.size()) != std::string::npos)
            continue; // in a subfolder
        result.push_back(i);
    }
    return result;
}

bool IsArchiveFileName(const std::string& FileName)
{
    const std::string extension = ExtensionOf(FileName);
    return extension == "fs" || extension == "fi" || extension == "fl" || extension == "zzz";
}

std::vector<std::size_t> FindFields(const TFieldArchive& Archive, const std::string& Name, const std::string& Language)
{
    const std::vector<TArchiveField>& fields = Archive.Fields();
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!EqualNoCase(fields[i].Name, Name))
            continue;
        if (!Language.empty() && !EqualNoCase(fields[i].Language, Language) &&
            !EqualNoCase(fields[i].Language, "lang-" + Language))
            continue;
        found.push_back(i);
    }
    if (!Language.empty() || found.size() < 2)
        return found;
    const bool oneLanguage = std::all_of(found.begin(), found.end(), [&](std::size_t i) {
        return EqualNoCase(fields[i].Language, fields[found[0]].Language);
    });
    if (oneLanguage)
        return found;
    std::vector<std::size_t> english;
    for (std::size_t i : found)
        if (EqualNoCase(fields[i].Language, "eng"))
            english.push_back(i);
    return english.empty() ? found : english;
}

std::string ExtractionPath(const std::string& StoredPath, std::string& Reason)
{
    Reason.clear();
    std::string rest = StoredPath;
    const bool drive = rest.size() >= 2 && rest[1] == ':' &&
                       ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (drive) {
        if (rest.size() == 2 || !IsSeparator(rest[2])) {
            Reason = "a drive-relative path";
            return {};
        }
        rest.erase(0, 3);
    } else if (!rest.empty() && IsSeparator(rest[0])) {
        Reason = rest.size() >= 2 && IsSeparator(rest[1]) ? "a UNC path" : "an absolute path";
        return {};
    }

    std::string result;
    for (const std::string& part : SplitPath(rest)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            Reason = "a '..' part";
            return {};
        }
        for (char c : part) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) {
                Reason = "a control character in a name";
                return {};
            }
            if (c == ':') {
                Reason = "a ':' in a name";
                return {};
            }
#ifdef _WIN32
            if (std::strchr("<>\"|?*", c)) {
                Reason = std::string("a '") + c + "' in a name";
                return {};
            }
#endif
        }
#ifdef _WIN32
        if (part.back() == '.' || part.back() == ' ') {
            Reason = "a name ending in a dot or a space";
            return {};
        }
        const std::string device = Lower(part.substr(0, part.find('.')));
        for (const char* reserved : {"con", "prn", "aux", "nul", "com1", "com2", "com3", "com4", "com5", "com6",
                                     "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6",
                                     "lpt7", "lpt8", "lpt9"})
            if (device == reserved) {
                Reason = "a device name";
                return {};
            }
#endif
        if (!result.empty())
            result += '/';
        result += part;
    }
    if (result.empty())
        Reason = "no file name";
    return result;
}
