// The application generator: program flow, department menu, form, record.
#pragma once

#include <string_view>

namespace app {

enum class MenuAction { Up = 0, Down = 1, Select = 2, Cancel = 3, None = 4 };

// Start-up order: console, cursor control, title, menu. Never returns.
[[noreturn]] void Run();
void TitleSequence();
[[noreturn]] void RunMenu();
MenuAction ReadMenuKey();

void RunApplication(int department);

void BeginRecord(int department, std::string_view handle, std::string_view abbreviation);
void WriteAnswerLine(int field, std::string_view answer);
void FinishRecord();

}  // namespace app
