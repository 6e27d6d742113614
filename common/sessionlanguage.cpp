#include "sessionlanguage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

namespace skrib {

QString sessionLocale()
{
    const QString locale = QString::fromLocal8Bit(qgetenv("LANG")).section(QLatin1Char('.'), 0, 0);
    if (locale == QLatin1String("zh_SG"))
        return QStringLiteral("zh_CN");
    if (locale == QLatin1String("zh_HK"))
        return QStringLiteral("zh_TW");
    return locale;
}

bool installCatalogue(QTranslator &translator, const QString &name, const QString &locale, const QString &folder)
{
    if (translator.load(name, folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder)) {
        QCoreApplication::installTranslator(&translator);
        qDebug() << "loaded translation" << name;
        return true;
    }
    if (locale != QLatin1String("en_US"))
        qDebug().nospace().noquote() << "Couldn't load locale [" << locale << "]: missing '" << name << "'";
    return false;
}

} // namespace skrib
