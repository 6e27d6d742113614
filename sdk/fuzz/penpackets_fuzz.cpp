// Arbitrary receiver packets through a board the way a live connection
// delivers them: the connection's read thread hands each packet to the data
// processor's consumer for its type, the processor decodes it into a board
// point, and the board passes the points through the stroke filter to its
// client as pen events.
//
// Input: byte 0 chooses the set-up (bit 0: the port filtered, bit 1: the
// filter stage on, bit 2: smoothing on, bit 3: calibrating); the rest are
// 8-byte packets, a last short one zero-filled. A packet of type 0xFF is the
// transport's own "nothing arrived" and is not passed on. The pen is lifted
// at the end: a pen-up packet follows the input's.
//
// Besides crashes and sanitizer reports it checks that every point a client
// receives is finite, and that the last pen event is a pen-up: no stroke is
// left open (while calibrating, a target's pen-up may be held back).
#include "board.h"
#include "collector.h"
#include "jitter.h"
#include "lumo_connection.h"
#include "lumo_interface.h"
#include "packet_types.h"
#include "stroke.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vantor;

// Undefined behaviour ends the run like a crash.
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

// A receiver that has the packets ready and is gone after the last one.
class PacketSource : public LumoInterface {
public:
    explicit PacketSource(std::vector<std::array<unsigned char, kPacketSize>> packets) : packets_(std::move(packets)) {}
    bool Connect() override { return connected_ = true; }
    void Disconnect() override { connected_ = false; }
    bool IsConnected() override { return connected_; }
    std::string DevicePath() override { return "fuzz"; }
    bool ReadPacket(Packet *out) override
    {
        if (next_ >= packets_.size())
            return false;
        out->set_data(packets_[next_++].data(), kPacketSize);
        return true;
    }
    int WritePacket(const Packet &packet) override { return packet.size(); }

private:
    std::vector<std::array<unsigned char, kPacketSize>> packets_;
    std::size_t next_ = 0;
    bool connected_ = false;
};

class Client {
public:
    void onEvent(const wbapi::Event &event)
    {
        if (event.type() == wbapi::Event::PEN_DOWN || event.type() == wbapi::Event::PEN_MOVE
            || event.type() == wbapi::Event::PEN_UP)
            lastPenEvent = event.type();
        if (event.has_point() && !(std::isfinite(event.point().x()) && std::isfinite(event.point().y()))) {
            std::fprintf(stderr, "event %d at (%g, %g)\n", int(event.type()), event.point().x(), event.point().y());
            std::abort();
        }
    }
    void onEnd() { end.end(); }

    int lastPenEvent = -1;  // written on the read thread before the end
    test::StreamEnd end;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t setup = data[0];
    std::vector<std::array<unsigned char, kPacketSize>> packets;
    for (std::size_t offset = 1; offset < size; offset += kPacketSize) {
        std::array<unsigned char, kPacketSize> packet{};
        std::memcpy(packet.data(), data + offset, std::min<std::size_t>(kPacketSize, size - offset));
        if (packet[0] != kNoDataPacketType)
            packets.push_back(packet);
    }
    packets.push_back({kPacketPosition, 0x40, 0x1F, 0x00, 0x60, 0, 0x61, 0});  // pen up at (2048, 2000)

    // The filter's switches and the jitter stage are process-wide.
    jtrProcInit();
    SetFilterStatus(setup & 2 ? FILTER_ON : FILTER_OFF);
    SetSmoothingStatus(setup & 4 ? SMOOTHING_ON : SMOOTHING_OFF);

    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.mutable_options()->set_is_filtered(setup & 1);
    Client client;
    Board board(port, &client, &Client::onEvent);
    board.AddDisconnectCallback(&client, &Client::onEnd);
    board.get_data_processor()->set_connection(new LumoConnection(new PacketSource(std::move(packets))));
    if ((setup & 8) && board.SetCalibrationMode(true) != wbapi::ERR_NO_ERROR)
        std::abort();
    if (board.Connect() != wbapi::ERR_NO_ERROR)
        std::abort();
    client.end.waitForEnd();
    if (!(setup & 8) && client.lastPenEvent != wbapi::Event::PEN_UP) {
        std::fprintf(stderr, "the stroke was left open: last pen event %d\n", client.lastPenEvent);
        std::abort();
    }
    return 0;
}
