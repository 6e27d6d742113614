/*
 * Decodes each pen packet the connection leaves in packet_buffer_ into a BoardPoint. Position
 * packets carry coordinates, distance packets carry two ranges to the bar's receivers, and timing
 * samples come as two packets joined in timing_buffer_. Every such packet gets a sequence number,
 * and while a diagnostics sink is set a PacketTracer records its decoding and outcome. Samples
 * pass through OutputPoint, which in calibration mode feeds SaveCalibrationPoint and forwards only
 * the points it accepts; button statuses become client events instead. Connect registers the
 * consumers and the disconnect callback before the connection starts reading.
 */
#include "data_processor.h"

#include "command_handler.h"
#include "file_packet_dump.h"
#include "lumo_connection.h"
#include "lumo_connection_manager.h"
#include "packet_types.h"
#include "trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vantor {

namespace {

constexpr double kSpacingSquared = 99150.673924;  // kReceiverSpacing²
// Twice and half kReceiverSpacing (2 × 314.882 and 314.882 / 2): the divisor and the shift of the
// geometry below.
constexpr double kTwiceSpacing = 629.764;
constexpr double kHalfSpacing = 157.441;
// The bar sits above the board's top edge by this much.
constexpr double kBarOffset = 227.0;

// The pen states ParseTiming returns; MakePoint turns every one but kStatusPenUp into kPenDown.
constexpr int kStatusPenDown = 1;
constexpr int kStatusPenUp = 2;
constexpr int kStatusNoSample = 3;

constexpr unsigned char kButtonDown = 0xFC;
constexpr unsigned char kButtonUp = 0xFD;
constexpr unsigned char kDrButton = 0xFE;

constexpr int kTimingSampleBytes = 16;  // the two halves

} // namespace

