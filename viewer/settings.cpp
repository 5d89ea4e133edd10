#include "settings.h"

#include <QCoreApplication>

namespace vellum {

std::unique_ptr<QSettings> ViewerSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

} // namespace vellum
