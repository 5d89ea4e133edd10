#include "layer_actions.h"

#include "file_names.h"
#include "layer_folder.h"
#include "main_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSaveFile>

#include <stdexcept>

using vellum::ChangeFileExt;
using vellum::NamePart;

namespace {

QString FromBytes(const std::string& Bytes) { return QFile::decodeName(QByteArray::fromStdString(Bytes)); }

std::string Native(const std::string& Path) { return QDir::toNativeSeparators(FromBytes(Path)).toLocal8Bit().toStdString(); }

// An error of a layer folder as the error box shows it: the file, then the reason.
std::runtime_error Shown(const ELayerFolderError& Error)
{
    return std::runtime_error(Native(Error.File()) + ": " + Error.what());
}

void WriteBytes(const std::string& Path, const QByteArray& Bytes)
{
    QSaveFile file(FromBytes(Path));
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit())
        throw std::runtime_error(Native(Path) + ": cannot write the file: " + file.errorString().toLocal8Bit().toStdString());
}

} // namespace

TLayerActions* TLayerActions::Install(TMainForm& Owner)
{
    return new TLayerActions(Owner);
}

TLayerActions::TLayerActions(TMainForm& Owner) : QObject(&Owner), Form(Owner)
{
    setObjectName(QStringLiteral("LayerActions"));
    const auto make = [this](const char* Name, const char* Caption, const char* Doing,
                             void (TLayerActions::*Handler)()) {
        auto* action = new QAction(QString::fromLatin1(Caption), &Form);
        action->setObjectName(QLatin1String(Name));
        connect(action, &QAction::triggered, this,
                [this, Doing, Handler] { Form.RunGuarded(Doing, [this, Handler] { (this->*Handler)(); }); });
        return action;
    };
    AExportLayers = make("AExportLayers", "Export Layers...", "exporting the layers",
                         &TLayerActions::AExportLayersExecute);
    AImportLayers = make("AImportLayers", "Import Layers...", "importing the layers",
                         &TLayerActions::AImportLayersExecute);
    ASaveFieldAs = make("ASaveFieldAs", "Save Field As...", "saving the field",
                        &TLayerActions::ASaveFieldAsExecute);
    if (auto* edit = Form.findChild<QMenu*>(QStringLiteral("EditMenu"))) {
        edit->addSeparator();
        edit->addActions({AExportLayers, AImportLayers, ASaveFieldAs});
    }
    Form.setDiscardCheck([this] { return MayDiscard(); });
}

void TLayerActions::AExportLayersExecute()
{
    if (Form.currentFile().empty())
        return;
    const std::optional<std::string> folder = Form.dialogs().GetFolderName(&Form, QStringLiteral("Export Layers"));
    if (!folder)
        return;
    try {
        ExportLayers(*Form.fieldData(), FieldName(), *folder);
    } catch (const ELayerFolderError& e) {
        throw Shown(e);
    }
}

void TLayerActions::AImportLayersExecute()
{
    if (Form.currentFile().empty())
        return;
    const std::optional<std::string> folder = Form.dialogs().GetFolderName(&Form, QStringLiteral("Import Layers"));
    if (!folder)
        return;
    TLayerImport result;
    try {
        result = ImportLayers(*Form.fieldData(), *folder);
    } catch (const ELayerFolderError& e) {
        throw Shown(e);
    }
    if (result.Report.ChangedBytes > 0)
        Unsaved = true;
    Form.redrawTexture();

    // What did not go in as drawn is worth a word; a clean import needs none.
    QStringList notes;
    for (const std::string& missing : result.MissingFiles)
        notes << QStringLiteral("%1: not found; its tiles are left as they were").arg(FromBytes(NamePart(missing)));
    for (std::size_t g = 0; g < result.Groups.size(); ++g) {
        const TGroupImportCounts& counts = result.Report.Groups[g];
        const QString name = FromBytes(NamePart(result.Files[g]));
        if (counts.Conflicts > 0)
            notes << QStringLiteral("%1: %2 shared texels conflicted; the tile earlier in the file kept its value")
                         .arg(name)
                         .arg(counts.Conflicts);
        if (counts.Skipped > 0)
            notes << QStringLiteral("%1: %2 pixels read from outside the texture sheet or the file were skipped")
                         .arg(name)
                         .arg(counts.Skipped);
    }
    if (!notes.isEmpty())
        Form.dialogs().ShowInformation(&Form, QStringLiteral("Import Layers"), notes.join(QLatin1Char('\n')));
}

std::string TLayerActions::FieldName() const
{
    // A field of an archive has a name of its own; a loose one is named by its .mim.
    if (!Form.currentFieldName().empty())
        return Form.currentFieldName();
    return ChangeFileExt(NamePart(Form.currentFile()), "");
}

void TLayerActions::ASaveFieldAsExecute()
{
    if (Form.currentFile().empty())
        return;
    const std::optional<std::string> chosen = Form.dialogs().GetSaveFieldName(&Form, FieldName() + ".mim");
    if (!chosen)
        return;
    const std::string mim = ChangeFileExt(*chosen, ".mim");

    // The tile list goes beside it as it was loaded, wrapped or not; a field archive's tile
    // section keeps the whole archive and its extension.
    const TMapSource& list = Form.fieldData()->MapSource;
    const std::string copy = ChangeFileExt(mim, list.FieldArchive ? ".dat" : ".map");
    const std::vector<std::uint8_t> bytes = Form.fieldData()->SaveMimToMemory();
    WriteBytes(mim, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    WriteBytes(copy, QByteArray(reinterpret_cast<const char*>(list.File.data()), static_cast<qsizetype>(list.File.size())));
    Unsaved = false;
}

bool TLayerActions::MayDiscard()
{
    if (!Unsaved)
        return true;
    if (!Form.dialogs().AskYesNo(&Form, QStringLiteral("Vellum"),
                                 QStringLiteral("The imported layers have not been saved. Discard them?")))
        return false;
    Unsaved = false;
    return true;
}
