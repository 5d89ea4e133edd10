#include "dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace {

std::optional<std::string> ChosenFile(QFileDialog& Dialog)
{
    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = Dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty())
        return std::nullopt;
    const QByteArray bytes = QFile::encodeName(files.front());
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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
    return ChosenFile(dialog);
}

std::optional<std::string> TQtDialogs::GetSaveFileName(QWidget* Parent, const std::string& Proposed)
{
    QFileDialog dialog(Parent, QStringLiteral("Save As"), QString(), QStringLiteral("Bitmaps (*.bmp)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(Proposed)));
    return ChosenFile(dialog);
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
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(Proposed)));
    return ChosenFile(dialog);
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
