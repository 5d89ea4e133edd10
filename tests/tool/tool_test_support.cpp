#include "tool_test_support.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>

TToolRun RunTool(const QStringList& Arguments, const QString& WorkingDir, const TToolLimits& Limits)
{
    QProcess process;
    if (!WorkingDir.isEmpty())
        process.setWorkingDirectory(WorkingDir);
    if (Limits.AddressSpace > 0)
        process.setChildProcessModifier([bytes = Limits.AddressSpace] {
            const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    process.start(QStringLiteral(VELLUM_TOOL), Arguments);
    TToolRun run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "vellum-tool did not start: " << process.errorString().toStdString();
        return run;
    }
    if (!process.waitForFinished(Limits.TimeoutSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "vellum-tool " << Arguments.join(' ').toStdString() << " did not finish";
    }
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit)
        << "vellum-tool " << Arguments.join(' ').toStdString() << " crashed:\n" << run.Err.toStdString();
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QString DemoFile(const char* Name) { return QStringLiteral(VELLUM_DEMO_DIR "/") + QString::fromUtf8(Name); }

std::unique_ptr<TVellum> LoadField(const QString& Mim, const QString& TileList)
{
    auto field = std::make_unique<TVellum>();
    field->LoadMim(QFile::encodeName(Mim).toStdString());
    field->LoadMap(QFile::encodeName(TileList).toStdString());
    return field;
}

TFilter Filter(const TVellum& Field, bool Background, const std::vector<std::pair<int, int>>& Shown)
{
    TFilter f;
    f.Frames.assign(static_cast<std::size_t>(Field.AnimCount), 0);
    if (Background)
        f.Visible.set(255);
    for (const auto& [anim, frame] : Shown) {
        f.Visible.set(static_cast<std::size_t>(anim));
        f.Frames[static_cast<std::size_t>(anim)] = static_cast<std::uint8_t>(frame);
    }
    return f;
}

QByteArray ReadAll(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << Path.toStdString();
        return {};
    }
    return file.readAll();
}

void WriteAll(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path.toStdString();
    ASSERT_EQ(file.write(Bytes), Bytes.size());
}

QByteArray ToBytes(const std::vector<std::uint8_t>& Bytes)
{
    return QByteArray(reinterpret_cast<const char*>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
}

QRgb PixelOf(const TDIB& Bitmap, int X, int Y)
{
    const std::uint8_t* p = Bitmap.ScanLine(Y) + 4 * X;
    return qRgb(p[2], p[1], p[0]);
}
