/*
 * Sets the program's languages when constructed, after reporting an older language file on the
 * debug output. The translators are members, so the catalogues stay installed for the object's
 * lifetime.
 */
#include "languageselection.h"

#include "sessionlanguage.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

namespace skrib::prefs {

LanguageSelection::LanguageSelection(const QString &folder)
{
    // A language file of older installations: said, not used.
    QFile languageFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                       + QStringLiteral("/SkribLanguage.txt"));
    if (languageFile.open(QIODevice::ReadOnly)) {
        QByteArray text = languageFile.readAll();
        // Cuts the text at the first NUL byte, if there is one, so the debug output shows only the
        // text before it.
        text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
        qDebug().nospace() << "main languageCode: \"" << text.constData() << "\"";
    }
    const QString locale = sessionLocale();
    installCatalogue(m_own, QStringLiteral("dedazizez_") + locale, locale, folder);
    installCatalogue(m_toolkit, QStringLiteral("qt_") + locale, locale, folder);
}

} // namespace skrib::prefs
