// The .zzz reader on arbitrary bytes: the input is the .zzz. Listed both ways (see fuzz_archive),
// every field is loaded and drawn and every entry read; sets inside are followed as in the remastered release's archive.
#include "archive_checks.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size > (std::size_t{1} << 20))
        return 0;
    for (const EArchiveListing listing : {EArchiveListing::Complete, EArchiveListing::FieldSetsWhenAsked}) {
        try {
            const auto archive = TFieldArchive::OpenZzz("main.zzz", Bytes(Data, Data + Size), listing);
            CheckArchive(*archive);
        } catch (const EArchiveError&) {
            Check(Size < 4, "a .zzz failed to open although it holds its entry count");
        }
    }
    return 0;
}
