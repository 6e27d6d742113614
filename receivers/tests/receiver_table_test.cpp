// The receiver lists the SDK and the system library are built with, and the
// udev rule the package installs, hold exactly the receivers of the table,
// in its order and by its roles.
#include "penkit2/penkit2_receivers.h"
#include "SkribSys/skribsys_receivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::uint16_t vendor = 0, product = 0;
    std::string family;
    std::vector<std::string> roles;
};

std::vector<Row> readTable()
{
    std::ifstream table(SKRIB_RECEIVER_TABLE);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string vendor, product, roles;
        Row row;
        fields >> vendor >> product >> row.family >> roles;
        row.vendor = std::uint16_t(std::stoul(vendor, nullptr, 16));
        row.product = std::uint16_t(std::stoul(product, nullptr, 16));
        std::istringstream roleList(roles);
        for (std::string role; std::getline(roleList, role, ',');)
            if (role != "-")
                row.roles.push_back(role);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::uint16_t> productsWith(const std::vector<Row> &rows, const std::string &role)
{
    std::vector<std::uint16_t> products;
    for (const Row &row : rows)
        if (role.empty() || std::count(row.roles.begin(), row.roles.end(), role))
            products.push_back(row.product);
    return products;
}

template <std::size_t N>
std::vector<std::uint16_t> list(const std::uint16_t (&ids)[N])
{
    return {std::begin(ids), std::end(ids)};
}

TEST(ReceiverTable, TheTableIsReadWhole)
{
    const auto rows = readTable();
    ASSERT_FALSE(rows.empty());
    for (const Row &row : rows) {
        EXPECT_EQ(row.vendor, rows.front().vendor);
        EXPECT_EQ(row.family, "classic") << "the second family is never on USB";
    }
}

TEST(ReceiverTable, TheSdkTriesEveryReceiverInTheTablesOrder)
{
    const auto rows = readTable();
    EXPECT_EQ(vantor::kReceiverVendorId, rows.front().vendor);
    EXPECT_EQ(list(vantor::kReceiverProductIds), productsWith(rows, ""));
}

TEST(ReceiverTable, TheSystemLibraryKnowsEachReceiverByItsRoles)
{
    const auto rows = readTable();
    EXPECT_EQ(skribsys::kReceiverVendorId, rows.front().vendor);
    EXPECT_EQ(list(skribsys::kUsbCommandProductIds), productsWith(rows, "usb-commands"));
    EXPECT_EQ(list(skribsys::kBluetoothOnlyProductIds), productsWith(rows, "bluetooth-only"));
    EXPECT_EQ(std::vector<std::uint16_t>{skribsys::kLinkWatchedProductId}, productsWith(rows, "link-watched"));
    EXPECT_EQ(std::vector<std::uint16_t>{skribsys::kPodProductId}, productsWith(rows, "pod"));
    EXPECT_EQ(std::vector<std::uint16_t>{skribsys::kDongleProductId}, productsWith(rows, "dongle"));
}

// Both kinds of node the suite opens (the USB device for the system
// library, hidraw for the SDK) are given to the seat for every receiver.
TEST(ReceiverTable, TheUdevRuleGivesTheSeatEveryReceiversNodes)
{
    const auto rows = readTable();
    std::ifstream rule(SKRIB_RECEIVER_UDEV_RULE);
    std::stringstream text;
    text << rule.rdbuf();
    // A rule continued on the next line is one rule.
    const std::string joined = std::regex_replace(text.str(), std::regex("\\\\\n"), " ");
    const std::regex match(R"re(SUBSYSTEM=="(usb|hidraw)".*ATTRS?\{idVendor\}=="([0-9a-f]+)".*ATTRS?\{idProduct\}=="([0-9a-f|]+)".*TAG\+="uaccess")re");
    std::vector<std::string> subsystems;
    std::istringstream lines(joined);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (!std::regex_search(line, found, match))
            continue;
        subsystems.push_back(found[1]);
        EXPECT_EQ(std::stoul(found[2].str(), nullptr, 16), rows.front().vendor) << line;
        std::vector<std::uint16_t> products;
        std::istringstream alternatives(found[3].str());
        for (std::string product; std::getline(alternatives, product, '|');)
            products.push_back(std::uint16_t(std::stoul(product, nullptr, 16)));
        EXPECT_EQ(products, productsWith(rows, "")) << line;
    }
    EXPECT_EQ(subsystems, (std::vector<std::string>{"usb", "hidraw"}));
}

} // namespace

namespace {

// One rule for the receivers among the Bluetooth devices nearby, the SDK's
// search and the pairing window alike.
TEST(ReceiverBluetoothName, TheModulesAndTheSystemsNamesAndNothingElse)
{
    const struct {
        const char *name;
        bool receiver;
    } cases[] = {
        {"FireFly-7A21", true}, {"FireFly-0003", true}, {"Skrib Receiver", true}, {"Classroom 4 Skrib bar", true},
        {"Firefly lamp", false}, {"FIREFLY-7A21", false}, {"Phone of Anna", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vantor::isReceiverBluetoothName(c.name), c.receiver) << c.name;
}

} // namespace
