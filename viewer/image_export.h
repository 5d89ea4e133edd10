// The composed background outside the window: Edit > Copy puts it on the clipboard, and Save
// Image writes it as a PNG too, opaque or, with View > Transparent Backdrop in PNG, with every
// pixel that no tile drew transparent.
#pragma once

#include "main_window.h"

#include <string>

class QAction;
class QImage;

class TImageExport : public TWindowFeature {
    Q_OBJECT
public:
    // Adds Copy to Form's Edit menu and the backdrop option to its View menu, and writes Save
    // Image's PNG files. Form owns the new object.
    explicit TImageExport(TMainForm& Form);

    // Writes the composed background as a PNG to Path (a byte string), as vellum-tool render
    // writes it. Throws EFileError naming the file and the reason when it cannot be written.
    void SavePng(const std::string& Path) const;
    // The composed background as last drawn, opaque, or with every pixel that no tile drew
    // transparent.
    QImage ComposedImage(bool Transparent) const;

private:
    void CopyImage();

    QAction* Transparent_ = nullptr;
    QAction* Copy_ = nullptr;
};
