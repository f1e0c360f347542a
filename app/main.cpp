#include "app/app.h"
#include "app/command_line.h"

int main(int argc, char** argv) {
    // --help and --version are answered before the program, and so the console, starts.
    if (int code = command_line::Handle(argc, argv); code != command_line::kStartProgram) return code;
    app::Run();
}
