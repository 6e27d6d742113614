// The text form of faults, as the program's --fault option and control
// lines give them.
#include "fault.h"

#include <gtest/gtest.h>

using namespace skrib::sim;

namespace {

// Each case pairs a fault text with the text describeFault gives for what parseFault read from it,
// or with null where parseFault must refuse the text.
struct FaultText {
    const char *text;
    const char *canonical;  // describeFault of what was read; null: refused
};

class FaultTexts : public ::testing::TestWithParam<FaultText> {};

TEST_P(FaultTexts, ReadAsMeantOrRefusedWithAReason)
{
    std::string error;
    // parseFault fills error only to explain a refusal, which the assertion below prints when a
    // text that should be read is refused.
    const auto fault = parseFault(GetParam().text, &error);
    // A refusal must give both an empty result and a non-empty reason; an empty result with no
    // reason fails.
    if (!GetParam().canonical) {
        EXPECT_FALSE(fault);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(fault) << error;
    EXPECT_EQ(describeFault(*fault), GetParam().canonical);
    // The canonical text must itself parse back to the same description, so whatever describeFault
    // prints is also valid input for --fault and control lines.
    EXPECT_EQ(describeFault(*parseFault(describeFault(*fault))), GetParam().canonical);
}

// The table shows several rules. Hex forms such as "0x02" and "0A" come back lower-case and
// two-digit, values such as "0x107" come back decimal (263), and a count of "*1" is added unless
// the fault is "always" or "@"-addressed. "82#1" loses its redundant "#1". Refused texts include a
// missing ":", numbers past two hex digits, a missing or non-numeric value for late, error or
// refuse, a count of zero or a word, and a count on an "@" fault. On "bt" only line faults such as
// lf, garbled, none and late=N are accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, FaultTexts,
    ::testing::Values(FaultText{"02:none", "02:none*1"}, FaultText{"0x02:late=400", "02:late=400*1"},
                      FaultText{"a0.02:error=0x107*3", "a0.02:error=263*3"},
                      FaultText{"01:wrong-type*always", "01:wrong-type*always"},
                      FaultText{"01:wrong-type=0x12", "01:wrong-type=18*1"}, FaultText{"0A:pen", "0a:pen*1"},
                      FaultText{"e4:drop*2", "e4:drop*2"}, FaultText{"02:status-first", "02:status-first*1"},
                      FaultText{"02", nullptr}, FaultText{"zz:none", nullptr}, FaultText{"100:none", nullptr},
                      FaultText{"02:sulk", nullptr}, FaultText{"02:late", nullptr}, FaultText{"02:error", nullptr},
                      FaultText{"02:error=x", nullptr}, FaultText{"02:none*0", nullptr},
                      FaultText{"02:none*many", nullptr}, FaultText{"g0.02:none", nullptr},
                      FaultText{"bt:lf", "bt:lf*1"}, FaultText{"bt.?C0:garbled*always", "bt.?C0:garbled*always"},
                      FaultText{"bt.SET BT AUTH *:none*2", "bt.SET BT AUTH *:none*2"},
                      FaultText{"bt.a:b:late=100", "bt.a:b:late=100*1"}, FaultText{"bt:drop", nullptr},
                      FaultText{"bt:error=3", nullptr}, FaultText{"02:lf", nullptr},
                      FaultText{"02:garbled", nullptr}, FaultText{"bt:late", nullptr},
                      FaultText{"@57:drop-before", "@57:drop-before"}, FaultText{"@3:refuse=0x106", "@3:refuse=262"},
                      FaultText{"@9:silent", "@9:silent"}, FaultText{"42:restart-hang", "42:restart-hang*1"},
                      FaultText{"bt:silent", nullptr},
                      FaultText{"42#3:refuse=6", "42#3:refuse=6*1"}, FaultText{"a0.02#2:drop-after*2", "a0.02#2:drop-after*2"},
                      FaultText{"82#1:error=3", "82:error=3*1"}, FaultText{"@0:drop", nullptr},
                      FaultText{"@5:drop*2", nullptr}, FaultText{"@x:drop", nullptr}, FaultText{"42#0:drop", nullptr},
                      FaultText{"42#:drop", nullptr}, FaultText{"02:refuse", nullptr},
                      FaultText{"bt:drop-before", nullptr}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

} // namespace
