// What the features share in building their menus.
#pragma once

#include <QAction>
#include <QString>

namespace vellum {

// An action of the window named Name (tests and settings find it by that name), captioned Text.
inline QAction* MakeAction(QObject* Parent, const char* Name, const QString& Text)
{
    auto* action = new QAction(Text, Parent);
    action->setObjectName(QLatin1String(Name));
    return action;
}

} // namespace vellum