double length(const BoardPoint &a, const BoardPoint &b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

DataProcessor::DataProcessor(const wbapi::Port &port, DataSubscriber *subscriber)
    : port_(port), subscriber_(subscriber)
{
    pod_location_.set_location(wbapi::PodLocation::TOP_LEFT);
    *hardware_info_.mutable_port() = port_;
    hardware_info_.mutable_location()->set_location(wbapi::PodLocation::TOP_LEFT);
    hardware_info_.mutable_oem()->set_name(wbapi::OemInfo::OEM_VANTOR_SYSTEM5);
    hardware_info_.set_oem_product_id(1);
    hardware_info_.set_version("6.00.0");
}

DataProcessor::~DataProcessor()
{
    Disconnect();
}

int DataProcessor::Connect()
{
    // A connection given through set_connection is kept; the manager is asked only when there is
    // none.
    if (!connection_) {
        connection_.reset(LumoConnectionManager::instance().MakeConnection(port_));
        if (!connection_)
            return wbapi::ERR_PORT_NOT_VALID;
    }
    // The port takes the device path the connection actually opened, and stored output options can
    // be applied now that a connection exists.
    port_.set_path(connection_->DevicePath());
    if (port_.has_options())
        SetOptions(port_.options());

    // The consumers and the disconnect callback are in place before the read
    // thread starts: a short recording may be read to its end at once, and
    // nothing of it, not even its end, may be missed.
    const std::list<unsigned char> penTypes = {kPacketPosition,  kPacketDistance, kPacketPositionAlt,
                                               kPacketPositionOrDistance, kPacketUnused5, kPacketUnused4};
    const std::list<unsigned char> timingTypes = {kPacketTimingFirst, kPacketTimingSecond};
    // types_ is empty on the first Connect and after Disconnect, so the consumers are registered
    // once per connection; both read from packet_buffer_, which the connection fills before each
    // call.
    if (types_.empty()) {
        types_.insert(types_.end(), penTypes.begin(), penTypes.end());
        if (!connection_->SetDataCallbackFunction(penTypes, this, &DataProcessor::ProcessPacketPenXy,
                                                  &packet_buffer_))
            return wbapi::ERR_INVALID_CONFIGURATION;
        types_.insert(types_.end(), timingTypes.begin(), timingTypes.end());
        if (!connection_->SetDataCallbackFunction(timingTypes, this, &DataProcessor::ProcessPacketPenT1T2,
                                                  &packet_buffer_))
            return wbapi::ERR_INVALID_CONFIGURATION;
    }
    if (!connection_->SetDisconnectCallback(this, &DataProcessor::OnDisconnect))
        return wbapi::ERR_INVALID_CONFIGURATION;

    // Every Connect resets the pod location to top left, which also lays out the calibration
    // targets again.
    wbapi::PodLocation topLeft;
    topLeft.set_location(wbapi::PodLocation::TOP_LEFT);
    if (const int error = SetPodLocation(topLeft); error != wbapi::ERR_NO_ERROR)
        return error;

    if (!connection_->Connect())
        return wbapi::ERR_PORT_NOT_OPEN;
    // The command handler is made only once the connection opened, so command_handler() stays null
    // after a failed Connect.
    command_handler_ = std::make_unique<CommandHandler>(connection_.get());
    return wbapi::ERR_NO_ERROR;
}

// The registrations are cancelled and types_ cleared before the link closes, so a later Connect
// registers again; the manager is told to close the port even when nothing was connected.
void DataProcessor::Disconnect()
{
    if (IsConnected()) {
        connection_->CancelDataRequest(types_);
        types_.clear();
        connection_->Disconnect();
        command_handler_.reset();
        connection_.reset();
    }
    LumoConnectionManager::instance().CloseConnection(port_);
}

bool DataProcessor::IsConnected() const
{
    return connection_ && connection_->IsConnected();
}

// Disconnect releases any previous connection first; Connect then finds connection_ set and does
// not ask the manager.
void DataProcessor::set_connection(LumoConnection *connection)
{
    Disconnect();
    connection_.reset(connection);
}

void DataProcessor::OnDisconnect(LumoConnection *)
{
    if (subscriber_)
        subscriber_->OnDisconnect();
}

void DataProcessor::set_port_options(const wbapi::PortOptions &options)
{
    *port_.mutable_options() = options;
    SetOptions(options);
}

void DataProcessor::SetOptions(const wbapi::PortOptions &options)
{
    if (!options.has_output_type() || !connection_)
        return;  // applied when the connection is made
    switch (options.output_type()) {
    case wbapi::PortOptions::OFF:
        (void)connection_->SetPacketOutput(nullptr);  // no stream: nothing to fail
        break;
    case wbapi::PortOptions::FILE:
        // A recording that cannot open says why itself, and the pen goes on.
        if (options.has_output_path())
            (void)connection_->SetPacketOutput(new FilePacketDump(options.output_path()));
        else
            std::fprintf(stderr, "void vantor::DataProcessor::SetOptions(const vantor::wbapi::PortOptions&) packet "
                                 "raw output set, but no output path provided!\n");
        break;
    case wbapi::PortOptions::NETWORK:
        break;
    }
}

int DataProcessor::SetPodLocation(const wbapi::PodLocation &location)
{
    pod_location_ = location;
    SetupCalibration();
    return wbapi::ERR_NO_ERROR;
}

void DataProcessor::SetupCalibration()
{
    PopulateCalPointsOnGrid(3, 3, 0.1f, 0.1f, 0);
}

// Spreads rows × columns targets evenly from margin to 1 − margin on each axis, row by row from
// index first. Example: 3 × 3 with margin 0.1 steps by (1 − 0.2) / 2 = 0.4, so x and y take 0.1,
// 0.5 and 0.9, and calibration_count_ becomes 9.
void DataProcessor::PopulateCalPointsOnGrid(int rows, int columns, float marginX, float marginY, int first)
{
    calibration_count_ = first + rows * columns;
    const double mx = marginX, my = marginY;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            BoardPoint &target = gui_points_[std::size_t(first + i * columns + j)];
            target.x = mx + (1 - 2 * mx) / (columns - 1) * j;
            target.y = my + (1 - 2 * my) / (rows - 1) * i;
        }
}

int DataProcessor::GetCalibrationPointGuiPosition(int index, wbapi::CalibrationPoint *out)
{
    if (index < 0 || index >= calibration_count_)
        return wbapi::ERR_CAL_POINT_WRONG_INDEX;
    out->set_x(gui_points_[std::size_t(index)].x);
    out->set_y(gui_points_[std::size_t(index)].y);
    return wbapi::ERR_NO_ERROR;
}

const BoardPoint *DataProcessor::get_calibration_point(int index) const
{
    if (index < 0 || index >= calibration_count_)
        return nullptr;
    return &calibration_points_[std::size_t(index)];
}

// calibration_index_ is one-based: 1 arms the first target and 0 means not calibrating; switching
// off keeps the points already measured.
int DataProcessor::SetCalibrationMode(bool on)
{
    if (on) {
        if (const int error = ResetCalibration(true); error != wbapi::ERR_NO_ERROR)
            return error;
        calibration_index_ = 1;
    } else {
        calibration_index_ = 0;
    }
    return wbapi::ERR_NO_ERROR;
}

