// Everything that differs between the five departments, and the record's
// fixed texts. Byte strings in code page 437, exact to the blank.
#pragma once

#include <array>
#include <string_view>

namespace app {

// A text written over the form screen, and where.
struct Overlay {
    int column;
    int row;
    std::string_view text;
};

struct Department {
    std::string_view fileSuffix;
    std::string_view recordTitle;
    // The role caption first, then the questions, in the order the form writes
    // them; none for Ansi: the form screen has its wording.
    std::array<Overlay, 4> overlays;
    std::array<std::string_view, 4> labels;  // the record labels of fields 17 to 20
};

inline constexpr int kDepartments = 5;
extern const std::array<Department, kDepartments> DepartmentCatalogue;
// Department numbers are 1-based, as the menu hands them over.
const Department& DepartmentEntry(int number);
inline bool HasOverlays(const Department& d) { return !d.overlays.front().text.empty(); }

inline constexpr int kMenuEntries = 6;
extern const std::array<std::string_view, kMenuEntries> MenuLabels;

// The record's banner (22 lines), its labels for fields 3 to 16 and its footer.
extern const std::array<std::string_view, 22> RecordBanner;
std::string_view FieldLabel(int field, const Department& d);  // fields 3 to 20
extern const std::string_view RecordFooterLine;     // line 48
extern const std::string_view RecordSignatureLine;  // line 49

}  // namespace app
