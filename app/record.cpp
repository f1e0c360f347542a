#include "app/app.h"
#include "app/catalogue.h"
#include "console/console.h"

namespace app {
namespace {

console::TextFile record;
const Department* recordDepartment = &DepartmentCatalogue[0];

void Text(std::string_view s) {
    console::WriteText(record, s);
    console::CheckIoResult();
}

void Line(std::string_view s) {
    console::WriteLine(record, s);
    console::CheckIoResult();
}

}  // namespace

void BeginRecord(int department, std::string_view handle, std::string_view abbreviation) {
    recordDepartment = &DepartmentEntry(department);
    // Abbreviation as typed plus suffix; at most 126 + 9 bytes, well inside 255.
    std::array<char, 255> name{};
    std::size_t length = 0;
    for (char ch : abbreviation) name[length++] = ch;
    for (char ch : recordDepartment->fileSuffix) name[length++] = ch;
    console::CreateTextFile(record, std::string_view(name.data(), length));
    console::CheckIoResult();

    for (std::string_view line : RecordBanner) Line(line);
    Line("");
    Line("");
    Line(recordDepartment->recordTitle);
    Line("");
    Text("Handle: ");
    Line(handle);
    Text("Abbreviation: ");
    Line(abbreviation);
}

void WriteAnswerLine(int field, std::string_view answer) {
    Text(FieldLabel(field, *recordDepartment));
    Line(answer);
}

void FinishRecord() {
    Line("");
    Line(RecordFooterLine);
    Line(RecordSignatureLine);
    console::CloseTextFile(record);
    console::CheckIoResult();
}

}  // namespace app
