// One whiteboard as an SDK client holds it: its port, the data processor
// that owns the connection, the stroke filter, and the client callbacks
// that receive pen-down, move and pen-up events and the receiver's buttons.
//
// Threads: ProcessOutput, SendMessageToClient and OnDisconnect run on the
// connection's read thread. Clients add their callbacks before Connect() and
// remove them after Disconnect(); the board holds no lock of its own.
#pragma once

#include "data_processor.h"
#include "data_subscriber.h"
#include "usb_connect_listener.h"

#include <functional>
#include <map>
#include <memory>

namespace vantor {

class Stroke;

using MessageCallback = std::function<void(const wbapi::Event &)>;
using DisconnectCallback = std::function<void()>;

class Board : public DataSubscriber {
public:
    template <class Target>
    Board(const wbapi::Port &port, Target *target, void (Target::*callback)(const wbapi::Event &))
        : Board(port)
    {
        AddCallback(target, callback);
        Construct();
    }
    explicit Board(DataProcessor *processor);
    ~Board() override;

    [[nodiscard]] int Connect();
    void Disconnect();
    bool IsConnected();
    int GetNumCalibrationPoints();
    [[nodiscard]] int SynchronizeCalibrationPoints();
    [[nodiscard]] int SetPodLocation(const wbapi::PodLocation &location);
    [[nodiscard]] int GetCalibrationPointGuiPosition(int index, wbapi::CalibrationPoint *out);
    [[nodiscard]] int SetCalibrationMode(bool on);
    [[nodiscard]] int ComputeCalibration(bool value);
    [[nodiscard]] int GetBoardDimension(double *width, double *height);
    [[nodiscard]] int GetHardwareInfo(int index, wbapi::HardwareInfo *out);
    [[nodiscard]] int GetHardwareFeatures(int index, int *out);

    void set_port(const wbapi::Port &port);
    void set_port_options(const wbapi::PortOptions &options);
    void set_data_processor(DataProcessor *processor);
    DataProcessor *get_data_processor() { return data_processor_.get(); }

    template <class Target>
    void AddCallback(Target *target, void (Target::*callback)(const wbapi::Event &))
    {
        AddCallback(target, target ? MessageCallback([target, callback](const wbapi::Event &e) { (target->*callback)(e); })
                                   : MessageCallback());
    }
    template <class Target>
    void AddDisconnectCallback(Target *target, void (Target::*callback)())
    {
        AddDisconnectCallback(target, target ? DisconnectCallback([target, callback] { (target->*callback)(); })
                                             : DisconnectCallback());
    }
    template <class Target>
    void AddConnectCallback(Target *target, void (Target::*callback)())
    {
        if (listener_)
            listener_->SetOnConnectCallback(target, callback);
    }
    void AddCallback(const void *target, MessageCallback callback);
    void AddDisconnectCallback(const void *target, DisconnectCallback callback);
    void RemoveCallback(const void *target);
    std::size_t callbackCount() const { return callbacks_.size(); }

    void ProcessOutput(const BoardPoint &point) override;
    void SendMessageToClient(const wbapi::Event &event) override;
    void OnDisconnect() override;

private:
    explicit Board(const wbapi::Port &port);
    void Construct();
    void OutputPoint(const BoardPoint &point);

    wbapi::Port port_;
    std::map<const void *, MessageCallback> callbacks_;          // ordered by target address
    std::map<const void *, DisconnectCallback> disconnect_callbacks_;
    std::unique_ptr<DataProcessor> data_processor_;
    std::unique_ptr<Stroke> stroke_;
    BoardPoint last_point_;
    bool has_last_point_ = false;
    std::unique_ptr<UsbConnectListener> listener_;
};

} // namespace vantor
