// The file-name rules: path part, name part, replacing an extension, and the folder listing that
// Previous and Next File walk.
#include "file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace vellum;

class FileNamesTest : public QObject {
    Q_OBJECT
private slots:
    void splitsAndReplaces_data();
    void splitsAndReplaces();
    void listsMimFilesInByteOrder();
};

void FileNamesTest::splitsAndReplaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("withMap");
    QTest::addColumn<QString>("withoutExt");
    QTest::newRow("full path") << "/fields/room.mim" << "/fields/" << "/fields/room.map" << "/fields/room";
    QTest::newRow("two dots") << "/f/out.tar.gz" << "/f/" << "/f/out.tar.map" << "/f/out.tar";
    QTest::newRow("dotted folder, no extension") << "/a.b/out" << "/a.b/" << "/a.b/out.map" << "/a.b/out";
    QTest::newRow("no folder") << "room.mim" << "" << "room.map" << "room";
    QTest::newRow("hidden file") << "/f/.hidden.mim" << "/f/" << "/f/.hidden.map" << "/f/.hidden";
    QTest::newRow("trailing dot") << "/f/room." << "/f/" << "/f/room.map" << "/f/room";
}

void FileNamesTest::splitsAndReplaces()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, withMap);
    QFETCH(QString, withoutExt);
    const std::string n = name.toStdString();
    QCOMPARE(QString::fromStdString(PathPart(n)), path);
    QCOMPARE(QString::fromStdString(PathPart(n) + NamePart(n)), name);
    QCOMPARE(QString::fromStdString(ChangeFileExt(n, ".map")), withMap);
    QCOMPARE(QString::fromStdString(ChangeFileExt(n, "")), withoutExt);
}

void FileNamesTest::listsMimFilesInByteOrder()
{
    QTemporaryDir dir;
    for (const char* name : {"b.mim", "B.MIM", "a.mim", ".h.mim", "\xC3\xA9.mim", "c.mimx", "d.map"}) {
        QFile file(QFile::decodeName(QByteArray(dir.path().toUtf8() + '/' + name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("folder.mim"));
    const std::vector<std::string> expected = {".h.mim", "B.MIM", "a.mim", "b.mim", "\xC3\xA9.mim"};
    QCOMPARE(ListMimFiles(QFile::encodeName(dir.path()).toStdString() + "/"), expected);
    QVERIFY(ListMimFiles(QFile::encodeName(dir.filePath("missing")).toStdString() + "/").empty());
}

QTEST_MAIN(FileNamesTest)
#include "file_names_test.moc"
