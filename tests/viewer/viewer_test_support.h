// Helpers for the viewer's Qt tests: small field files written from code, a dialog seam that
// answers in place of a person and records every message, and access to the window's controls
// by object name.
#pragma once

#include "demo_archive.h"
#include "dialogs.h"
#include "field_fixtures.h"
#include "archive_browsing.h"
#include "main_window.h"

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QtTest/QtTest>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace viewer_test {

using Bytes = std::vector<std::uint8_t>;

// One tile record as the files store it; the defaults give an opaque static 8-bit tile of
// palette 8 drawn from page 0.
using TTile = fixtures::TTileSpec;

// An opaque static tile at (X, Y) whose texels all have the value Shade + 1 (1 .. 8), so that it
// is drawn in palette 8's entry Shade + 1 (see MimFile).
TTile Solid(int X, int Y, int Shade);
// The same for animation Anim in frame Frame.
TTile Animated(int X, int Y, int Shade, int Anim, int Frame);

// A .map: the records, then a final record that is never loaded.
using fixtures::MapFile;

// A complete .mim of 16 palettes (12 pages) or 24 palettes (13 pages). Palette p entry t has
// red t, green p and blue t / 32, each times 8. In page g, the byte of column c (counted within
// the page) is c / 16 + 1 + 8 g, whatever the row: a tile of page 0 with SrcX 16 k draws texel
// k + 1 everywhere.
Bytes MimFile(int PaletteCount);

// The colour, as 0xRRGGBB, that Solid(..., Shade) is drawn in with palette 8.
std::uint32_t ShadeColour(int Shade);

// A background of Width x Height pixels (multiples of 16): static tiles at every place, with
// shades that vary over the picture.
std::vector<TTile> Covering(int Width, int Height);

void WriteFile(const QString& Path, const Bytes& Data);
// Writes Folder/Name.mim and Folder/Name.map; returns the .mim path as a byte string.
std::string WritePair(const QString& Folder, const QString& Name, const std::vector<TTile>& Tiles,
                      int PaletteCount = 16);

std::string Utf8(const QString& Path);

// --- Field archives written by test code (through the demo library's archive writer) ---

// The entries of one field as the game keeps it inside field.fs: a set Name.fs/.fi/.fl in
// C:\ff8\Data\Language\FIELD\mapdata\XX\ holding XX\Name\Name.mim (LZS-packed) and Name.map
// (stored), its .fi LZS-packed too.
std::vector<TPackedFile> NestedField(const std::string& Name, const std::string& Language, const Bytes& Mim,
                                     const Bytes& Map);

// Writes Folder/Base.fs, .fi and .fl holding Files; returns the .fs path as a byte string.
std::string WriteArchive(const QString& Folder, const QString& Base, const std::vector<TPackedFile>& Files);

// The pixel at (X, Y) of a 32-bit bitmap as 0xRRGGBB.
std::uint32_t PixelAt(const TDIB& Dib, int X, int Y);

// Forgets every remembered setting of the viewer (the tests' own settings file): a window made
// next starts as on its first run.
void ClearSettings();

// Answers the window's dialogs from queues (an empty queue cancels) and records every message.
class TRecordingDialogs final : public TDialogs {
public:
    struct TMessage {
        bool HasParent;
        QString Caption;
        QString Text;
    };
    std::deque<std::optional<std::string>> OpenAnswers;
    std::deque<std::optional<std::string>> SaveAnswers;
    // Answers to "Save Image..." with a format; while empty, SaveAnswers answer it as a BMP.
    std::deque<std::optional<TImageChoice>> ImageAnswers;
    std::vector<std::string> SaveProposals;
    int OpenCalls = 0;
    std::vector<TMessage> Messages;

    // The layer actions' dialogs: folders and .mim names from queues (empty: cancel), questions
    // answered from a queue (empty: No) and recorded, information boxes recorded.
    std::deque<std::optional<std::string>> FolderAnswers;
    std::deque<std::optional<std::string>> SaveFieldAnswers;
    std::vector<std::string> SaveFieldProposals;
    std::deque<bool> YesNoAnswers;
    QStringList Questions;
    // Runs while a question is asked, as events that a real question box lets through would.
    std::function<void()> WhileAsking;
    QStringList Informations;
    int FolderCalls = 0;

    std::optional<std::string> GetOpenFileName(QWidget* Parent) override;
    std::optional<std::string> GetSaveFileName(QWidget* Parent, const std::string& Proposed) override;
    std::optional<TImageChoice> GetSaveImageName(QWidget* Parent, const std::string& Proposed) override;
    void ShowError(QWidget* Parent, const QString& Caption, const QString& Text) override;
    std::optional<std::string> GetFolderName(QWidget* Parent, const QString& Caption) override;
    std::optional<std::string> GetSaveFieldName(QWidget* Parent, const std::string& Proposed) override;
    bool AskYesNo(QWidget* Parent, const QString& Caption, const QString& Text) override;
    void ShowInformation(QWidget* Parent, const QString& Caption, const QString& Text) override;

    QStringList Captions() const;
};

// A window with recording dialogs, shown on the offscreen platform and active, so that short
// cuts and focus work.
struct TWindow {
    // Starts from fresh settings.
    TWindow();
    ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    template <class T>
    T* Find(const char* Name) const
    {
        T* w = Form->findChild<T*>(QLatin1String(Name));
        if (w == nullptr)
            qFatal("no control named %s", Name);
        return w;
    }
    QComboBox* List(const char* Name) const { return Find<QComboBox>(Name); }
    QStringList Items(const char* Name) const;
    QString Status(int Panel) const;
    void Trigger(const char* Action) const;
    // What the user's choice of entry Index in the list does.
    void Choose(const char* Name, int Index) const;
    // Opens Path through "Open..." and its dialog; a field archive, until its opening has ended.
    void OpenThroughDialog(const std::string& Path) const;
    // Opens Path as the window's Open does; a field archive, until its opening has ended.
    void Open(const std::string& Path) const;
    // Waits until no archive is being opened.
    void WaitForArchive() const;
    // The window's field archives.
    TArchiveBrowsing& Archives() const;

    std::unique_ptr<TMainForm> Form;
    TRecordingDialogs* Dialogs = nullptr;
};

} // namespace viewer_test
