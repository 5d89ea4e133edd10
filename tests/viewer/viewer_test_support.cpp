#include "viewer_test_support.h"

#include "window_features.h"

#include "settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

namespace viewer_test {

namespace {

// The tests' settings live in a folder of their own, never in the user's.
void IsolateSettings()
{
    static QTemporaryDir folder;
    QCoreApplication::setOrganizationName(QStringLiteral("VellumTest"));
    QCoreApplication::setApplicationName(QStringLiteral("vellum-test"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}
Q_COREAPP_STARTUP_FUNCTION(IsolateSettings)

} // namespace

void ClearSettings()
{
    vellum::ViewerSettings()->clear();
}

using fixtures::AppendLE;

TTile Solid(int X, int Y, int Shade)
{
    TTile t;
    t.X = static_cast<std::int16_t>(X);
    t.Y = static_cast<std::int16_t>(Y);
    t.SrcX = static_cast<std::uint8_t>(16 * Shade);
    return t;
}

TTile Animated(int X, int Y, int Shade, int Anim, int Frame)
{
    TTile t = Solid(X, Y, Shade);
    t.AnimId = static_cast<std::uint8_t>(Anim);
    t.AnimState = static_cast<std::uint8_t>(Frame);
    return t;
}

Bytes MimFile(int PaletteCount)
{
    const int width = PaletteCount == 24 ? 1664 : 1536;
    Bytes out;
    for (int p = 0; p < PaletteCount; ++p)
        for (int t = 0; t < 256; ++t)
            AppendLE(out, static_cast<std::uint32_t>((t & 31) | (p << 5) | ((t >> 5) << 10)), 2);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < width; ++c)
            out.push_back(static_cast<std::uint8_t>((c % 128) / 16 + 1 + 8 * (c / 128)));
    return out;
}

std::uint32_t ShadeColour(int Shade)
{
    const int t = Shade + 1;
    return static_cast<std::uint32_t>(((t & 31) * 8) << 16 | (8 * 8) << 8 | ((t >> 5) * 8));
}

std::vector<TTile> Covering(int Width, int Height)
{
    std::vector<TTile> tiles;
    for (int y = 0; y < Height; y += 16)
        for (int x = 0; x < Width; x += 16)
            tiles.push_back(Solid(x, y, (x / 16 + 3 * (y / 16)) % 8));
    return tiles;
}

void WriteFile(const QString& Path, const Bytes& Data)
{
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(Path));
    file.write(reinterpret_cast<const char*>(Data.data()), static_cast<qint64>(Data.size()));
}

std::string WritePair(const QString& Folder, const QString& Name, const std::vector<TTile>& Tiles,
                      int PaletteCount)
{
    WriteFile(Folder + '/' + Name + ".mim", MimFile(PaletteCount));
    WriteFile(Folder + '/' + Name + ".map", MapFile(Tiles));
    return Utf8(Folder + '/' + Name + ".mim");
}

std::string Utf8(const QString& Path)
{
    return QFile::encodeName(Path).toStdString();
}

std::vector<TPackedFile> NestedField(const std::string& Name, const std::string& Language, const Bytes& Mim,
                                     const Bytes& Map)
{
    const std::string folder = "C:\\ff8\\Data\\" + Language + "\\FIELD\\mapdata\\" + Name.substr(0, 2) + "\\";
    const std::string inner = folder + Name + "\\" + Name;
    std::vector<TPackedFile> files;
    AddNestedSet(files, folder + Name + ".fs",
                 PackArchiveSet({{inner + ".mim", Mim, EPacking::Lzs}, {inner + ".map", Map, EPacking::Stored}}),
                 EPacking::Stored, EPacking::Lzs);
    return files;
}

std::string WriteArchive(const QString& Folder, const QString& Base, const std::vector<TPackedFile>& Files)
{
    const TArchiveSet set = PackArchiveSet(Files);
    const QString base = Folder + '/' + Base;
    WriteFile(base + ".fs", set.Fs);
    WriteFile(base + ".fi", set.Fi);
    WriteFile(base + ".fl", set.Fl);
    return Utf8(base + ".fs");
}

std::uint32_t PixelAt(const TDIB& Dib, int X, int Y)
{
    const std::uint8_t* p = Dib.ScanLine(Y) + 4 * X;
    return static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
}

std::optional<std::string> TRecordingDialogs::GetOpenFileName(QWidget*)
{
    ++OpenCalls;
    if (OpenAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = OpenAnswers.front();
    OpenAnswers.pop_front();
    return answer;
}

std::optional<std::string> TRecordingDialogs::GetSaveFileName(QWidget*, const std::string& Proposed)
{
    SaveProposals.push_back(Proposed);
    if (SaveAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
}

std::optional<TImageChoice> TRecordingDialogs::GetSaveImageName(QWidget* Parent, const std::string& Proposed)
{
    if (ImageAnswers.empty())
        return TDialogs::GetSaveImageName(Parent, Proposed);
    SaveProposals.push_back(Proposed);
    std::optional<TImageChoice> answer = ImageAnswers.front();
    ImageAnswers.pop_front();
    return answer;
}

void TRecordingDialogs::ShowError(QWidget* Parent, const QString& Caption, const QString& Text)
{
    Messages.push_back({Parent != nullptr, Caption, Text});
}

std::optional<std::string> TRecordingDialogs::GetFolderName(QWidget*, const QString&)
{
    ++FolderCalls;
    if (FolderAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = FolderAnswers.front();
    FolderAnswers.pop_front();
    return answer;
}

std::optional<std::string> TRecordingDialogs::GetSaveFieldName(QWidget*, const std::string& Proposed)
{
    SaveFieldProposals.push_back(Proposed);
    if (SaveFieldAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = SaveFieldAnswers.front();
    SaveFieldAnswers.pop_front();
    return answer;
}

bool TRecordingDialogs::AskYesNo(QWidget*, const QString&, const QString& Text)
{
    Questions << Text;
    if (WhileAsking)
        WhileAsking();
    if (YesNoAnswers.empty())
        return false;
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

void TRecordingDialogs::ShowInformation(QWidget*, const QString&, const QString& Text)
{
    Informations << Text;
}

QStringList TRecordingDialogs::Captions() const
{
    QStringList out;
    for (const TMessage& m : Messages)
        out << m.Caption;
    return out;
}

TWindow::TWindow()
{
    ClearSettings();
    auto dialogs = std::make_unique<TRecordingDialogs>();
    Dialogs = dialogs.get();
    Form = std::make_unique<TMainForm>(std::move(dialogs));
    vellum::AttachFeatures(*Form);
    Form->show();
    Form->activateWindow();
    if (!QTest::qWaitForWindowActive(Form.get()))
        qWarning("the window did not become active");
}

TWindow::~TWindow() = default;

QStringList TWindow::Items(const char* Name) const
{
    QStringList out;
    const QComboBox* list = List(Name);
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

QString TWindow::Status(int Panel) const
{
    return Find<QLabel>(Panel == 0 ? "StatusPanel0" : "StatusPanel1")->text();
}

void TWindow::Trigger(const char* Action) const
{
    Find<QAction>(Action)->trigger();
}

void TWindow::Choose(const char* Name, int Index) const
{
    QComboBox* list = List(Name);
    list->setCurrentIndex(Index);
    emit list->activated(Index);
}

void TWindow::OpenThroughDialog(const std::string& Path) const
{
    Dialogs->OpenAnswers.push_back(Path);
    Trigger("ActionOpen");
    WaitForArchive();
}

void TWindow::Open(const std::string& Path) const
{
    Form->Open(Path);
    WaitForArchive();
}

void TWindow::WaitForArchive() const
{
    QTRY_VERIFY_WITH_TIMEOUT(!Archives().archiveOpening(), 60000);
}

TArchiveBrowsing& TWindow::Archives() const
{
    return *Find<TArchiveBrowsing>("ArchiveBrowsing");
}

} // namespace viewer_test