// The argument is ignored. With the extents zeroed, GetBoardDimension reports only kBoardMargin,
// 100 by 100.
int DataProcessor::ResetCalibration(bool)
{
    for (BoardPoint &point : calibration_points_) {
        point.x = 0;
        point.y = 0;
    }
    board_extent_x_ = 0;
    board_extent_y_ = 0;
    calibration_index_ = 0;
    sample_count_ = 0;
    return wbapi::ERR_NO_ERROR;
}

int DataProcessor::GetHardwareInfo(int index, wbapi::HardwareInfo *out)
{
    if (index != 0)
        return wbapi::ERR_WRONG_HW_INDEX;
    out->CopyFrom(hardware_info_);
    return wbapi::ERR_NO_ERROR;
}

int DataProcessor::GetHardwareFeatures(int index, int *out)
{
    if (index != 0)
        return wbapi::ERR_WRONG_HW_INDEX;
    *out = 0;
    return wbapi::ERR_NO_ERROR;
}

int DataProcessor::GetBoardDimension(double *width, double *height)
{
    *width = board_extent_x_ + kBoardMargin;
    *height = board_extent_y_ + kBoardMargin;
    return wbapi::ERR_NO_ERROR;
}

// Statuses outside 0x60–0x6F are not samples. Bit 0x02 set means pen down with nothing written to
// info; otherwise the pen is up unless bit 0x01 is clear (tip) or 0x04 or 0x08 is set (secondary,
// main button). Examples: 0x61 gives pen up; 0x6D gives pen down with both buttons and no tip.
int DataProcessor::ParseTiming(int status, wbapi::PenInfo *info)
{
    if (status < 0x60 || status > 0x6F)
        return kStatusNoSample;
    if (status & 0x02)
        return kStatusPenDown;
    int result = kStatusPenUp;
    if (!(status & 0x01)) {
        info->set_is_tip_down(true);
        result = kStatusPenDown;
    }
    if (status & 0x04) {
        info->set_is_secondary_button_down(true);
        result = kStatusPenDown;
    }
    if (status & 0x08) {
        info->set_is_main_button_down(true);
        result = kStatusPenDown;
    }
    return result;
}

// Takes t1, t2 and the spacing s as a triangle's sides: by the law of cosines each cos is of an
// angle between the bar and one side, each alpha is its complement, a averages the two projections
// and b is half their difference. Example: t1 = t2 = s gives both cosines 0.5, angles of 60° and
// alphas of 30°, so a = s·cos 30° ≈ 272.7 and b = 0.
bool DataProcessor::t1t2_to_ab(float t1, float t2, float *a, float *b)
{
    if (t1 < 0 || t2 < 0)
        return false;
    // The two times and the bar must make a triangle. Times from the
    // receiver are single-precision floats: a cosine just past ±1 is
    // rounding and is held to the range, one beyond it has no triangle and
    // no point (acos would give NaN).
    double cos1 = (double(t2) * t2 + kSpacingSquared - double(t1) * t1) / (kTwiceSpacing * t2);
    double cos2 = (double(t1) * t1 + kSpacingSquared - double(t2) * t2) / (kTwiceSpacing * t1);
    constexpr double kRounding = 1e-5;
    // Written as !(… <= …) so that NaN, and the infinity a zero time gives as divisor, fail as
    // well.
    if (!(std::fabs(cos1) <= 1 + kRounding) || !(std::fabs(cos2) <= 1 + kRounding))
        return false;
    cos1 = std::clamp(cos1, -1.0, 1.0);
    cos2 = std::clamp(cos2, -1.0, 1.0);
    const double theta1 = std::acos(cos1);
    const double theta2 = std::acos(cos2);
    const double alpha1 = M_PI / 2 - theta1;
    const double alpha2 = M_PI / 2 - theta2;
    PENKIT_TRACE("angle p1 == %g\n", alpha1 * 180 / M_PI);
    PENKIT_TRACE("angle p2 == %g\n", alpha2 * 180 / M_PI);
    *a = float((t1 * std::cos(alpha1) + t2 * std::cos(alpha2)) * 0.5);
    *b = float((t1 * std::sin(alpha1) - t2 * std::sin(alpha2)) * 0.5);
    return true;
}

