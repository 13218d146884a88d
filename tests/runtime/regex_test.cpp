// Regular expressions of the run-time: groups, no match, a bad pattern
// (the driver reads version numbers with them).
#include "runtime/regex.h"

#include <gtest/gtest.h>

namespace {

TEST(Regex, SearchAnswersTheWholeMatchAndItsGroups) {
    const rt::Regex version(R"((\d+)\.(\d+)(?:\.(\d+))?)");
    ASSERT_TRUE(version.ok());
    const auto m = version.search("PostgreSQL 15.18 on x86_64");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (std::vector<std::string>{"15.18", "15", "18", ""}));
    EXPECT_FALSE(version.search("no digits here"));
}

TEST(Regex, ABadPatternSaysWhyAndNeverMatches) {
    const rt::Regex bad("(unclosed");
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("offset"), std::string::npos);
    EXPECT_FALSE(bad.search("(unclosed"));
}

}  // namespace
