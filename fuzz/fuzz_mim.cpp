// .mim loading on arbitrary data: any data loads by the fixed rules, into a sheet of one of the
// two layouts, and palettes beyond the layout's count are left alone.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TVellum field;
    TMemoryBuffer buffer{Bytes(Data, Data + Size)};
    field.LoadMimBuffer(buffer);

    Check(field.MimType == 1 || field.MimType == 2, "MimType is neither 1 nor 2");
    Check(field.PaletteCount == (field.MimType == 1 ? 24 : 16), "PaletteCount does not match MimType");
    Check(field.TextureDib.Width() == field.TextureCount() * PageWidth, "sheet width does not match the layout");
    Check(field.TextureDib.Height() == SheetRows, "sheet height is not 256");
    for (int i = field.PaletteCount; i < MaxPalettes; ++i)
        Check(field.Palettes[static_cast<std::size_t>(i)] == TColorTable{}, "a palette past the count was written");
    return 0;
}
