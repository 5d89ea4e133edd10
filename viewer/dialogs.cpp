#include "dialogs.h"

#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

namespace {

const QString PngFilter = QStringLiteral("PNG Images (*.png)");

// Runs the dialog; remembers the chosen file's folder under Key, unless Key is null.
std::optional<std::string> ChosenFile(QFileDialog& Dialog, const char* Key = nullptr)
{
    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = Dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty())
        return std::nullopt;
    if (Key != nullptr)
        vellum::ViewerSettings()->setValue(QLatin1String(Key), QFileInfo(files.front()).absolutePath());
    const QByteArray bytes = QFile::encodeName(files.front());
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The folder last used under Key, when it still exists.
QString LastFolder(const char* Key)
{
    const QString folder = vellum::ViewerSettings()->value(QLatin1String(Key)).toString();
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

// Proposes Proposed in the save dialog: a name alone goes into the folder last saved to.
void Propose(QFileDialog& Dialog, const std::string& Proposed)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(Proposed));
    const QString folder = LastFolder(vellum::LastSaveFolderKey);
    if (!folder.isEmpty() && !name.contains(QLatin1Char('/')))
        Dialog.setDirectory(folder);
    Dialog.selectFile(name);
}

} // namespace

std::optional<std::string> TQtDialogs::GetOpenFileName(QWidget* Parent)
{
    QFileDialog dialog(Parent, QStringLiteral("Open"), QString(),
                       QStringLiteral("MIM Files (*.mim);;Field Archives (*.fs *.fi *.fl *.zzz)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist: opening it reports a missing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("mim"));
    const QString folder = LastFolder(vellum::LastOpenFolderKey);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    return ChosenFile(dialog, vellum::LastOpenFolderKey);
}

std::optional<std::string> TQtDialogs::GetSaveFileName(QWidget* Parent, const std::string& Proposed)
{
    QFileDialog dialog(Parent, QStringLiteral("Save As"), QString(), QStringLiteral("Bitmaps (*.bmp)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Propose(dialog, Proposed);
    return ChosenFile(dialog, vellum::LastSaveFolderKey);
}

std::optional<TImageChoice> TQtDialogs::GetSaveImageName(QWidget* Parent, const std::string& Proposed)
{
    QFileDialog dialog(Parent, QStringLiteral("Save As"), QString(),
                       QStringLiteral("Bitmaps (*.bmp);;") + PngFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Propose(dialog, Proposed);
    std::optional<std::string> path = ChosenFile(dialog, vellum::LastSaveFolderKey);
    if (!path)
        return std::nullopt;
    const bool png = dialog.selectedNameFilter() == PngFilter ||
                     QFile::decodeName(QByteArray::fromStdString(*path)).endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    return TImageChoice{std::move(*path), png};
}

void TQtDialogs::ShowError(QWidget* Parent, const QString& Caption, const QString& Text)
{
    QMessageBox box(QMessageBox::Critical, Caption, Text, QMessageBox::Ok, Parent);
    // exec() makes the box application-modal, also without an owner: while it is up no other
    // window of the program takes input, so nothing else can start meanwhile.
    box.exec();
}

std::optional<std::string> TDialogs::GetFolderName(QWidget*, const QString&)
{
    return std::nullopt;
}

std::optional<std::string> TDialogs::GetSaveFieldName(QWidget*, const std::string&)
{
    return std::nullopt;
}

bool TDialogs::AskYesNo(QWidget*, const QString&, const QString&)
{
    return false;
}

void TDialogs::ShowInformation(QWidget*, const QString&, const QString&) {}

std::optional<std::string> TQtDialogs::GetFolderName(QWidget* Parent, const QString& Caption)
{
    QFileDialog dialog(Parent, Caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return ChosenFile(dialog);
}

std::optional<std::string> TQtDialogs::GetSaveFieldName(QWidget* Parent, const std::string& Proposed)
{
    QFileDialog dialog(Parent, QStringLiteral("Save Field As"), QString(), QStringLiteral("MIM Files (*.mim)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("mim"));
    Propose(dialog, Proposed);
    return ChosenFile(dialog, vellum::LastSaveFolderKey);
}

bool TQtDialogs::AskYesNo(QWidget* Parent, const QString& Caption, const QString& Text)
{
    QMessageBox box(QMessageBox::Question, Caption, Text, QMessageBox::Yes | QMessageBox::No, Parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TQtDialogs::ShowInformation(QWidget* Parent, const QString& Caption, const QString& Text)
{
    QMessageBox box(QMessageBox::Information, Caption, Text, QMessageBox::Ok, Parent);
    box.exec();
}
