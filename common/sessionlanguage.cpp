#include "sessionlanguage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTranslator>

namespace skrib {

// The locale messages are shown in, as the desktop's programs read it: the
// first of LANGUAGE's list, else LC_ALL, LC_MESSAGES, LANG; without its
// encoding or modifier.
QString sessionLocale()
{
    QString chosen;
    for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        chosen = QString::fromLocal8Bit(qgetenv(variable)).section(QLatin1Char(':'), 0, 0);
        if (!chosen.isEmpty())
            break;
    }
    const QString locale = chosen.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (locale == QLatin1String("zh_SG"))
        return QStringLiteral("zh_CN");
    if (locale == QLatin1String("zh_HK"))
        return QStringLiteral("zh_TW");
    return locale;
}

// A catalogue of the locale's language for another territory (de_DE for
// de_AT), when the folder has one; empty otherwise.
QString sameLanguageCatalogue(const QString &name, const QString &locale, const QString &folder)
{
    const qsizetype territory = locale.indexOf(QLatin1Char('_'));
    if (territory <= 0 || !name.endsWith(locale))
        return QString();
    const QString language = locale.left(territory + 1);  // "de_"
    const QString base = name.chopped(locale.size());     // "dedazizez_"
    const QStringList found = QDir(folder).entryList({base + language + QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : found.first().chopped(3);
}

bool installCatalogue(QTranslator &translator, const QString &name, const QString &locale, const QString &folder)
{
    const QString where = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    for (const QString &candidate : {name, sameLanguageCatalogue(name, locale, where)}) {
        if (candidate.isEmpty() || !translator.load(candidate, where))
            continue;
        QCoreApplication::installTranslator(&translator);
        qDebug() << "loaded translation" << candidate;
        return true;
    }
    if (locale != QLatin1String("en_US"))
        qDebug().nospace().noquote() << "Couldn't load locale [" << locale << "]: missing '" << name << "'";
    return false;
}

} // namespace skrib
