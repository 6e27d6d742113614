// skribsys list: every receiver this machine can reach, and for each one
// that cannot be used, why and what to do. USB receivers are found in
// sysfs, never opened with the system library (its USB manager would take
// the receiver from the kernel's HID driver, and the pen with it); serial
// lines are asked for their version.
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
    std::string line = value(row, "link") == "usb"
        ? "usb " + value(row, "place") + ": " + value(row, "name") + " (product " + value(row, "product") + ")"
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
    for (const std::string &line : lines)
        rows.push_back(serialRow(line));
    if (report::json()) {
        report::rows("receivers", rows);
    } else {
        for (const Row &row : rows)
            printRow(row);
        if (rows.empty())
            std::fprintf(out, "no receiver on USB or on a serial line\n");
    }
    bool anyReady = false;
    for (const Row &row : rows)
        anyReady = anyReady || value(row, "state") == "ready";
    return anyReady || rows.empty() ? 0 : kExitFailed;
}

} // namespace skribsys::tool
