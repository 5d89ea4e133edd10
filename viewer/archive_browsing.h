// Field archives in the window: Open hands an archive (.fs, .fi, .fl or .zzz) to the field
// browser, which lists it on a thread of its own while the window stays usable; once listed, the
// field last viewed in it (else its first) is shown, a field chosen in the browser replaces the
// one shown, Previous and Next File step through the browser's list, and saves propose the
// field's output name in the archive's folder.
#pragma once

#include "main_window.h"

#include <QSize>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TFieldArchive;
class TFieldBrowser;

class TArchiveBrowsing : public TWindowFeature {
    Q_OBJECT
public:
    // Adds the field browser, hidden until an archive is opened, to Form, which owns the new
    // object.
    explicit TArchiveBrowsing(TMainForm& Form);
    ~TArchiveBrowsing() override;

    // True while a field archive is being opened; the field shown, the browser's list and every
    // action stay usable meanwhile.
    bool archiveOpening() const;
    // Stops the archive being opened, as the browser's Cancel button does: the browser and the
    // field shown stay as they were, and nothing is reported.
    void cancelArchiveOpening();
    // Wraps the check that an archive being opened asks now and then whether to stop: Hook gets
    // the own check and returns its answer. It runs on the opening thread; for tests that hold an
    // opening back. Takes effect at the next opening.
    using TOpeningCheckHook = std::function<bool(const std::function<bool()>& Cancelled)>;
    void setOpeningCheckHook(TOpeningCheckHook Hook) { OpeningCheckHook = std::move(Hook); }

    // The browser dock, which lists the archive.
    TFieldBrowser& browser() const { return *Browser; }

public slots:
    // Shows field Index of the archive listed, as choosing it in the browser does (errors shown
    // as the window shows them); nothing for an Index past its fields.
    void openField(std::size_t Index);

signals:
    // An archive opening has ended: its archive is listed, or it failed (its error shown once),
    // or it was cancelled, or another opening took its place.
    void archiveOpenFinished();
    // Field Index of Archive has loaded and is about to be shown (the window's fieldShown
    // follows).
    void archiveFieldShowing(std::shared_ptr<const TFieldArchive> Archive, std::size_t Index);

private:
    // Starts opening the archive on a thread of its own, cancelling any opening still running;
    // the archive is listed once it is complete (ArchiveOpened).
    void OpenArchive(const std::string& FileName);
    struct TArchiveOpening;
    void ArchiveOpened(TArchiveOpening* Done);
    // Cancels every opening and waits for their threads.
    void StopArchiveOpenings();
    // True while an opening that was not cancelled runs.
    bool LiveOpening() const;
    void OpenArchiveField(std::size_t Index);
    // Once an archive is listed: shows the field last viewed in it, else the first one listed.
    // Nothing is shown while the question before a field change is open: that field change is
    // decided there.
    void ShowArchiveStart();
    void StepField(bool Forward);
    void ShowBrowser();

    TFieldBrowser* Browser = nullptr;
    std::string ArchiveFolder; // the folder of the archive opened last
    TOpeningCheckHook OpeningCheckHook;
    // The archives being opened, the newest last; only the newest may still be listed.
    std::vector<std::shared_ptr<TArchiveOpening>> Openings;
    bool BrowserHiddenBefore = false; // the browser's state when the openings began
    QSize SizeBefore;
};
