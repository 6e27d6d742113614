// The service's link to the receiver through the whiteboard API: opening and
// closing the port, looking for a receiver until one is found, and turning
// the library's device messages into signals.
//
// Threads: the object lives on the main thread; its timers, slots and
// connect/disconnect run there. Each attempt of the search opens the port
// on a thread of its own (a Bluetooth inquiry or connect takes seconds) and
// hands the result back to the main thread, which keeps serving meanwhile.
// The whiteboard API calls WBAPI_Callback on a thread of its own; action()
// runs there, calls the pen pipeline directly and emits the device signals
// (queued to the main thread). What both threads touch is atomic.
#pragma once

#include "ilumointerface.h"
#include "pointdouble.h"
#include "protocol.h"
#include "receiverquestions.h"
#include "wbapi.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace skrib {

using WB_CONNECTION_TYPEe = WB_CONNECTION_TYPE;

using SkribHardwareType = int;
using SkribHardwareModel = int;

// The 40-byte port descriptor built from the connection type and path.
struct LumoPortDescriptor {
    std::int32_t reserved0;
    std::int32_t portKind;
    char path[32];
};
static_assert(sizeof(LumoPortDescriptor) == 40);
static_assert(offsetof(LumoPortDescriptor, path) == 8);

class LumoConnection : public QObject {
    Q_OBJECT
public:
    // Looking for a receiver: the first attempt after 5 s, then 1 + 5 s
    // between attempts.
    static constexpr int kFirstAttemptDelayMs = 5000;
    // SKRIB_FIRST_LOOK_MS, when set to a number of milliseconds (at most a
    // minute), shortens or lengthens that first wait: for a receiver that is
    // known to be there (a simulated one, a technician's).
    static int firstAttemptDelayMs();
    static constexpr int kRetryDelayMs = 1000 + 5000;
    static constexpr int kCommunicationCheckMs = 2000;
    // How often the receiver is asked whether its pen's battery is low (its
    // device information says; nothing in its pen packets does).
    static constexpr int kBatteryCheckMs = 60000;

    // The receiver's answers to the service's questions; the defaults are
    // what goes out when it gives none (no receiver, a recording, silence).
    struct DeviceInfoAnswer {
        int result = WB_ERR_IO;
        WBDeviceInfo info{};
    };
    struct PowerDownAnswer {
        int result = WB_ERR_IO;
        int mode = 0;
    };
    struct DiagnosticsAnswer {
        int result = WB_ERR_IO;
        std::array<std::int32_t, 4> values{};
    };

    LumoConnection(WB_CONNECTION_TYPE type, const QString &path, QObject *parent = nullptr);
    ~LumoConnection() override;

    void set(ILumoInterface *interface);

    // Opens the port now, on the calling thread.
    bool connect(WB_CONNECTION_TYPEe type, char *portName, int *error);
    bool disconnect();
    // The questions to the open receiver: asked on a thread of their own in
    // the order asked, answered on the main thread.
    void setLEDState(int type, int colour, int mode);
    void askDeviceInfo(std::function<void(const DeviceInfoAnswer &)> answer);
    void askPowerDownMode(std::function<void(const PowerDownAnswer &)> answer);
    // Sets the mode, then answers with the mode the receiver reports.
    void setPowerDownMode(int mode, std::function<void(const PowerDownAnswer &)> answer);
    void askDiagnostics(std::function<void(const DiagnosticsAnswer &)> answer);
    // Traces the receiver's pen packets and the filter's decisions to sink
    // (null: stops), on the port open now and on every one opened later.
    void setPenDiagnostics(std::shared_ptr<vantor::PenDiagnosticsSink> sink);
    void dumpLumoInformation();

    static void WBAPI_Callback(WBEvent event, int subCommand, WBInfo info, long message);
    static void action(int message, int subCommand, vantorcore::PointDouble point, int colour, int buttons);

    // The receiver the user chose: reconnects to it now; the caller stores
    // the choice for the next starts. A type that is none of ours is
    // ignored (false).
    bool chooseConnection(int type, const QString &path);
    // The choice stored at an earlier start, in place of the command
    // line's; the search uses it from its next attempt.
    void useStoredConnection(int type, const QString &path);
    static bool isConnectionType(int type);
    // Attempts to open the port whose threads have not ended (one may wait
    // on a Bluetooth adapter for seconds after the service has stopped).
    static int attemptsStillRunning();
    // The whiteboard API's name of the port the connection type and path
    // ask for ("USB", "serial:PATH", "bluetooth:ADDRESS").
    QByteArray portName() const;

