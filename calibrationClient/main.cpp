/*
 * Runs one calibration window per guard name: traces stay off unless asked, no private folder for
 * the guard means a warning and exit status 1, and an instance already running means a silent exit
 * 0. Otherwise the session locale's catalogue is installed and the window runs until the event
 * loop ends.
 */
#include "mainwindow.h"
#include "quitonsignal.h"
#include "sessionlanguage.h"
#include "singleinstanceguard.h"
#include "tracing.h"

#include <QApplication>
#include <QDebug>
#include <QTranslator>

int main(int argc, char **argv)
{
    skrib::keepTracesOffUnlessAsked();
    QApplication application(argc, argv);
    skrib::SingleInstanceGuard guard(QStringLiteral("calibrationClient"));
    if (!guard.hasPrivateFolder()) {
        qWarning().noquote() << guard.problem();
        return 1;
    }
    if (guard.isRunning())
        return 0;
    // Closing the last window does not end the event loop, so exec returns only on an explicit
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(calibrationclient);

    const QString locale = skrib::sessionLocale();
    QTranslator translator;
    skrib::installCatalogue(translator, QStringLiteral("calibrationClient_") + locale, locale);

    // Stopped from outside, the window still closes as on Esc: the service
    // hears that calibration has ended.
    skrib::QuitOnSignal quitOnSignal;
    auto *window = new skrib::MainWindow;
    window->show();
    const int status = QApplication::exec();
    delete window;
    return status;
}
