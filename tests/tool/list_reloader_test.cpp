// The rules that decide whether reloaded lists may replace the serving ones.
#include <gtest/gtest.h>

#include "velmora_cli/list_reloader.h"

namespace {

struct ReloadCase {
    long new_entries;
    long serving_entries; // -1: no list serves
    double min_fraction;
    const char *refusal;  // nullptr: accepted
};

class ReloadAcceptance : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(ReloadAcceptance, RefusesWhatWouldTurnTheFilterOff)
{
    const ReloadCase &c = GetParam();
    std::string reason;
    bool accepted = velmora_cli::reload_acceptable(c.new_entries, c.serving_entries, c.min_fraction, reason);
    EXPECT_EQ(accepted, c.refusal == nullptr) << reason;
    if (c.refusal != nullptr) {
        EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReloadAcceptance,
    ::testing::Values(ReloadCase{0, 100, 0.5, "load no entry"}, ReloadCase{0, -1, 0.5, "load no entry"},
                      ReloadCase{1, -1, 0.5, nullptr},             // anything beats serving nothing
                      ReloadCase{49, 100, 0.5, "49 of the 100"},   // below the fraction
                      ReloadCase{50, 100, 0.5, nullptr},           // exactly the fraction
                      ReloadCase{1000, 100, 0.5, nullptr},         // growing is always fine
                      ReloadCase{1, 100, 0.0, nullptr},            // fraction 0: only empty lists refused
                      ReloadCase{99, 100, 1.0, "below the 100%"}));

} // namespace
