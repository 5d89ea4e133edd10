#include "window_settings.h"

#include "path_text.h"
#include "settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

using namespace vellum;

TWindowSettings::TWindowSettings(TMainForm& Form) : TWindowFeature(Form)
{
    setObjectName(QStringLiteral("WindowSettings"));
    const QByteArray geometry = ViewerSettings()->value(QLatin1String(GeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        Form_.restoreGeometry(geometry);
    connect(&Form_, &TMainForm::closing, this,
            [this] { ViewerSettings()->setValue(QLatin1String(GeometryKey), Form_.saveGeometry()); });

    QMenu* file = Form_.menu("FileMenu");
    Recent_ = new QMenu(QStringLiteral("Open Recent"), file);
    Recent_->setObjectName(QStringLiteral("RecentMenu"));
    Recent_->menuAction()->setObjectName(QStringLiteral("AOpenRecent"));
    const QList<QAction*> actions = file->actions();
    file->insertMenu(actions.size() > 1 ? actions[1] : nullptr, Recent_);
    RebuildRecentMenu();
    connect(&Form_, &TMainForm::fieldShown, this, &TWindowSettings::RememberShownField);
}

void TWindowSettings::RebuildRecentMenu()
{
    Recent_->clear();
    const QStringList files = ViewerSettings()->value(QLatin1String(RecentFilesKey)).toStringList();
    for (int k = 0; k < files.size(); ++k) {
        const QString path = files[k];
        QAction* a = Recent_->addAction(QStringLiteral("&%1 %2").arg((k + 1) % 10).arg(QDir::toNativeSeparators(path)));
        a->setObjectName(QStringLiteral("ARecent%1").arg(k));
        connect(a, &QAction::triggered, this, [this, path] {
            emit reopening();
            Form_.Open(QFile::encodeName(path).toStdString());
        });
    }
    Recent_->setEnabled(!files.isEmpty());
}

void TWindowSettings::RememberShownField()
{
    // The most recent first, each file once.
    const std::unique_ptr<QSettings> s = ViewerSettings();
    QStringList files = s->value(QLatin1String(RecentFilesKey)).toStringList();
    const QString path = FromBytes(Form_.reopenFile());
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxRecentFiles)
        files.removeLast();
    s->setValue(QLatin1String(RecentFilesKey), files);
    RebuildRecentMenu();
}
