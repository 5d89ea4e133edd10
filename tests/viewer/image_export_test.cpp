// "Save Image..." and "Save Texture..": proposed names, the names written, the files' contents,
// and a file that cannot be created.
#include "viewer_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>

using namespace viewer_test;

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::uint32_t LE32(const QByteArray& Data, int At)
{
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b)
        v = v << 8 | static_cast<std::uint8_t>(Data[At + b]);
    return v;
}

QByteArray ToQBytes(const std::vector<std::uint8_t>& Data)
{
    return QByteArray(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(Data.size()));
}

} // namespace

class ImageExportTest : public QObject {
    Q_OBJECT
private slots:
    void proposedNames();
    void chosenNamesBecomeBmp_data();
    void chosenNamesBecomeBmp();
    void imageFileHoldsTheLastRedraw();
    void textureFileUsesThePreviewPalette_data();
    void textureFileUsesThePreviewPalette();
    void cancellingWritesNothing();
    void fileThatCannotBeCreatedIsReported();
};

void ImageExportTest::proposedNames()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", {Solid(0, 0, 1)}));
    w.Trigger("ASaveImage");
    w.Trigger("ASaveTexture");
    QCOMPARE(w.Dialogs->SaveProposals, std::vector<std::string>({"room.bmp", Utf8(dir.filePath("room_tex.bmp"))}));
}

void ImageExportTest::chosenNamesBecomeBmp_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("out.png") << "ASaveImage" << "out.png" << "out.bmp";
    QTest::newRow("out") << "ASaveImage" << "out" << "out.bmp";
    QTest::newRow("out.tar.gz") << "ASaveTexture" << "out.tar.gz" << "out.tar.bmp";
    QTest::newRow("dotted folder") << "ASaveTexture" << "a.b/out" << "a.b/out.bmp";
    QTest::newRow("existing file replaced") << "ASaveImage" << "old.bmp" << "old.bmp";
}

void ImageExportTest::chosenNamesBecomeBmp()
{
    QFETCH(QString, action);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("a.b"));
    WriteFile(dir.filePath("old.bmp"), {1, 2, 3});
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", {Solid(0, 0, 1)}));
    w.Dialogs->SaveAnswers.push_back(Utf8(dir.filePath(chosen)));
    w.Trigger(qPrintable(action));
    QVERIFY(w.Dialogs->Messages.empty());

    const TDIB& dib = action == QLatin1String("ASaveImage") ? w.Form->Field()->RenderDib : w.Form->Field()->TextureDib;
    QCOMPARE(ReadAll(dir.filePath(written)), ToQBytes(dib.SaveToMemory()));
    if (chosen != written)
        QVERIFY(!QFile::exists(dir.filePath(chosen)));
}

void ImageExportTest::imageFileHoldsTheLastRedraw()
{
    QTemporaryDir dir;
    std::vector<TTile> tiles = Covering(320, 240);
    tiles.insert(tiles.begin(), Animated(16, 16, 7, 0, 0)); // in front of the static tile there
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", tiles));
    w.Choose("eAnim", 1);
    w.Find<QCheckBox>("eBG")->click();
    w.Dialogs->SaveAnswers.push_back(Utf8(dir.filePath("room.bmp")));
    w.Dialogs->SaveAnswers.push_back(Utf8(dir.filePath("again.bmp")));
    w.Trigger("ASaveImage");
    w.Trigger("ASaveImage");

    const QByteArray file = ReadAll(dir.filePath("room.bmp"));
    QCOMPARE(file.size(), 307266);
    QCOMPARE(LE32(file, 10), 66u);
    QCOMPARE(LE32(file, 54), 0x00FF0000u);
    QCOMPARE(LE32(file, 58), 0x0000FF00u);
    QCOMPARE(LE32(file, 62), 0x000000FFu);
    // Rows are stored bottom first: the pixel at (x, y) lies in stored row 239 - y.
    const auto pixel = [&](int X, int Y) { return LE32(file, 66 + 4 * ((239 - Y) * 320 + X)); };
    QCOMPARE(pixel(16, 16), ShadeColour(7));
    QCOMPARE(pixel(0, 0), 0u);     // static tiles are off
    QCOMPARE(pixel(319, 239), 0u);
    QCOMPARE(ReadAll(dir.filePath("again.bmp")), file);
}

void ImageExportTest::textureFileUsesThePreviewPalette_data()
{
    QTest::addColumn<int>("palettes");
    QTest::addColumn<int>("chosenPalette");
    QTest::addColumn<int>("fileSize");
    QTest::newRow("12 pages, right after a load") << 16 << -1 << 394294;
    QTest::newRow("13 pages, palette 3 chosen") << 24 << 3 << 427062;
}

void ImageExportTest::textureFileUsesThePreviewPalette()
{
    QFETCH(int, palettes);
    QFETCH(int, chosenPalette);
    QFETCH(int, fileSize);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", {Solid(0, 0, 1)}, palettes));
    if (chosenPalette >= 0)
        w.Choose("ePalette", chosenPalette);
    w.Dialogs->SaveAnswers.push_back(Utf8(dir.filePath("sheet.bmp")));
    w.Trigger("ASaveTexture");

    const QByteArray file = ReadAll(dir.filePath("sheet.bmp"));
    QCOMPARE(file.size(), fileSize);
    QCOMPARE(LE32(file, 10), 1078u);
    const TColorTable& palette = w.Form->Field()->Palettes[static_cast<std::size_t>(chosenPalette >= 0 ? chosenPalette : 8)];
    for (int i = 0; i < 256; ++i) {
        const TRGBQuad& c = palette[static_cast<std::size_t>(i)];
        QCOMPARE(LE32(file, 54 + 4 * i), static_cast<std::uint32_t>(c.Red << 16 | c.Green << 8 | c.Blue));
    }
    // The first stored row is sheet row 255.
    const TDIB& sheet = w.Form->Field()->TextureDib;
    QCOMPARE(file.mid(1078, sheet.Width()),
             QByteArray(reinterpret_cast<const char*>(sheet.ScanLine(255)), sheet.Width()));
}

void ImageExportTest::cancellingWritesNothing()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", {Solid(0, 0, 1)}));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    w.Trigger("ASaveImage");
    w.Trigger("ASaveTexture");
    QCOMPARE(w.Dialogs->SaveProposals.size(), std::size_t{2});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    QVERIFY(w.Dialogs->Messages.empty());
}

void ImageExportTest::fileThatCannotBeCreatedIsReported()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", {Solid(0, 0, 1)}));
    const QString target = dir.filePath("missing/out.bmp");
    w.Dialogs->SaveAnswers.push_back(Utf8(target));
    w.Trigger("ASaveImage");
    QCOMPARE(w.Dialogs->Captions(), QStringList({"Vellum"}));
    QVERIFY(w.Dialogs->Messages[0].Text.contains(target));
    QVERIFY(w.Form->isVisible());
    QVERIFY(!QFile::exists(target));
}

QTEST_MAIN(ImageExportTest)
#include "image_export_test.moc"
