// Arbitrary bytes as command records from a client, through the service's
// dispatcher. Besides crashes and sanitizer reports it checks that nothing
// reaches the settings store but the keys the commands may write.
#include "calilumointerface.h"
#include "lumoconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace skrib;

namespace {

struct Service {
    Service()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
        connection = new LumoConnection(WB_CONNECTION_DEFAULT, QString());
        interface = new CaliLumoInterface(connection);
        connection->set(interface);
    }

    bool storeHoldsOnlyKnownKeys() const
    {
        static const QStringList allowed = {"kelosetting1", "kelosetting2", "kelosetting3", "kelosetting4",
                                            "settings_initialized", "CalibratedScreenWidth",
                                            "CalibratedScreenHeight", "CalibratedMonitor", "CalibratedMonitorName",
                                            "CalibratedMonitorGeometry", "CalibratedMonitorCount",
                                            "point1", "point2", "point3", "point4", "point5", "point6", "point7",
                                            "point8", "point9",
                                            "connectionType", "connectionPath"};
        for (const QString &key : interface->driverSettings().settings()->allKeys())
            if (!allowed.contains(key))
                return false;
        return true;
    }

    int argc = 1;
    char name[16] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir folder;
    LumoConnection *connection;
    CaliLumoInterface *interface;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Service service;
    // The dispatcher sees whole records; short ones arrive zero-filled.
    for (std::size_t offset = 0; offset < size; offset += kCommandRecordSize) {
        SkribCommandRecord record{};
        std::memcpy(&record, data + offset, std::min(kCommandRecordSize, size - offset));
        // A connect command only starts the search timers: leave it out so
        // runs do not pile up timers that never fire.
        if (netWord(record.code) == SKRIB_COMMAND_CONNECT)
            continue;
        service.interface->dispatchCommand(nullptr, record);
    }
    if (!service.storeHoldsOnlyKnownKeys())
        std::abort();
    return 0;
}
