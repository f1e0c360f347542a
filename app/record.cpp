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

// RecordFileName: the abbreviation as typed, then the department's suffix. The
// record always lands in the current directory: a separator typed in the
// abbreviation becomes part of the name instead of a way into another folder.
std::string_view FormRecordFileName(console::ShortString& name, std::string_view abbreviation,
                                    std::string_view suffix) {
    // At most 126 + 9 bytes, well inside the 255 a name may hold.
    std::size_t length = 0;
    for (char ch : abbreviation) name.chars[length++] = (ch == '/' || ch == '\\') ? '_' : ch;
    for (char ch : suffix) name.chars[length++] = ch;
    name.length = static_cast<std::uint8_t>(length);
    return name.View();
}

}  // namespace

void BeginRecord(int department, std::string_view handle, std::string_view abbreviation) {
    recordDepartment = &DepartmentEntry(department);
    console::ShortString name;
    console::CreateTextFile(record, FormRecordFileName(name, abbreviation, recordDepartment->fileSuffix));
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
