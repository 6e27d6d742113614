// Turns a receiver's pen packets into board points: position and distance
// samples, and timing samples in two halves. While calibrating it collects
// and averages the samples of each calibration target.
//
// Threads: the packet consumers, OutputPoint and SaveCalibrationPoint run on
// the connection's read thread under its data mutex. Calibration mode and
// the queries come from client threads; clients do not change calibration
// while a stroke is being captured.
#pragma once

#include "board_point.h"
#include "buffer.h"
#include "data_subscriber.h"
#include "pen_diagnostics.h"

#include <array>
#include <atomic>
#include <list>
#include <memory>

namespace vantor {

class CommandHandler;
class LumoConnection;

// The two receivers on the bar are this far apart, in distance units.
inline constexpr double kReceiverSpacing = 314.882;

class DataProcessor {
public:
    static constexpr int kMaxCalibrationPoints = 9;
    static constexpr int kCalibrationSamples = 25;
    // A new target is armed only this far from where the last one was measured.
    static constexpr double kCalibrationMinimumMove = 100.0;
    // Added to the measured board extent.
    static constexpr double kBoardMargin = 100.0;

    DataProcessor(const wbapi::Port &port, DataSubscriber *subscriber);
    virtual ~DataProcessor();

    [[nodiscard]] virtual int Connect();
    void Disconnect();
    bool IsConnected() const;

    void set_port(const wbapi::Port &port) { port_ = port; }
    // Uses this connection (owned) instead of asking the manager at Connect,
    // for transports the manager does not make (a Bluetooth receiver).
    void set_connection(LumoConnection *connection);
    // The receiver's link; null until connected.
    LumoConnection *connection() { return connection_.get(); }
    // Sends commands to the receiver; null until connected.
    CommandHandler *command_handler() { return command_handler_.get(); }
    void set_port_options(const wbapi::PortOptions &options);
    const wbapi::Port &port() const { return port_; }
    void SetDataSubscriber(DataSubscriber *subscriber) { subscriber_ = subscriber; }
    // Where the pen packets and the filter's decisions are traced; null:
    // nowhere. Any thread; takes effect from the next packet.
    void SetDiagnosticsSink(std::shared_ptr<PenDiagnosticsSink> sink);
    // The sink of the packet being processed: for the stroke filter, on the
    // read thread (null outside a packet, or without a sink).
    PenDiagnosticsSink *current_diagnostics() const { return current_diagnostics_; }

    virtual int GetNumCalibrationPoints() { return calibration_count_; }
    [[nodiscard]] virtual int SynchronizeCalibrationPoints() { return 3; }
    [[nodiscard]] virtual int SetPodLocation(const wbapi::PodLocation &location);
    virtual wbapi::PodLocation GetPodLocation() { return pod_location_; }
    [[nodiscard]] virtual int GetCalibrationPointGuiPosition(int index, wbapi::CalibrationPoint *out);
    [[nodiscard]] virtual int SetCalibrationMode(bool on);
    [[nodiscard]] virtual int ResetCalibration(bool);
    [[nodiscard]] virtual int ComputeCalibration(bool) { return wbapi::ERR_NO_ERROR; }
    virtual int GetHardwareInfo(int index, wbapi::HardwareInfo *out);
    virtual int GetHardwareFeatures(int index, int *out);
    virtual int GetBoardDimension(double *width, double *height);
    const BoardPoint *get_calibration_point(int index) const;

    // The packet consumers (on the read thread).
    void ProcessPacketPenXy(LumoConnection *connection);
    void ProcessPacketPenT1T2(LumoConnection *connection);
    void OnDisconnect(LumoConnection *connection);

    // The pen state of a status byte: 1 pen down, 2 pen up, 3 not a sample;
    // sets the pressed tip and buttons in info.
    static int ParseTiming(int status, wbapi::PenInfo *info);
    // The board point (a, b) of a timing sample; false for negative times.
    [[nodiscard]] static bool t1t2_to_ab(float t1, float t2, float *a, float *b);

private:
    void SetOptions(const wbapi::PortOptions &options);
    void SetupCalibration();
    void PopulateCalPointsOnGrid(int rows, int columns, float marginX, float marginY, int first);
    void OutputPoint(const BoardPoint &point);
    [[nodiscard]] bool SaveCalibrationPoint(const BoardPoint &point);
    void SendButtonEvent(wbapi::Event::Type type);
    BoardPoint MakePoint(double x, double y, int state, int tag, const wbapi::PenInfo &info) const;
    class PacketTracer;

    std::unique_ptr<LumoConnection> connection_;
    std::unique_ptr<CommandHandler> command_handler_;
    wbapi::Port port_;
    DataSubscriber *subscriber_;
    PacketBuffer packet_buffer_;
    PacketBuffer timing_buffer_;
    std::uint32_t sequence_ = 0;  // of the last pen packet (read thread)
    // The sink; has_diagnostics_ spares the pen path the shared pointer's
    // lock while there is none.
    std::atomic<bool> has_diagnostics_{false};
    std::atomic<std::shared_ptr<PenDiagnosticsSink>> diagnostics_;
    PenDiagnosticsSink *current_diagnostics_ = nullptr;
    int calibration_index_ = 0;
    int calibration_count_ = 0;
    std::array<BoardPoint, kMaxCalibrationPoints> gui_points_;
    std::array<BoardPoint, kCalibrationSamples> samples_;
    int sample_index_ = 0;
    int sample_count_ = 0;
    std::array<BoardPoint, kMaxCalibrationPoints> calibration_points_;
    wbapi::PodLocation pod_location_;
    double board_extent_x_ = 0.0;
    double board_extent_y_ = 0.0;
    wbapi::HardwareInfo hardware_info_;
    std::list<unsigned char> types_;
};

} // namespace vantor
