#include "application.h"

#include <QApplication>

namespace vellum {

void SetUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("vellum"));
    QApplication::setApplicationVersion(QStringLiteral(VELLUM_VERSION));
}

} // namespace vellum
