#include "mainwindow.h"
#include "quitonsignal.h"
#include "singleinstanceguard.h"

#include <QApplication>
#include <QDebug>
#include <QTranslator>

namespace {

// The language of the user's session: LANG without its encoding, with the
// Chinese locales that share a catalogue mapped to it.
QString sessionLocale()
{
    QString locale = QString::fromLocal8Bit(qgetenv("LANG"));
    locale = locale.section(QLatin1Char('.'), 0, 0);
    if (locale == QLatin1String("zh_SG"))
        return QStringLiteral("zh_CN");
    if (locale == QLatin1String("zh_HK"))
        return QStringLiteral("zh_TW");
    return locale;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    skrib::SingleInstanceGuard guard(QStringLiteral("calibrationClient"));
    if (guard.isRunning())
        return 0;
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(calibrationclient);

    const QString locale = sessionLocale();
    const QString file = QStringLiteral("calibrationClient_") + locale;
    QTranslator translator;
    if (translator.load(file, QCoreApplication::applicationDirPath())) {
        QApplication::installTranslator(&translator);
        qDebug() << "loaded translation" << file;
    } else if (locale != QLatin1String("en_US")) {
        qDebug().nospace().noquote() << "Couldn't load locale [" << locale << "]: missing '" << file << "'";
    }

    // Stopped from outside, the window still closes as on Esc: the service
    // hears that calibration has ended.
    skrib::QuitOnSignal quitOnSignal;
    auto *window = new skrib::MainWindow;
    window->show();
    const int status = QApplication::exec();
    delete window;
    return status;
}
