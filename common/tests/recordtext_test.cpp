// Text in a record's fixed field: cut to leave the terminator, never inside
// a character, and read back to the first NUL.
#include "recordtext.h"

#include <gtest/gtest.h>

using namespace skrib;

namespace {

TEST(RecordText, CutToFitAtACharactersStart)
{
    const struct {
        const char *what;
        QString text, stored;
    } cases[] = {
        {"short", QStringLiteral("BEAMER"), QStringLiteral("BEAMER")},
        {"seven bytes, the room there is", QStringLiteral("ABCDEFG"), QStringLiteral("ABCDEFG")},
        {"longer", QStringLiteral("ABCDEFGHIJ"), QStringLiteral("ABCDEFG")},
        {"a two-byte character across the cut", QStringLiteral("ABCDEF\u00fc"), QStringLiteral("ABCDEF")},
        {"a three-byte character across the cut", QStringLiteral("ABCDE\u20ac"), QStringLiteral("ABCDE")},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char field[8] = {};
        putRecordText(field, c.text);
        EXPECT_EQ(field[7], '\0');
        EXPECT_EQ(recordText(field), c.stored);
    }
}

TEST(RecordText, AFieldWithoutTerminatorIsReadToItsEnd)
{
    const char field[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(recordText(field), QStringLiteral("ABCD"));
}

} // namespace
