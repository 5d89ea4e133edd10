// Output files written whole or not at all: a write that fails leaves the target as it was and
// no temporary file behind, whichever step fails.
#include "dib.h"
#include "image_files.h"
#include "imaging_test_support.h"
#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The files of a folder, by name, hidden ones included.
QStringList Listing(const QString& Folder) { return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Runs Work while the process may write files of at most Bytes bytes: a longer write fails with
// EFBIG, as on a full disk, instead of raising SIGXFSZ.
void WithFileSizeLimit(rlim_t Bytes, const std::function<void()>& Work)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = Bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    try {
        Work();
    } catch (...) {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
        throw;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
}

} // namespace

TEST(OutputFile, AFailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const std::vector<std::uint8_t> big(std::size_t{4} << 20, 0x5A);
    const struct {
        const char* What;
        std::function<void(const std::string& Path)> Write;
        const char* Reason;
    } cases[] = {
        {"the file system takes no more bytes",
         [&](const std::string& Path) {
             WithFileSizeLimit(1 << 20, [&] { WriteOutputFile(Path, big.data(), big.size(), EOutputSync::PerFile); });
         },
         "cannot write the file: File too large"},
        {"the file system takes no more bytes, unsynced",
         [&](const std::string& Path) {
             WithFileSizeLimit(1 << 20, [&] { WriteOutputFile(Path, big.data(), big.size(), EOutputSync::Later); });
         },
         "cannot write the file: File too large"},
        {"the encoder fails after its first bytes",
         [&](const std::string& Path) {
             WritePngOutput(
                 Path,
                 [&](const TPngWriter::TSink& Sink) {
                     Sink(big.data(), 100);
                     throw EPngError("the encoder gave up");
                 },
                 EOutputSync::Later);
         },
         "cannot write the image: the encoder gave up"},
        {"the file is never committed",
         [&](const std::string& Path) {
             TOutputFile file(Path, EOutputSync::Later);
             file.Write(big.data(), big.size());
             throw std::runtime_error("abandoned");
         },
         "abandoned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QTemporaryDir dir;
        const QString target = dir.filePath("target.bin");
        WriteAll(target, "before");
        try {
            c.Write(LocalPath(target));
            ADD_FAILURE() << "the write did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Reason);
        }
        EXPECT_EQ(ReadAll(target), "before");
        EXPECT_EQ(Listing(dir.path()), QStringList{"target.bin"});
    }
}

TEST(OutputFile, ReplacesTheFileALinkLeadsToAndKeepsItsPermissions)
{
    // As a plain write through the link would: the link stays, the file it names is replaced.
    const QTemporaryDir dir;
    const QString real = dir.filePath("real.bin"), link = dir.filePath("link.bin");
    WriteAll(real, "before");
    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(QFile::link("real.bin", link));
    const std::string bytes = "after";
    WriteOutputFile(LocalPath(link), bytes.data(), bytes.size(), EOutputSync::Later);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
    EXPECT_EQ(ReadAll(real), "after");
    struct stat status {};
    ASSERT_EQ(::stat(LocalPath(real).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(Listing(dir.path()), (QStringList{"link.bin", "real.bin"}));
}

// A BMP written a band at a time is the file that a bitmap of the same pixels saves, whatever the
// band's height; a size that a BMP cannot record is refused before the file is touched.
TEST(BmpBands, WriteTheFileThatTheWholeBitmapSaves)
{
    const QTemporaryDir dir;
    constexpr int Width = 5, Height = 7;
    TDIB whole;
    whole.SetBitCount(32);
    whole.SetSize(Width, Height);
    const auto colour = [](std::int64_t X, std::int64_t Y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(X * 40), static_cast<std::uint8_t>(Y * 30),
                                           static_cast<std::uint8_t>(X + Y), 0};
    };
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            std::memcpy(whole.ScanLine(y) + 4 * x, colour(x, y).data(), 4);
    const std::vector<std::uint8_t> expected = whole.SaveToMemory();
    for (const std::int64_t band : {1, 3, 7, 100}) {
        const std::string path = LocalPath(dir.filePath(QString("bands%1.bmp").arg(band)));
        WriteBmpBandsOutput(
            path, Width, Height, band,
            [&](std::int64_t Top, std::int64_t Rows, std::uint8_t* TopRow, std::ptrdiff_t Stride) {
                for (std::int64_t r = 0; r < Rows; ++r)
                    for (std::int64_t x = 0; x < Width; ++x)
                        std::memcpy(TopRow + r * Stride + 4 * x, colour(x, Top + r).data(), 4);
            },
            EOutputSync::Later);
        const QByteArray written = ReadAll(dir.filePath(QString("bands%1.bmp").arg(band)));
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected) << "bands of " << band;
    }
    const std::string huge = LocalPath(dir.filePath("huge.bmp"));
    EXPECT_THROW(WriteBmpBandsOutput(huge, 65536, 65536, 16, [](auto...) {}, EOutputSync::Later), EDibError);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(huge)));
}
