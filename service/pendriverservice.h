// The pen driver service: its command line and the start-up that creates the
// device connection and the client server and wires them together.
//
// Threads: main thread.
#pragma once

#include "lumoconnection.h"
#include "servicebase.h"

#include <QStringList>

#include <memory>

namespace skrib {

class CaliLumoInterface;
class SingleCoreApplication;

class PenDriverService : public ServiceBase {
public:
    PenDriverService(int argc, char **argv);
    ~PenDriverService() override;

    // What the command line asks for: connection type 1 and no path, or
    // "-serial PATH" for type 2.
    struct ConnectionRequest {
        WB_CONNECTION_TYPE type;
        QString path;
    };
    static ConnectionRequest connectionFromArguments(const QStringList &arguments);

protected:
    void start() override;
    void pause() override;
    void resume() override;
    void createApplication(int &argc, char **argv) override;
    int executeApplication() override;

private:
    void startUp();

    QStringList m_arguments;
    // Owns the connection and the client server made at start-up.
    std::unique_ptr<SingleCoreApplication> m_application;
};

} // namespace skrib
