// skribsys list: every receiver this machine can reach, and for each one
// that cannot be used, why and what to do. USB receivers are found in
// sysfs, never opened with the system library (its USB manager would take
// the receiver from the kernel's HID driver, and the pen with it); serial
// lines are asked for their version; the paired Bluetooth receivers come
// from BlueZ, without a link to them.
#include "bluetooth_paired.h"
#include "lookup.h"
#include "receiver_nodes.h"
#include "tool.h"

namespace skribsys::tool {

namespace {

using Row = std::vector<std::pair<std::string, std::string>>;

// A serial line: "answers" with its firmware and family, or why not.
Row serialRow(const std::string &line)
{
    Row row{{"link", "serial"}, {"node", line}};
    const NodeAccess node = nodeAccess(line);
    if (const std::string problem = accessProblem(node, true); !problem.empty()) {
        row.emplace_back("state", node.heldBy ? "busy" : "unusable");
        row.emplace_back("problem", problem);
        return row;
    }
    CCommandHandler *handler = nullptr;
    CPortManager *pm = nullptr;
    if (LookForSkribOnSpecifiedPort(line.c_str(), &handler, &pm, 0) != SKRIBSYS_FOUND) {
        row.emplace_back("state", "silent");
        row.emplace_back("problem", "no receiver answers on it");
        return row;
    }
    CMDHAND_VERSIONstruct version{};
    const bool orlix = handler->IsOrlix();
    const bool known = orlix ? handler->GetVersionOrlix(version) : handler->GetVersion(version);
    DeleteCommandHandler(handler);
    DeletePortManager(pm);
    row.emplace_back("state", "ready");
    row.emplace_back("family", orlix ? "second" : "classic");
    if (known)
        row.emplace_back("firmware", firmwareText(version.firmwareVersion));
    return row;
}

Row bluetoothRow(const PairedReceiver &receiver)
{
    return {{"link", "bluetooth"}, {"node", receiver.address}, {"name", receiver.name},
            {"state", receiver.connected ? "connected" : "paired"}};
}

Row usbRow(const UsbReceiver &receiver)
{
    char product[8];
    std::snprintf(product, sizeof product, "%04x", receiver.productId);
    Row row{{"link", "usb"}, {"place", receiver.busAndDevice}, {"product", product},
            {"name", receiverName(receiver.productId)}, {"node", receiver.usbNode.path}};
    if (receiver.hidNode)
        row.emplace_back("pen_node", receiver.hidNode->path);
    // The pen's node first: held by the service, it is the one in use.
    std::string problem = receiver.hidNode ? accessProblem(*receiver.hidNode, false) : std::string();
    const bool busy = receiver.hidNode && receiver.hidNode->heldBy;
    if (problem.empty())
        problem = accessProblem(receiver.usbNode, false);
    row.emplace_back("state", busy ? "busy" : problem.empty() ? "ready" : "unusable");
    if (!problem.empty())
        row.emplace_back("problem", problem);
    return row;
}

std::string value(const Row &row, const char *key)
{
    for (const auto &[k, v] : row)
        if (k == key)
            return v;
    return {};
}

void printRow(const Row &row)
{
    const std::string link = value(row, "link");
    std::string line = link == "usb" ? "usb " + value(row, "place") + ": " + value(row, "name") + " (product "
            + value(row, "product") + ")"
        : link == "bluetooth" ? "bluetooth " + value(row, "node") + ": " + value(row, "name")
                              : "serial " + value(row, "node");
    if (const std::string family = value(row, "family"); !family.empty())
        line += ": " + family + " family, firmware " + value(row, "firmware");
    const std::string state = value(row, "state");
    const std::string problem = value(row, "problem");
    std::fprintf(out, "%s: %s%s\n", line.c_str(), state.c_str(), problem.empty() ? "" : ("; " + problem).c_str());
}

} // namespace

int listReceivers(const std::vector<std::string> &moreLines)
{
    std::vector<Row> rows;
    for (const UsbReceiver &receiver : usbReceivers())
        rows.push_back(usbRow(receiver));
    std::vector<std::string> lines = serialLines();
    lines.insert(lines.end(), moreLines.begin(), moreLines.end());
    if (!lines.empty()) {
        // Each line gets a moment to answer in either family's packets.
        std::fprintf(err, "skribsys: list: asking %zu serial line%s, up to a second each\n", lines.size(),
                     lines.size() == 1 ? "" : "s");
        std::fflush(err);
    }
    for (const std::string &line : lines)
        rows.push_back(serialRow(line));
    std::vector<PairedReceiver> paired;
    std::string noBluetooth;
    if (pairedReceivers(paired, noBluetooth))
        for (const PairedReceiver &receiver : paired)
            rows.push_back(bluetoothRow(receiver));
    if (report::json()) {
        report::rows("receivers", rows);
        if (!noBluetooth.empty())
            report::text("bluetooth", "not listed: " + noBluetooth);
    } else {
        for (const Row &row : rows)
            printRow(row);
        if (!noBluetooth.empty())
            std::fprintf(out, "bluetooth: paired receivers not listed: %s\n", noBluetooth.c_str());
        if (rows.empty())
            std::fprintf(out, "no receiver on USB, on a serial line or paired over Bluetooth\n");
    }
    bool anyReady = false;
    for (const Row &row : rows)
        anyReady = anyReady || (value(row, "state") != "unusable" && value(row, "state") != "silent"
                                && value(row, "state") != "busy");
    return anyReady || rows.empty() ? 0 : kExitFailed;
}

} // namespace skribsys::tool
