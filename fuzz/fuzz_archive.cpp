// The .fs/.fi/.fl reader on arbitrary bytes. One input holds the three files: a little-endian
// u16 length of the .fi and one of the .fl, then the .fi, the .fl and, in what remains, the .fs
// (lengths past the input are cut to what is there). Listed completely, and with the fields' own
// sets opened when asked for, every field is loaded and drawn and every entry read; nested sets, the depth limit and the entry budget are reached through entries that
// point back into the same bytes.
#include "archive_checks.h"

#include <algorithm>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 4 || Size > (std::size_t{1} << 20))
        return 0;
    std::size_t at = 4;
    const auto take = [&](std::size_t Wanted) {
        const std::size_t n = std::min(Wanted, Size - at);
        Bytes part(Data + at, Data + at + n);
        at += n;
        return part;
    };
    const Bytes fi = take(std::size_t{Data[0]} | std::size_t{Data[1]} << 8);
    const Bytes fl = take(std::size_t{Data[2]} | std::size_t{Data[3]} << 8);
    const Bytes fs = take(Size - at);
    for (const EArchiveListing listing : {EArchiveListing::Complete, EArchiveListing::FieldSetsWhenAsked}) {
        try {
            const auto archive = TFieldArchive::OpenSet("field.fs", fs, fi, fl, listing);
            CheckArchive(*archive);
        } catch (const EArchiveError&) {
            Fail("a set in memory failed to open: only its entries may fail");
        }
    }
    return 0;
}
