# tests/data/facts.tsv -> generated/tests/facts.h, at configure time: the
# facts the C++ tests and benchmarks share with the shell and JavaScript ones.
set(FACTS_SOURCE ${CMAKE_CURRENT_LIST_DIR}/facts.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FACTS_SOURCE})
file(STRINGS ${FACTS_SOURCE} fact_lines)

set(answers "")
set(places "")
set(xterm16 "")
set(answer_count 0)
set(place_count 0)
set(xterm16_count 0)
foreach(line IN LISTS fact_lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE "\t" ";" values "${line}")
  list(POP_FRONT values kind)
  if(kind STREQUAL "answer")
    list(JOIN values "\t" text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(APPEND answers "    \"${text}\",\n")
    math(EXPR answer_count "${answer_count} + 1")
  elseif(kind STREQUAL "field")
    list(GET values 0 column)
    list(GET values 1 row)
    string(APPEND places "    {${column}, ${row}},\n")
    math(EXPR place_count "${place_count} + 1")
  elseif(kind STREQUAL "xterm16")
    list(GET values 0 rgb)
    list(GET values 1 name)
    string(APPEND xterm16 "    0x${rgb},  // ${name}\n")
    math(EXPR xterm16_count "${xterm16_count} + 1")
  else()
    message(FATAL_ERROR "${FACTS_SOURCE}: no such kind of fact: '${line}'")
  endif()
endforeach()

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/tests/facts.h @ONLY CONTENT [[
// Made from tests/data/facts.tsv by tests/data/facts.cmake: change that file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace facts {

// The worked example's answers, in the order the form reads them.
inline constexpr std::array<std::string_view, @answer_count@> kWorkedAnswers = {
@answers@};

// Where the form reads each field, in reading order (1-based).
struct Place {
    int column, row;
};
inline constexpr std::array<Place, @place_count@> kFieldPlaces = {{
@places@}};

// xterm's 16 colours as it comes, 0xRRGGBB by ANSI number.
inline constexpr std::array<std::uint32_t, @xterm16_count@> kXterm16 = {
@xterm16@};

}  // namespace facts
]])