BoardPoint DataProcessor::MakePoint(double x, double y, int state, int tag, const wbapi::PenInfo &info) const
{
    BoardPoint point;
    point.x = x;
    point.y = y;
    point.state = state == kStatusPenUp ? kPenUp : kPenDown;
    point.validity = kValidityUnjudged;
    point.tag = tag;
    point.location = pod_location_;
    point.info = info;
    return point;
}

void DataProcessor::SendButtonEvent(wbapi::Event::Type type)
{
    wbapi::Event event;
    event.set_type(type);
    if (subscriber_)
        subscriber_->SendMessageToClient(event);
}

// The pointer is stored before the flag, with release, so a reader that acquires true sees the new
// pointer; when clearing, a reader still seeing true loads null and traces nothing.
void DataProcessor::SetDiagnosticsSink(std::shared_ptr<PenDiagnosticsSink> sink)
{
    const bool present = sink != nullptr;
    diagnostics_.store(std::move(sink));
    has_diagnostics_.store(present, std::memory_order_release);
}

// One pen packet's trace: numbered always; while a sink is set, filled as
// the decoding goes and sent before the sample goes on to the filter (the
// sink is held for the packet, and the filter finds it through
// current_diagnostics()).
class DataProcessor::PacketTracer {
public:
    // The sequence advances for every packet, with or without a sink; time, bytes and status are
    // filled in only while a sink is held.
    PacketTracer(DataProcessor &processor, const unsigned char *bytes, PacketForm form) : processor_(processor)
    {
        trace_.sequence = ++processor.sequence_;
        if (!processor.has_diagnostics_.load(std::memory_order_acquire) || !(sink_ = processor.diagnostics_.load()))
            return;
        processor.current_diagnostics_ = sink_.get();
        trace_.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::memcpy(trace_.packet, bytes, kPacketSize);
        trace_.form = form;
        trace_.status = bytes[kStatusByte];
    }
    // An outcome already reported makes this do nothing; current_diagnostics_ is cleared either
    // way, so the filter never sees a finished packet's sink.
    ~PacketTracer()
    {
        report(PacketOutcome::kInvalid);  // a way out that said nothing: not a packet we take
        processor_.current_diagnostics_ = nullptr;
    }
    PacketTracer(const PacketTracer &) = delete;
    PacketTracer &operator=(const PacketTracer &) = delete;

    std::uint32_t sequence() const { return trace_.sequence; }
    void setForm(PacketForm form) { trace_.form = form; }
    void measured(double first, double second)
    {
        trace_.measurement1 = first;
        trace_.measurement2 = second;
    }
    void decoded(double x, double y, const wbapi::PenInfo &info)
    {
        trace_.x = x;
        trace_.y = y;
        trace_.tipDown = info.is_tip_down();
        trace_.mainButton = info.is_main_button_down();
        trace_.secondaryButton = info.is_secondary_button_down();
    }
    void setStatus(int status) { trace_.status = std::uint8_t(status); }
    // Sends the trace, once.
    void report(PacketOutcome outcome)
    {
        if (!sink_ || reported_)
            return;
        reported_ = true;
        trace_.outcome = outcome;
        sink_->OnPacket(trace_);
    }

private:
    DataProcessor &processor_;
    std::shared_ptr<PenDiagnosticsSink> sink_;
    PacketTrace trace_;
    bool reported_ = false;
};

