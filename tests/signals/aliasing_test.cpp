// A generator at or above half the sample clock: the frequency the ADC
// reads it as, and the one warning line.
#include "apps/signals/aliasing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "tests/support/case_name.h"

namespace {

struct AliasCase {
    const char* given;
    // nullopt means that no warning is expected.
    std::optional<std::string> warning;
};
void PrintTo(const AliasCase& c, std::ostream* os) {
    *os << c.given;
}

class AdcAliasing : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AdcAliasing, WarnsOfWhatTheConverterReads) {
    const AliasCase& c = GetParam();
    const auto parsed = apps::parse_adc_assignment(c.given);
    ASSERT_TRUE(std::holds_alternative<apps::AdcAssignment>(parsed));
    // Comparing optionals checks presence and text at once: an unexpected warning fails just as a
    // missing one does.
    EXPECT_EQ(apps::aliasing_warning(std::get<apps::AdcAssignment>(parsed)), c.warning);
}

// Frequencies are passed as text, so the number format is checked too: "9000", with no trailing
// zeros.
std::string reads(const char* hz, const char* given, const char* as) {
    return std::string("--adc: ") + hz + " Hz in \"" + given +
           "\" is at or above half the 10 kHz sample clock: the channel reads it as " + as + " Hz";
}

// The limit is inclusive: 5000 warns although it reads as itself, and 4999.5 does not. Other
// values give the distance to the nearest multiple of 10000, so 16000 reads as 20000 - 16000 =
// 4000. In the dc and noise rows 9000 is a code or an amplitude, not a frequency.
Q7_INSTANTIATE_TEST_SUITE_P(
    Generators, AdcAliasing,
    ::testing::Values(AliasCase{"1=sine:9000", reads("9000", "1=sine:9000", "1000")},
                      AliasCase{"2=sine:5000:300", reads("5000", "2=sine:5000:300", "5000")},
                      AliasCase{"3=sine:4999.5", std::nullopt},
                      AliasCase{"all=square:10000", reads("10000", "all=square:10000", "0")},
                      AliasCase{"4=triangle:12345", reads("12345", "4=triangle:12345", "2345")},
                      AliasCase{"5=saw:16000", reads("16000", "5=saw:16000", "4000")},
                      AliasCase{"6=sine:100", std::nullopt}, AliasCase{"7=dc:9000", std::nullopt},
                      AliasCase{"8=noise:9000", std::nullopt}, AliasCase{"1=dac:2", std::nullopt}),
    q7test::PrintedName{});

TEST(AdcAliasingFold, FoldsIntoTheFirstHalfOfTheClock) {
    EXPECT_DOUBLE_EQ(apps::alias_of(9000, 10000), 1000);
    // 19000 lies 1000 below twice the clock and 21000 lies 1000 above it, so both sides fold to
    // the same frequency.
    EXPECT_DOUBLE_EQ(apps::alias_of(19000, 10000), 1000);
    EXPECT_DOUBLE_EQ(apps::alias_of(21000, 10000), 1000);
    EXPECT_DOUBLE_EQ(apps::alias_of(5000, 10000), 5000);
    EXPECT_DOUBLE_EQ(apps::alias_of(1234, 10000), 1234);
}

}  // namespace
