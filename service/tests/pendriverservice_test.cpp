/*
 * Checks how connectionFromArguments turns a command line into a connection type and device path,
 * with one named case per row.
 */
#include "pendriverservice.h"

#include <gtest/gtest.h>

using namespace skrib;

namespace {

// name becomes each case's test-name suffix through the generator at the end of the instantiation.
struct ArgumentsCase {
    const char *name;
    QStringList arguments;
    WB_CONNECTION_TYPE type;
    const char *path;
};

class ConnectionArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ConnectionArgumentsTest, CommandLineChoosesTheConnection)
{
    const auto request = PenDriverService::connectionFromArguments(GetParam().arguments);
    EXPECT_EQ(request.type, GetParam().type);
    EXPECT_EQ(request.path, QString::fromLatin1(GetParam().path));
}

// -serial selects the serial type and takes the next argument as its path, or an empty path when
// none follows. -e and -setup leave the default. The first argument is the program name and is not
// read as an option.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ConnectionArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"NoArguments", {"Skrib_Stylus_Driver"}, WB_CONNECTION_DEFAULT, ""},
        ArgumentsCase{"Exec", {"Skrib_Stylus_Driver", "-e"}, WB_CONNECTION_DEFAULT, ""},
        ArgumentsCase{"Serial", {"Skrib_Stylus_Driver", "-serial", "/dev/ttyS1"}, WB_CONNECTION_SERIAL, "/dev/ttyS1"},
        ArgumentsCase{"ExecSerial", {"Skrib_Stylus_Driver", "-e", "-serial", "/dev/ttyUSB0"}, WB_CONNECTION_SERIAL,
                      "/dev/ttyUSB0"},
        ArgumentsCase{"SerialLast", {"Skrib_Stylus_Driver", "-serial"}, WB_CONNECTION_SERIAL, ""},
        ArgumentsCase{"SetupAlone", {"Skrib_Stylus_Driver", "-setup"}, WB_CONNECTION_DEFAULT, ""},
        ArgumentsCase{"SerialAsProgramName", {"-serial", "x"}, WB_CONNECTION_DEFAULT, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