void DataProcessor::ProcessPacketPenXy(LumoConnection *)
{
    const PacketBuffer &p = packet_buffer_;
    if (p.size() < kPacketSize)
        return;  // the transports give whole packets; nothing to trace
    const unsigned char *bytes = p.data();
    const unsigned char status = bytes[kStatusByte];
    PacketTracer tracer(*this, bytes, PacketForm::kDistance);
    double x = 0, y = 0;
    int state = kStatusNoSample;
    wbapi::PenInfo info;

    // bytes[0] is the packet type; the four long types carry either form, and isPositionForm
    // chooses. Any other type leaves with no outcome and is traced as invalid.
    switch (bytes[0]) {
    case kPacketPosition:
    case kPacketPositionAlt:
    case kPacketDistance:
    case kPacketPositionOrDistance:
        if (isPositionForm(bytes)) {
            const PositionFields position = decodePosition(bytes);
            x = position.x;
            y = position.y;
            tracer.setForm(PacketForm::kPosition);
            tracer.measured(x, y);
        } else {
            const DistanceFields d = decodeDistance(bytes);
            tracer.measured(d.d1, d.d2);
            // X places the pen along the bar, zero where both distances agree; u shifts it by half
            // the spacing, so d2² − u² is the squared distance from the bar. Example: d1 = d2 =
            // 314.882 gives X = 0, u = −157.441 and y = √(99150.67 − 24787.67) + 227 ≈ 272.7 + 227
            // ≈ 499.7.
            const double X = (d.d1 * d.d1 - d.d2 * d.d2) / kTwiceSpacing;
            const double u = X - kHalfSpacing;
            // The receivers cannot be that close to the pen. The truncated
            // test lets some impossible geometries through (d2 = 10,
            // u = -10.25): no triangle has these sides, and the square root
            // below would be of a negative number.
            if (d.d1 + d.d2 < kReceiverSpacing || std::fabs(std::trunc(d.d2)) < std::fabs(std::trunc(u))
                || d.d2 * d.d2 < u * u) {
                tracer.report(PacketOutcome::kDropped);
                return;
            }
            x = X;
            y = std::sqrt(d.d2 * d.d2 - u * u) + kBarOffset;
        }
        state = ParseTiming(status, &info);
        break;
    case kPacketShortPosition:
    case kPacketShortPositionAlt: {
        const PositionFields position = decodeShortPosition(bytes);
        x = position.x;
        y = position.y;
        tracer.setForm(PacketForm::kPosition);
        tracer.measured(x, y);
        // Short packets keep the state in the status byte's top two bits: 0x40 gives pen down,
        // 0x80 pen up, 0xC0 no sample.
        state = status >> 6;
        break;
    }
    default:
        return;
    }

    BoardPoint point = MakePoint(x, y, state, bytes[kTagByte], info);
    point.sequence = tracer.sequence();
    // Button statuses win over the pen state: such a packet becomes a client event and never a
    // point, even when it decoded as a sample.
    switch (status) {
    case kButtonDown:
        tracer.report(PacketOutcome::kButton);
        SendButtonEvent(wbapi::Event::SYSTEM_5_BUTTON_DOWN);
        break;
    case kButtonUp:
        tracer.report(PacketOutcome::kButton);
        SendButtonEvent(wbapi::Event::SYSTEM_5_BUTTON_UP);
        break;
    case kDrButton:
        tracer.report(PacketOutcome::kButton);
        SendButtonEvent(wbapi::Event::SYSTEM_DR_BUTTON);
        break;
    default:
        if (state == kStatusNoSample) {
            tracer.report(PacketOutcome::kNoSample);
            break;
        }
        tracer.decoded(x, y, info);
        tracer.report(PacketOutcome::kSample);
        OutputPoint(point);
        PENKIT_TRACE("X: %g Y: %g\n", point.x, point.y);
        break;
    }
}