    bool isOpen() const { return m_portHandle != -1; }
    bool isLookingForReceiver() const { return m_lookingForReceiver; }
    WB_CONNECTION_TYPE connectionType() const { return m_connectionType; }
    QString connectionPath() const { return m_connectionPath; }
    const LumoPortDescriptor &portDescriptor() const { return m_portDescriptor; }
    const WBHardwareInfo &hardwareInfo() const { return m_hardwareInfo; }
    // The receiver's serial number as it said it when its port opened;
    // empty for a recording, or a receiver that did not answer.
    const QByteArray &serialNumber() const { return m_serialNumber; }

    static SkribHardwareModel hardwareModel(const char *firmwareVersion, int oemHardwareId);
    static QString oemName(int oemId);

signals:
    void skribConnected(SkribHardwareType type, SkribHardwareModel model);
    void skribDisconnected();
    void skribLocked();
    void skribBatteryLow(int isLow);
    void skribButtonPressed(int button);
    void skribDeviceError(int error);
    void skribConnectionType(int type);

public slots:
    void restartSkribConnect() {}
    // Closes the port and looks for a receiver until one is found. The search
    // runs on timers, so the service keeps serving its clients meanwhile;
    // calling this while a search runs starts no second one.
    void disconnectAndReconnect();
    // Another account is at the seat: the receiver is closed and not looked
    // for until take() (a port that an attempt running now opens is closed).
    void release();
    // This account is at the seat again: the receiver is looked for at once.
    void take();
    void OnWenboardButton(int button);
    void checkConnectedDevice(bool add, const QString &devId);
    void updateCnxStatusToLegacyApp() {}
    void sendWBCalibrationInfo() {}

private:
    // A port opened, and what the receiver said of itself; the handle is -1
    // when it did not open.
    struct OpenedPort {
        int handle = -1;
        WBHardwareInfo hardwareInfo{};
        int hardwareInfoResult = WB_OK;
        QByteArray serialNumber;  // empty when the receiver did not say
    };
    // Any thread: touches nothing of the object.
    static OpenedPort openPort(const QByteArray &portName);
    // The main thread: the port becomes the connection's.
    void adopt(const OpenedPort &opened);

    void setConnection(WB_CONNECTION_TYPE type, const QString &path);
    void lookForReceiver(int firstAttemptDelayMs);
    void attemptConnection();
    void finishAttempt(const OpenedPort &opened);
    void takeAttemptResult();
    void checkCommunication();
    void checkBattery();
    // Fills an Answer from the port open now, on the questions' thread.
    template <class Answer>
    void askReceiver(std::function<void(int handle, Answer &)> fill, std::function<void(const Answer &)> answer)
    {
        m_questions.ask<Answer>(
            [handle = m_portHandle, fill = std::move(fill)] {
                Answer a;
                fill(handle, a);
                return a;
            },
            std::move(answer));
    }

    void handle(int message, int subCommand, const vantorcore::PointDouble &point, int colour, int buttons);

    std::atomic<int> m_penState{0};
    QTimer m_communicationTimer;
    QTimer m_batteryTimer;
    std::atomic<bool> m_communicationLost{false};
    std::atomic<ILumoInterface *> m_interface{nullptr};
    std::atomic<int> m_oemHardwareId{0};  // copied from the hardware information for the callback thread
    int m_buttonState = 0;                 // last button-state byte; callback thread only
    // The last pen message of the stroke in progress; callback thread only.
    vantorcore::PointDouble m_lastPenPoint;
    int m_lastPenColour = 0;
    int m_portHandle = -1;
    std::shared_ptr<vantor::PenDiagnosticsSink> m_penDiagnostics;
    WBHardwareInfo m_hardwareInfo{};
    QByteArray m_serialNumber;
    WB_CONNECTION_TYPE m_connectionType;
    LumoPortDescriptor m_portDescriptor{};
    QString m_connectionPath;

    QTimer m_attemptTimer;
    bool m_lookingForReceiver = false;
    // What an attempt's thread shares with the object (lumoconnection.cpp).
    struct AttemptLink;
    std::shared_ptr<AttemptLink> m_attemptLink;
    QSocketNotifier *m_attemptDone = nullptr;  // the link's wake-up; null: attempts run here
    bool m_attemptRunning = false;
    bool m_attemptAgain = false;  // the choice changed while an attempt ran
    bool m_released = false;      // another account is at the seat
    // Last: its thread, which may be asking the port, ends before the rest goes.
    ReceiverQuestions m_questions;
};

} // namespace skrib
