/*
 * Carries pen points from the data processor to the clients. ProcessOutput runs each point through
 * the stroke filter when the port's options ask for filtering. OutputPoint then turns the point
 * into a pen-down, move or up event, using the previous point's state. SendMessageToClient hands
 * that event to every message callback. The calibration and hardware-info queries are passed to
 * the processor the board owns.
 */
#include "board.h"

#include "stroke.h"

#include <cstdio>

namespace vantor {

namespace {

// Stands in for the client when the listener is made without a callback.
struct NoClient {
    void nothing() {}
};
NoClient noClient;

} // namespace

Board::Board(const wbapi::Port &port) : port_(port) {}

void Board::Construct()
{
    // No processor is made for such a port, so Connect turns it away.
    if (port_.type() == wbapi::Port::STITCHING)
        return;  // refused at Connect
    data_processor_ = std::make_unique<DataProcessor>(port_, this);
    stroke_ = std::make_unique<Stroke>();
    listener_ = std::make_unique<UsbConnectListener>(&noClient, &NoClient::nothing);
    // A failed watch is only logged; the board is still built.
    if (!listener_->Listen())
        std::fprintf(stderr, "vantor::Board: cannot watch for receivers being plugged in\n");
}

Board::Board(DataProcessor *processor)
{
    // A board made this way has no stroke filter or listener, so its points pass unfiltered and
    // AddConnectCallback does nothing.
    set_data_processor(processor);
}

Board::~Board()
{
    // The processor goes first, while the stroke filter it feeds through ProcessOutput still
    // exists.
    data_processor_.reset();  // disconnects
    stroke_.reset();
    listener_.reset();
}

int Board::Connect()
{
    if (port_.type() == wbapi::Port::STITCHING || !data_processor_)
        return wbapi::ERR_UNSUPPORTED_VERSION;
    return data_processor_->Connect();
}

void Board::Disconnect()
{
    if (data_processor_)
        data_processor_->Disconnect();
}

bool Board::IsConnected()
{
    return data_processor_ && data_processor_->IsConnected();
}

int Board::GetNumCalibrationPoints() { return data_processor_->GetNumCalibrationPoints(); }
int Board::SynchronizeCalibrationPoints() { return data_processor_->SynchronizeCalibrationPoints(); }
int Board::SetPodLocation(const wbapi::PodLocation &location) { return data_processor_->SetPodLocation(location); }
int Board::GetCalibrationPointGuiPosition(int index, wbapi::CalibrationPoint *out)
{
    return data_processor_->GetCalibrationPointGuiPosition(index, out);
}
int Board::SetCalibrationMode(bool on) { return data_processor_->SetCalibrationMode(on); }
int Board::ComputeCalibration(bool value) { return data_processor_->ComputeCalibration(value); }
int Board::GetBoardDimension(double *width, double *height) { return data_processor_->GetBoardDimension(width, height); }
int Board::GetHardwareInfo(int index, wbapi::HardwareInfo *out) { return data_processor_->GetHardwareInfo(index, out); }

// Gives the same answer whatever index is asked.
int Board::GetHardwareFeatures(int, int *)
{
    return wbapi::ERR_UNSUPPORTED_VERSION;
}

void Board::set_port(const wbapi::Port &port)
{
    port_ = port;
    if (data_processor_)
        data_processor_->set_port(port_);
}

void Board::set_port_options(const wbapi::PortOptions &options)
{
    *port_.mutable_options() = options;
    if (data_processor_)
        data_processor_->set_port_options(options);
}

void Board::set_data_processor(DataProcessor *processor)
{
    // The board takes ownership; any previous processor is deleted here.
    data_processor_.reset(processor);
    if (processor)
        processor->SetDataSubscriber(this);
    else
        std::fprintf(stderr, "void vantor::Board::set_data_processor(vantor::DataProcessor*): setting data processor to NULL!\n");
}

void Board::AddCallback(const void *target, MessageCallback callback)
{
    static constexpr const char *kFunction = "void vantor::Board::AddCallback(vantor::CallbackClass*, vantor::MessageCallback)";
    if (!target) {
        std::fprintf(stderr, "%s: passed in object was NULL!\n", kFunction);
        return;
    }
    // One callback per target: a second add replaces the first.
    if (callbacks_.count(target))
        std::fprintf(stderr, "%s: object already has callback in map, overwriting it\n", kFunction);
    callbacks_[target] = std::move(callback);
}

void Board::AddDisconnectCallback(const void *target, DisconnectCallback callback)
{
    static constexpr const char *kFunction =
        "void vantor::Board::AddDisconnectCallback(vantor::CallbackClass*, vantor::DisconnectCallback)";
    if (!target) {
        std::fprintf(stderr, "%s: passed in object was NULL!\n", kFunction);
        return;
    }
    if (disconnect_callbacks_.count(target))
        std::fprintf(stderr, "%s: object already has callback in map, overwriting it\n", kFunction);
    disconnect_callbacks_[target] = std::move(callback);
}

void Board::RemoveCallback(const void *target)
{
    static constexpr const char *kFunction = "void vantor::Board::RemoveCallback(vantor::CallbackClass*)";
    if (!target) {
        std::fprintf(stderr, "%s: passed in object was NULL!", kFunction);
        return;
    }
    // Only the message callback goes; a disconnect callback added for the same target stays.
    if (!callbacks_.erase(target))
        std::fprintf(stderr, "%s: object was not in callback map", kFunction);
}

void Board::ProcessOutput(const BoardPoint &point)
{
    // Without options the schema's default applies: filtered.
    const bool filtered = port_.options().is_filtered();
    if (!filtered || !stroke_) {
        OutputPoint(point);
        return;
    }
    // Diagnostics are set again for each point, or null when the board has no processor.
    stroke_->SetDiagnostics(data_processor_ ? data_processor_->current_diagnostics() : nullptr);
    stroke_->AddPoint(point);
    // One point in may give none or several out; all that are ready are sent now, in order.
    while (!stroke_->IsOutputEmpty())
        OutputPoint(stroke_->GetOutputPoint());
}

void Board::OutputPoint(const BoardPoint &point)
{
    wbapi::Event event;
    // A pen-down after a pen-down is a move: down, down, down, up gives PEN_DOWN, PEN_MOVE,
    // PEN_MOVE, PEN_UP. Any other state leaves the type at its default.
    if (point.state == kPenUp)
        event.set_type(wbapi::Event::PEN_UP);
    else if (point.state == kPenDown)
        event.set_type(has_last_point_ && last_point_.state == kPenDown ? wbapi::Event::PEN_MOVE
                                                                        : wbapi::Event::PEN_DOWN);
    wbapi::Point *p = event.mutable_point();
    p->set_x(point.x);
    p->set_y(point.y);
    *p->mutable_pen_info() = point.info;
    // Kept for every point, pen-up too, so the first point after a lift is a PEN_DOWN.
    last_point_ = point;
    has_last_point_ = true;
    SendMessageToClient(event);
}

void Board::SendMessageToClient(const wbapi::Event &event)
{
    // Callbacks run in order of target address, not in the order they were added, on the read
    // thread.
    for (const auto &[target, callback] : callbacks_)
        if (callback)
            callback(event);
}

void Board::OnDisconnect()
{
    for (const auto &[target, callback] : disconnect_callbacks_)
        if (callback)
            callback();
}

} // namespace vantor
