#include "dib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::uint32_t LE(const std::vector<std::uint8_t>& B, std::size_t At, int Size)
{
    std::uint32_t v = 0;
    for (int i = Size - 1; i >= 0; --i)
        v = v << 8 | B[At + static_cast<std::size_t>(i)];
    return v;
}

std::vector<std::uint8_t> ReadAll(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string TempPath(const char* Name)
{
    return (std::filesystem::temp_directory_path() / Name).string();
}

} // namespace

TEST(TDIB, SizingKeepsTheDepthAndRenewsPixelsOnlyOnChange)
{
    TDIB dib;
    dib.SetBitCount(32);
    EXPECT_EQ(dib.Width(), 1);
    EXPECT_EQ(dib.Height(), 1);
    dib.SetSize(5, 3);
    EXPECT_EQ(dib.BitCount(), 32);
    EXPECT_EQ(dib.RowBytes(), 20u);
    dib.ScanLine(2)[0] = 42;
    dib.SetWidth(5);
    dib.SetHeight(3);
    EXPECT_EQ(dib.ScanLine(2)[0], 42) << "the same size keeps the pixels";

    TDIB sheet;
    sheet.SetBitCount(8);
    sheet.SetSize(6, 2);
    EXPECT_EQ(sheet.RowBytes(), 8u) << "8-bit rows are padded to a multiple of 4";
}

TEST(TDIB, RowAccessOutsideTheImageNamesTheRow)
{
    TDIB dib;
    dib.SetBitCount(8);
    dib.SetSize(16, 256);
    EXPECT_NO_THROW(dib.ScanLine(255));
    for (int row : {-1, 256}) {
        try {
            dib.ScanLine(row);
            ADD_FAILURE() << "row " << row << " was accepted";
        } catch (const EDibError& e) {
            EXPECT_NE(std::string(e.what()).find("row " + std::to_string(row)), std::string::npos) << e.what();
        }
    }
}

TEST(TDIB, RefusesAHugeImageBeforeAllocatingAndKeepsTheOldOne)
{
    TDIB dib;
    dib.SetBitCount(32);
    dib.SetSize(17, 17);
    // 65551 x 65551 x 4 bytes is 16 GiB: a hostile tile list can ask for it.
    try {
        dib.SetSize(65551, 65551);
        FAIL() << "accepted";
    } catch (const EDibError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("65551 x 65551"), std::string::npos) << text;
        EXPECT_NE(text.find("MiB"), std::string::npos) << text;
    }
    EXPECT_EQ(dib.Width(), 17);
    EXPECT_EQ(dib.Height(), 17);
    // The limit itself fits: 8192 x 8192 x 4 bytes is exactly 256 MiB.
    EXPECT_NO_THROW(dib.SetSize(8192, 8192));
    // Just over the limit, the figures must still tell the need from the limit.
    try {
        dib.SetSize(8192, 8193);
        FAIL() << "accepted";
    } catch (const EDibError& e) {
        EXPECT_STREQ(e.what(), "Bitmap of 8192 x 8193 pixels is too large: it would need 268468224 bytes, "
                               "more than the limit of 268435456 bytes (256 MiB)");
    }
    EXPECT_THROW(dib.SetSize(0, 5), EDibError);
}

TEST(TDIB, Saves32BitsWithMasksBottomRowFirst)
{
    TDIB dib;
    dib.SetBitCount(32);
    dib.SetSize(320, 240);
    dib.Fill(TRGBQuad{1, 2, 3, 0});
    dib.ScanLine(0)[0] = 0xAA;   // top row
    dib.ScanLine(239)[0] = 0xBB; // bottom row
    const auto file = dib.SaveToMemory();

    ASSERT_EQ(file.size(), 307266u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    const struct { std::size_t At; int Size; std::uint32_t Value; } fields[] = {
        {2, 4, 307266}, {6, 4, 0}, {10, 4, 66}, {14, 4, 40}, {18, 4, 320}, {22, 4, 240},
        {26, 2, 1}, {28, 2, 32}, {30, 4, 3}, {34, 4, 307200}, {38, 4, 0}, {42, 4, 0},
        {46, 4, 0}, {50, 4, 0}, {54, 4, 0x00FF0000}, {58, 4, 0x0000FF00}, {62, 4, 0x000000FF},
    };
    for (const auto& f : fields)
        EXPECT_EQ(LE(file, f.At, f.Size), f.Value) << "offset " << f.At;
    EXPECT_EQ(file[66], 0xBB) << "the first stored row is the bottom row";
    EXPECT_EQ(file[66 + 4 * 320 * 239], 0xAA) << "the last stored row is the top row";
    EXPECT_EQ(file[67], 2);
}

TEST(TDIB, Saves8BitsWithTheAppliedColourTable)
{
    TDIB sheet;
    sheet.SetBitCount(8);
    sheet.SetSize(1664, 256);
    sheet.ScanLine(255)[0] = 7;
    sheet.ColorTable[7] = TRGBQuad{10, 20, 30, 99};
    auto file = sheet.SaveToMemory();
    EXPECT_EQ(file[54 + 4 * 7], 0) << "a table not yet applied is not saved";
    sheet.UpdatePalette();
    file = sheet.SaveToMemory();

    ASSERT_EQ(file.size(), 427062u);
    EXPECT_EQ(LE(file, 10, 4), 1078u);
    EXPECT_EQ(LE(file, 28, 2), 8u);
    EXPECT_EQ(LE(file, 30, 4), 0u);
    EXPECT_EQ(LE(file, 34, 4), 1664u * 256u);
    const std::vector<std::uint8_t> entry(file.begin() + 54 + 28, file.begin() + 54 + 32);
    EXPECT_EQ(entry, (std::vector<std::uint8_t>{10, 20, 30, 0})) << "the fourth byte is written as 0";
    EXPECT_EQ(file[1078], 7) << "the first stored row is sheet row 255";

    sheet.SetSize(1536, 256);
    EXPECT_EQ(sheet.SaveToMemory().size(), 394294u);
}

TEST(TDIB, SaveToFileWritesTheSameBytesAndReplacesAnOldFile)
{
    TDIB dib;
    dib.SetBitCount(32);
    dib.SetSize(3, 2);
    dib.Fill(TRGBQuad{9, 8, 7, 0});
    const std::string path = TempPath("vellum_dib_test.bmp");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(100000, 'x');
    }
    dib.SaveToFile(path);
    EXPECT_EQ(ReadAll(path), dib.SaveToMemory());
    std::remove(path.c_str());
}

TEST(TDIB, SaveIntoAMissingFolderNamesTheFileAndTheReason)
{
    TDIB dib;
    dib.SetBitCount(32);
    const std::string path = TempPath("vellum-no-such-folder/out.bmp");
    try {
        dib.SaveToFile(path);
        FAIL() << "saved";
    } catch (const EFileError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}