void DataProcessor::ProcessPacketPenT1T2(LumoConnection *)
{
    static constexpr const char *kFunction = "void vantor::DataProcessor::ProcessPacketPenT1T2(vantor::LumoConnection*)";
    // Each first half gets its own trace and sequence number; this tracer ends with the block,
    // before any pairing.
    if (!packet_buffer_.IsEmpty() && packet_buffer_[0] == kPacketTimingFirst) {
        // Traced as it comes, so that a view's recording holds both halves.
        PacketTracer tracer(*this, packet_buffer_.data(), PacketForm::kTiming);
        float t1;
        std::memcpy(&t1, packet_buffer_.data() + 1, sizeof t1);
        tracer.measured(t1, 0);
        tracer.report(PacketOutcome::kFirstHalf);
    }
    // A first half after a first half: the second half between them was
    // lost. The newer takes the older's place, so a run of first halves
    // neither grows the buffer nor pairs a stale half with the next second.
    const int held = timing_buffer_.size();
    if (!packet_buffer_.IsEmpty() && packet_buffer_[0] == kPacketTimingFirst && held >= kPacketSize &&
        timing_buffer_[held - kPacketSize] == kPacketTimingFirst && packet_buffer_.size() == kPacketSize) {
        std::memcpy(timing_buffer_.data() + held - kPacketSize, packet_buffer_.data(), kPacketSize);
        return;
    }
    // Anything else is appended; a pair is decoded only when this packet is a second half and the
    // buffer holds at least both halves, as when a held first half is followed by this second.
    timing_buffer_.Append(packet_buffer_.data(), packet_buffer_.size());
    if (packet_buffer_.IsEmpty() || packet_buffer_[0] != kPacketTimingSecond || timing_buffer_.size() < kTimingSampleBytes)
        return;
    // The second half is the sample's packet.
    PacketTracer tracer(*this, packet_buffer_.data(), PacketForm::kTiming);
    if (!(timing_buffer_[0] == kPacketTimingFirst || timing_buffer_[kPacketSize] == kPacketTimingSecond)) {
        std::fprintf(stderr, "%s got invalid packets for 64-bit T1-T2\n", kFunction);
        timing_buffer_.Clear();
        return;  // traced as invalid
    }
    float t1, t2;
    // t1 is the float after the first half's type byte, t2 the float after the second's; the pen
    // status comes from the second half.
    std::memcpy(&t1, timing_buffer_.data() + 1, sizeof t1);
    std::memcpy(&t2, timing_buffer_.data() + kPacketSize + 1, sizeof t2);
    const int status = timing_buffer_[kPacketSize + kStatusByte];
    PENKIT_TRACE("t1: %g t2: %g\n", double(t1), double(t2));
    tracer.measured(t1, t2);
    tracer.setStatus(status);

    float a = 0, b = 0;
    const bool converted = t1t2_to_ab(t1, t2, &a, &b);
    wbapi::PenInfo info;
    const int state = ParseTiming(status, &info);
    // Emptied before any outcome, so a dropped or non-sample pair never mixes with the next one.
    timing_buffer_.Clear();
    if (!converted)
        std::fprintf(stderr, "%s couldn't convert t1t2 to ab, t1 and t2 values were invalid\n", kFunction);

    // Times that make no triangle with the bar place the pen nowhere: the
    // sample is dropped, as a distance sample without a real position is.
    if (!converted) {
        tracer.report(PacketOutcome::kDropped);
        return;
    }
    // The point's x is b and its y is a.
    BoardPoint point = MakePoint(b, a, state, packet_buffer_[kTagByte], info);
    point.sequence = tracer.sequence();
    if (state == kStatusNoSample) {
        tracer.report(PacketOutcome::kNoSample);
        return;
    }
    tracer.decoded(b, a, info);
    tracer.report(PacketOutcome::kSample);
    OutputPoint(point);
    PENKIT_TRACE("%s X: %g Y: %g\n", point.state == kPenUp ? "PENUP" : "PENDOWN", point.x, point.y);
}

// While calibrating, the subscriber sees only what SaveCalibrationPoint accepts: the pen-down that
// arms a target and the pen-up that completes it.
void DataProcessor::OutputPoint(const BoardPoint &point)
{
    if (calibration_index_ != 0 && !SaveCalibrationPoint(point))
        return;
    if (subscriber_)
        subscriber_->ProcessOutput(point);
}

// With sample_count_ at 0 it waits for a pen-down, for later targets at least
// kCalibrationMinimumMove from samples_[0], a sample of the previous target; that arming point is
// counted but not stored. Following pen-downs fill the ring samples_, overwriting the oldest. Once
// calibration_index_ passes calibration_count_, nothing more is accepted.
bool DataProcessor::SaveCalibrationPoint(const BoardPoint &point)
{
    if (calibration_index_ == 0 || calibration_index_ > calibration_count_)
        return false;
    if (sample_count_ == 0) {
        if (point.state != kPenDown)
            return false;
        if (calibration_index_ > 1 && length(point, samples_[0]) < kCalibrationMinimumMove)
            return false;
        sample_index_ = 0;
        sample_count_ = 1;
        return true;
    }
    if (point.state == kPenDown) {
        samples_[std::size_t(sample_index_)] = point;
        samples_[std::size_t(sample_index_)].state = kPenDown;
        ++sample_count_;
        sample_index_ = (sample_index_ + 1) % kCalibrationSamples;
        return false;
    }
    // sample_count_ includes the arming point, so it must exceed 25 for the ring to be full.
    // Example: arming plus 30 pen-downs gives 31, and the ring holds the last 25, samples 6 to 30.
    if (sample_count_ <= kCalibrationSamples)
        return false;  // the target is not finished: more pen-down samples may come

    // The mean of the full ring goes to slot calibration_index_ − 1, and the next target waits for
    // its own arming pen-down.
    BoardPoint mean;
    for (const BoardPoint &sample : samples_) {
        mean.x += sample.x;
        mean.y += sample.y;
    }
    mean.x /= kCalibrationSamples;
    mean.y /= kCalibrationSamples;
    mean.validity = kValidityUnjudged;
    calibration_points_[std::size_t(calibration_index_ - 1)] = mean;
    ++calibration_index_;
    sample_index_ = 0;
    sample_count_ = 0;
    return true;
}

} // namespace vantor
