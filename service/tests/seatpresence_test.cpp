// Which account logind shows at the seat, as the service reads it: on a
// private bus with logind's sessions of the test's making.
#include "loopbackclient.h"
#include "logindseat.h"
#include "seatpresence.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace skrib;
using namespace skrib::test;

namespace {

using Presence = SeatPresence::Presence;

struct PresenceCase {
    const char *name;
    QList<LogindSeat::Session> sessions;  // uid 0 stands for this account
    Presence expected;
};

class SeatPresenceTest : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(SeatPresenceTest, TheAccountIsAtTheSeatOnlyWhenItsSessionIsTheActiveOne)
{
    if (!LogindSeat::isAvailable())
        GTEST_SKIP() << "needs dbus-daemon and python3-dbus, python3-gi";
    QList<LogindSeat::Session> sessions = GetParam().sessions;
    for (LogindSeat::Session &session : sessions)
        session.uid = session.uid == 0 ? ::getuid() : ::getuid() + 1;
    LogindSeat seat(sessions);
    ASSERT_FALSE(seat.address().isEmpty());
    SeatPresence presence(::getuid(), seat.address());
    presence.evaluateNow();
    EXPECT_EQ(presence.presence(), GetParam().expected) << presenceName(presence.presence());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SeatPresenceTest,
    ::testing::Values(PresenceCase{"MineIsShown", {{0, "c1", true}, {1, "c2", false}}, Presence::AtSeat},
                      PresenceCase{"AnothersIsShown", {{0, "c1", false}, {1, "c2", true}}, Presence::Away},
                      PresenceCase{"NoneOfMine", {{1, "c2", true}}, Presence::Away},
                      PresenceCase{"NoSessionAtAll", {}, Presence::Away}),
    [](const auto &info) { return std::string(info.param.name); });

// A bus without logind (a container, a minimal system): nothing is known and
// the service holds the seat as it always did.
TEST(SeatPresenceWithoutLogind, NothingIsKnownAndTheSeatIsHeld)
{
    SeatPresence presence(::getuid(), QStringLiteral("unix:path=/nonexistent/system_bus_socket"));
    presence.evaluateNow();
    EXPECT_EQ(presence.presence(), Presence::Unknown);
    EXPECT_TRUE(presence.holdsSeat());
}

} // namespace
