#include "pendriverservice.h"

#include "calilumointerface.h"
#include "driversettings.h"
#include "seatpresence.h"
#include "singlecoreapplication.h"

#include <QDebug>

#include <unistd.h>

namespace skrib {

namespace {
constexpr int kProbeTimeoutMs = 5000;
} // namespace

PenDriverService::PenDriverService(int argc, char **argv)
    : ServiceBase(argc, argv, QStringLiteral("Skrib Stylus Driver"))
{
    for (int i = 0; i < argc; ++i)
        m_arguments << QString::fromLocal8Bit(argv[i]);
    setServiceDescription(QStringLiteral("Skrib Stylus Driver"));
    setServiceFlags(CanBeSuspended);
    setStartupType(AutoStartup);
}

PenDriverService::~PenDriverService() = default;

PenDriverService::ConnectionRequest PenDriverService::connectionFromArguments(const QStringList &arguments)
{
    ConnectionRequest request{WB_CONNECTION_DEFAULT, QString()};
    if (arguments.size() <= 1)
        return request;
    const qsizetype serial = arguments.indexOf(QStringLiteral("-serial"));
    if (serial > 0) {
        request.type = WB_CONNECTION_SERIAL;
        request.path = arguments.value(serial + 1);  // empty when it is the last argument
    }
    return request;
}

void PenDriverService::createApplication(int &argc, char **argv)
{
    m_application = std::make_unique<SingleCoreApplication>(argc, argv);
}

int PenDriverService::executeApplication()
{
    return QCoreApplication::exec();
}

void PenDriverService::start()
{
    qDebug() << "start";
    startUp();
}

void PenDriverService::pause()
{
    qDebug() << "pause";
    QCoreApplication::exit(0);
}

void PenDriverService::resume()
{
    qDebug() << "resume";
    startUp();
}

void PenDriverService::startUp()
{
    // Another service of this user already owns the receiver and the port.
    if (m_application->sendMessage(QStringLiteral("Wake up!"), kProbeTimeoutMs))
        return;

    const ConnectionRequest request = connectionFromArguments(m_arguments);
    // "-setup" is accepted and has no effect.

    // The connection reads the receiver the user chose from the service's
    // settings, before the driver settings exist.
    DriverSettings::setApplicationIdentity();
    // Both live as long as the process.
    auto *connection = new LumoConnection(request.type, request.path, m_application.get());
    auto *interface = new CaliLumoInterface(connection, m_application.get());
    connection->set(interface);
    connection->disconnectAndReconnect();

    // Only the account at the seat holds the port and the receiver.
    auto *seat = new SeatPresence(::getuid(), QString(), m_application.get());
    const auto follow = [connection, interface](bool holds) {
        if (holds) {
            interface->takePort();
            connection->take();
        } else {
            interface->releasePort();
            connection->release();
        }
    };
    QObject::connect(seat, &SeatPresence::holdsSeatChanged, interface, follow);
    seat->evaluateNow();
}

} // namespace skrib
