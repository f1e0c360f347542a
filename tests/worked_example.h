// The worked example: one prospective member's twenty answers, typed into the
// form by the unit tests and the benchmarks alike, so a record they compare is
// always the same record.
#pragma once

#include <array>
#include <string_view>

namespace fixture {

inline constexpr std::array<std::string_view, 20> kWorkedAnswers = {
    "Nomad", "XY", "Alex Sample", "555-0100", "555-0101", "Riverton", "Canada", "17", "4", "Yes",
    "The Attic", "555-0199", "", "None", "None", "2 years", "About 50 lines", "3 hours", "Full pics", "No"};

}  // namespace fixture
