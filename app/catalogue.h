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
    // The entries of `overlays`, in the order the form writes them.
    enum : std::size_t { roleCaption, question18, question20, question14 };
    // The entries of `labels`: the record labels of fields 17 to 20, named by the
    // row their answer is read on.
    enum : std::size_t { label15, label17, label19, label21 };

    std::string_view fileSuffix;
    std::string_view recordTitle;
    std::array<Overlay, 4> overlays;  // none for Ansi: the form screen has its wording
    std::array<std::string_view, 4> labels;
};

inline constexpr int kDepartments = 5;
extern const std::array<Department, kDepartments> DepartmentCatalogue;
// Department numbers are 1-based, as the menu hands them over.
const Department& DepartmentEntry(int number);
inline bool HasOverlays(const Department& d) { return !d.overlays[Department::roleCaption].text.empty(); }

inline constexpr int kMenuEntries = 6;
extern const std::array<std::string_view, kMenuEntries> MenuLabels;

// The record's banner (22 lines), its labels for fields 3 to 16 and its footer.
extern const std::array<std::string_view, 22> RecordBanner;
std::string_view FieldLabel(int field, const Department& d);  // fields 3 to 20
extern const std::string_view RecordFooterLine;     // line 48
extern const std::string_view RecordSignatureLine;  // line 49

}  // namespace app
