// The application generator: program flow, department menu, form, record.
#pragma once

#include <string_view>

namespace app {

// Start-up order: console, cursor control, title, menu. Never returns.
[[noreturn]] void Run();

// One application, called by the menu with the department number (1 to 5).
void RunApplication(int department);

// The record writer's three steps, called by the form as it reads the fields.
void BeginRecord(int department, std::string_view handle, std::string_view abbreviation);
void WriteAnswerLine(int field, std::string_view answer);
void FinishRecord();

}  // namespace app
