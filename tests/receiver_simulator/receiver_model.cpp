/*
 * Simulates the receiver's command handling. receive checks each host packet's size and type and
 * collects data packets for commands that take data. It applies any injected fault and answers
 * through the family's command specs, turning each reply into Send, Pause and Reboot steps for the
 * serving layer to carry out. Entry points that touch the state, faults or logs take mutex_; the
 * private helpers they call (carryOut, finishPending, restart, stepsFor, takeFault, problem)
 * expect it already held. Each problem is printed to stderr and kept for problems().
 */
#include "receiver_model.h"

#include "bluetooth_module.h"
#include "byte_order.h"
#include "command_set.h"
#include "flash_memory.h"
#include "packet_builder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace skrib::sim {
namespace {

constexpr const char *kProblemPrefix = "receiver simulator: ";

std::string hexByte(std::uint8_t value)
{
    // Room for "0x", two digits and the terminator; for example, 10 gives "0x0A".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string commandName(const CommandSpec *spec, const Packet &command)
{
    return spec ? std::string(spec->name) : "command " + hexByte(command[kTypeByte]) + " " + hexByte(command[kCodeByte]);
}

} // namespace

ReceiverModel::ReceiverModel(Family family)
    : family_(family)
{
    installDefaultFlash(state_, family_);
}

Steps ReceiverModel::receive(std::span<const std::uint8_t> hostPacket)
{
    std::lock_guard lock(mutex_);
    const Packet packet(hostPacket.begin(), hostPacket.end());
    // Logged before any check, so hostPackets() also holds malformed and ignored packets.
    hostPackets_.push_back(packet);
    if (packet.size() != layout().packetSize) {
        problem("host packet of " + std::to_string(packet.size()) + " bytes, expected "
                + std::to_string(layout().packetSize));
        return {};
    }
    const std::uint8_t type = packet[kTypeByte];
    const bool dongle = family_ == Family::Classic && type == kDongleCommand;
    const bool command = type == layout().command || dongle;
    // Counted before the mute and hang check, so commands sent while muted still advance the
    // number a HostCommandNumber fault matches.
    if (command)
        ++state_.hostCommands;
    // A muted or hung receiver logs and counts the packet but sends nothing, and it also leaves
    // pending data untouched.
    if (muted_ || hung_)
        return {};

    // While a command is taking data, each host-data packet is kept; with expected 3, the third
    // one carries out the command and returns its steps.
    if (pending_) {
        if (type == layout().hostData) {
            pending_->packets.push_back(packet);
            return pending_->packets.size() >= pending_->expected ? finishPending() : Steps{};
        }
        // Any other packet type ends the collection without carrying out the command, then is
        // handled below as a new packet.
        problem(commandName(pending_->spec, pending_->command) + " was still taking data when a packet of type "
                + hexByte(type) + " came; its data is dropped");
        pending_.reset();
    }
    if (type == layout().hostData) {
        problem("host data packet with no command waiting for data");
        return {};
    }
    if (!command) {
        problem("host packet of unknown type " + hexByte(type));
        return {};
    }

    // The spec is null for an unknown code; a fault is still looked up, so faults can target
    // unknown codes too.
    const CommandSpec *spec = findCommand(family_, type, packet[kCodeByte]);
    std::optional<Fault> fault = takeFault(type, packet[kCodeByte], state_.hostCommands);
    // DropBefore means the command is never carried out: the receiver restarts in its running copy
    // and the link goes down.
    if (fault && fault->kind == FaultKind::DropBefore) {
        problem("the link dropped as " + commandName(spec, packet) + " came, as a fault said");
        ++state_.linkDrops;
        restart(state_.version.runningCopy);
        return {{Step::Kind::Reboot, {}, restartDelay_}};
    }
    // hung_ stays set until powerCycle clears it; RestartHang additionally drops the link and
    // restarts.
    if (fault && (fault->kind == FaultKind::Silent || fault->kind == FaultKind::RestartHang)) {
        const bool restarts = fault->kind == FaultKind::RestartHang;
        problem(commandName(spec, packet) + (restarts ? " restarted the receiver, which now" : "") +
                " answers nothing until it is power-cycled, as a fault said");
        hung_ = true;
        if (!restarts)
            return {};
        ++state_.linkDrops;
        restart(state_.version.runningCopy);
        return {{Step::Kind::Reboot, {}, restartDelay_}};
    }
    // The fault waits with the pending data and is applied only when the command is finally
    // carried out.
    if (spec && spec->direction == DataDirection::ToReceiver) {
        const HostDataCount count = spec->hostDataCount(packet);
        if (count.packets > 0 || count.openEnded) {
            pending_ = PendingData{spec, packet, {}, count.packets, count.openEnded, fault};
            return {};
        }
    }
    return carryOut(spec, packet, {}, fault);
}

bool ReceiverModel::waitsForQuiet() const
{
    std::lock_guard lock(mutex_);
    // The serving layer polls with a quiet timeout while this holds and then calls hostWentQuiet.
    return pending_ && pending_->openEnded;
}

Steps ReceiverModel::hostWentQuiet()
{
    std::lock_guard lock(mutex_);
    // Only open-ended collections finish on quiet; a counted one waits for its packets or is
    // dropped.
    if (!pending_ || !pending_->openEnded)
        return {};
    return finishPending();
}

void ReceiverModel::linkDropped()
{
    std::lock_guard lock(mutex_);
    if (pending_) {
        problem("the link went down while " + commandName(pending_->spec, pending_->command) + " was taking data");
        pending_.reset();
    }
}

void ReceiverModel::noteProblem(const std::string &text)
{
    std::lock_guard lock(mutex_);
    problem(text);
}

Steps ReceiverModel::finishPending()
{
    // Moved out and reset first, so pending_ is empty while the command is answered.
    PendingData pending = std::move(*pending_);
    pending_.reset();
    return carryOut(pending.spec, pending.command, pending.packets, pending.fault);
}

Steps ReceiverModel::carryOut(const CommandSpec *spec, const Packet &command, const std::vector<Packet> &hostData,
                              const std::optional<Fault> &fault)
{
    const std::uint8_t code = command[kCodeByte];
    Reply reply;
    // A refused command is not carried out; its status carries the fault's error, 0 when none is
    // given.
    if (fault && fault->kind == FaultKind::Refuse) {
        const auto error = std::uint16_t(fault->argument.value_or(0));
        problem(commandName(spec, command) + " refused with error " + std::to_string(error) + ", as a fault said");
        reply.status = makeStatus(layout(), code, error);
    } else if (!spec) {
        problem("unknown " + commandName(spec, command));
        reply.status = makeStatus(layout(), code, kDeviceUnknownCommand);
    } else {
        // The data packets' payloads are joined into one buffer for the answer, and each refusal
        // the answer reports becomes a problem.
        const std::vector<std::uint8_t> joined = joinPayloads(hostData);
        std::vector<std::string> refusals;
        CommandContext context{state_, command, joined, refusals};
        reply = spec->answer(context);
        for (std::string &refusal : refusals)
            problem(std::move(refusal));
    }
    if (reply.toModule)
        passToModule(reply);
    // A dropped link keeps the command's effects; a reply that restarts into another copy wins
    // over the plain restart in the running copy.
    const bool dropped = fault && (fault->kind == FaultKind::DropLink || fault->kind == FaultKind::DropAfter);
    if (dropped)
        ++state_.linkDrops;
    if (reply.restartInto) {
        ++state_.restarts;
        restart(*reply.restartInto);
    } else if (dropped) {
        restart(state_.version.runningCopy);
    }
    return stepsFor(reply, fault, code);
}

void ReceiverModel::restart(std::uint8_t copy)
{
    const auto why = startReceiver(state_, family_, copy);
    if (!why)
        return;
    const std::uint8_t running = state_.version.runningCopy;
    // Copy 0 is reported as the boot loader.
    problem(running == 0 ? "the receiver restarted in its boot loader: " + *why
                         : "the receiver restarted in copy " + std::to_string(running) + ": " + *why);
}

Steps ReceiverModel::powerCycle()
{
    std::lock_guard lock(mutex_);
    // Clears the hang and any half-collected data; it always returns one Reboot step of the
    // current restart delay.
    hung_ = false;
    pending_.reset();
    restart(state_.version.runningCopy);
    return {{Step::Kind::Reboot, {}, restartDelay_}};
}

bool ReceiverModel::hung() const
{
    std::lock_guard lock(mutex_);
    return hung_;
}

// The module answers a command the byte completes, spoiled as a fault says.
void ReceiverModel::passToModule(Reply &reply)
{
    std::vector<std::string> moduleProblems;
    std::optional<ModuleAnswer> answer = moduleTakes(state_, *reply.toModule, moduleProblems);
    for (std::string &text : moduleProblems)
        problem(std::move(text));
    // Without pass-through the receiver keeps what the module says to itself.
    if (!answer || !state_.serialPassthroughMode)
        return;
    std::string &bytes = answer->bytes;
    // The first module fault whose command is a prefix of this command applies; Late only records
    // the delay that stepsFor inserts, and other kinds leave the bytes as they are.
    if (const auto fault = takeModuleFault(answer->command)) {
        switch (fault->kind) {
        case FaultKind::NoAnswer:
            bytes.clear();
            break;
        case FaultKind::Late:
            reply.passThroughDelay = std::chrono::milliseconds(fault->argument.value_or(0));
            break;
        case FaultKind::LineFeedForReturn:
            std::replace(bytes.begin(), bytes.end(), '\r', '\n');
            break;
        case FaultKind::Garbled:
            // What a wrong baud rate makes of it: every byte changed, none lost.
            for (char &c : bytes)
                c = char(c ^ 0x5A);
            break;
        default:
            break;
        }
    }
    const std::span<const std::uint8_t> moduleBytes(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    // The module's bytes are cut into pass-through packets of the module's bytes-per-packet size.
    reply.passThrough = splitIntoPassThrough(moduleBytes, state_.module.bytesPerPacket);
}

// The command has been carried out; a fault changes only what the host sees of it.
Steps ReceiverModel::stepsFor(const Reply &reply, const std::optional<Fault> &fault, std::uint8_t code) const
{
    std::vector<Packet> packets = reply.data;
    // The status always goes last, so back() is the status and front() is the first data packet
    // when there is any.
    packets.push_back(reply.status);
    bool reboot = reply.restartInto.has_value();
    Steps steps;
    if (fault) {
        switch (fault->kind) {
        case FaultKind::NoAnswer:
            packets.clear();
            break;
        case FaultKind::Late:
            steps.push_back({Step::Kind::Pause, {}, std::chrono::milliseconds(fault->argument.value_or(0))});
            break;
        case FaultKind::StatusFirst:
            // Puts a status in place of the first data packet; with no data, the lone status stays
            // as it is.
            if (!reply.data.empty())
                packets.front() = makeStatus(layout(), code);
            break;
        case FaultKind::WrongType:
            // With no argument, the status gets the reply-data type.
            packets.back()[kTypeByte] = std::uint8_t(fault->argument.value_or(layout().replyData));
            break;
        case FaultKind::OtherCommandsStatus:
            // The cast wraps: for code 0xFF the default code + 1 becomes 0x00.
            packets.back()[kCodeByte] = std::uint8_t(fault->argument.value_or(code + 1u));
            break;
        case FaultKind::DeviceError:
            // A short reply cannot carry an error: the receiver refuses with a status instead.
            if (packets.back()[kTypeByte] == layout().replyStatus)
                packets.back() = makeStatus(layout(), code);
            // The error is written little-endian at kErrorByte, 0 when no argument is given.
            putLe16(packets.back(), kErrorByte, std::uint16_t(fault->argument.value_or(0)));
            break;
        case FaultKind::DropLink:
            // Half the packets, rounded down, go out before the reboot: 3 data packets and a
            // status send 2, and a lone status sends none.
            packets.resize(packets.size() / 2);
            reboot = true;
            break;
        case FaultKind::DropAfter:
            reboot = true;
            break;
        case FaultKind::DropBefore:
        case FaultKind::Refuse:
        case FaultKind::Silent:
        case FaultKind::RestartHang:
            break;  // taken care of before the reply was made
        case FaultKind::PenPacketFirst:
            packets.insert(packets.begin(), makePenPacket(layout()));
            break;
        case FaultKind::LineFeedForReturn:
        case FaultKind::Garbled:
            break;  // the module's misbehaviours, never a command's
        }
    }
    for (Packet &packet : packets)
        steps.push_back({Step::Kind::Send, std::move(packet), {}});
    // The module's answer comes on its own, unless the link is going down.
    if (!reboot && !reply.passThrough.empty()) {
        if (reply.passThroughDelay.count() > 0)
            steps.push_back({Step::Kind::Pause, {}, reply.passThroughDelay});
        for (const Packet &packet : reply.passThrough)
            steps.push_back({Step::Kind::Send, packet, {}});
    }
    // Last, so every packet is written before the link closes.
    if (reboot)
        steps.push_back({Step::Kind::Reboot, {}, restartDelay_});
    return steps;
}

std::optional<Fault> ReceiverModel::takeFault(std::uint8_t type, std::uint8_t code, unsigned number)
{
    std::optional<Fault> taken;
    for (auto it = faults_.begin(); it != faults_.end();) {
        // A number fault matches the count of host commands; a command fault matches the code and
        // the type, which defaults to the family's command type.
        const bool matches = it->target == Fault::Target::HostCommandNumber
            ? it->hostCommand == number
            : it->target == Fault::Target::Command && it->code == code
                && it->commandType.value_or(layout().command) == type;
        // Every fault counting down its commands sees this one, whichever is taken.
        if (matches && it->skip > 0) {
            --it->skip;
            ++it;
            continue;
        }
        // Only the first ready match is taken; later matches are counted down above but otherwise
        // left as they are.
        if (!matches || taken) {
            ++it;
            continue;
        }
        taken = *it;
        // Number faults fire once; others lose one use unless kAlways, so times 2 fires twice and
        // is then erased.
        if (it->target == Fault::Target::HostCommandNumber || (it->times != Fault::kAlways && --it->times == 0))
            it = faults_.erase(it);
        else
            ++it;
    }
    return taken;
}

std::optional<Fault> ReceiverModel::takeModuleFault(const std::string &moduleCommand)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->target != Fault::Target::Module || !moduleCommand.starts_with(it->moduleCommand))
            continue;
        const Fault fault = *it;
        // The function returns right after erasing, so the invalidated iterator is never used
        // again.
        if (it->times != Fault::kAlways && --it->times == 0)
            faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

void ReceiverModel::problem(std::string text)
{
    std::fprintf(stderr, "%s%s\n", kProblemPrefix, text.c_str());
    problems_.push_back(std::move(text));
}

ReceiverState ReceiverModel::state() const
{
    std::lock_guard lock(mutex_);
    ReceiverState copy = state_;
    // The copy gets flash information computed now: on Classic, the leading entries fill flashInfo
    // and info[3] the shift; other families copy all of it into orlixFlashInfo.
    const auto info = flashInformation(state_, family_);
    if (family_ == Family::Classic) {
        for (std::size_t i = 0; i < copy.flashInfo.size(); ++i)
            copy.flashInfo[i] = std::uint16_t(info[i]);
        copy.flashInfoShift = std::uint8_t(info[3]);
    } else {
        std::copy(info.begin(), info.end(), copy.orlixFlashInfo.begin());
    }
    return copy;
}

void ReceiverModel::modify(const std::function<void(ReceiverState &)> &change)
{
    std::lock_guard lock(mutex_);
    // Runs under the non-recursive mutex, so the change must not call back into this model's
    // locking methods.
    change(state_);
}

void ReceiverModel::injectFault(const Fault &fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void ReceiverModel::clearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<Fault> ReceiverModel::faults() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

void ReceiverModel::setMute(bool mute)
{
    std::lock_guard lock(mutex_);
    muted_ = mute;
}

bool ReceiverModel::muted() const
{
    std::lock_guard lock(mutex_);
    return muted_;
}

void ReceiverModel::setLineRate(unsigned bytesPerSecond)
{
    std::lock_guard lock(mutex_);
    lineRate_ = bytesPerSecond;
}

unsigned ReceiverModel::lineRate() const
{
    std::lock_guard lock(mutex_);
    return lineRate_;
}

void ReceiverModel::setRestartDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    restartDelay_ = delay;
}

std::chrono::milliseconds ReceiverModel::restartDelay() const
{
    std::lock_guard lock(mutex_);
    return restartDelay_;
}

std::vector<Packet> ReceiverModel::hostPackets() const
{
    std::lock_guard lock(mutex_);
    return hostPackets_;
}

std::vector<std::string> ReceiverModel::problems() const
{
    std::lock_guard lock(mutex_);
    return problems_;
}

void ReceiverModel::clearLog()
{
    std::lock_guard lock(mutex_);
    hostPackets_.clear();
    problems_.clear();
}

// Takes no lock: the packet depends only on the family's layout.
Packet ReceiverModel::penPacket() const { return makePenPacket(layout()); }

void ReceiverModel::installFirmware(std::uint8_t copy, std::span<const std::uint8_t> imageBytes,
                                    std::span<const std::uint8_t> code)
{
    std::lock_guard lock(mutex_);
    installFirmwareCopy(state_, family_, copy, imageBytes, code);
}

void ReceiverModel::eraseFirmware(std::uint8_t copy)
{
    std::lock_guard lock(mutex_);
    eraseFirmwareCopy(state_, family_, copy);
}

std::vector<Packet> ReceiverModel::passThroughPackets(std::span<const std::uint8_t> moduleBytes) const
{
    std::lock_guard lock(mutex_);
    return splitIntoPassThrough(moduleBytes, state_.module.bytesPerPacket);
}

} // namespace skrib::sim
