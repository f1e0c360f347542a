/*
 * Decides from the arguments alone whether the program starts, and answers on the standard streams
 * when it does not. main passes its arguments to Handle and goes on to app::Run only for
 * kStartProgram; any other result becomes the exit status. That marker is negative, so it cannot
 * be mistaken for the 0 or 2 returned here.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "app/version.h"

namespace command_line {
namespace {

// The exit status table in kHelp states this number too, so the two change together.
constexpr int kUsageError = 2;

// Serves both as the error line and as the heading of the help.
constexpr const char* kUsage = "usage: lumo-app [--help | --version]\n";

// Kept true with the README and the manual page (tests compare the exit codes).
constexpr const char* kHelp =
    "The Lumo application generator. A prospective member of the group picks one\n"
    "of its five departments from a menu and fills in a one-page form; the answers\n"
    "go to a plain-text record in the current directory, named from the\n"
    "abbreviation typed and the department (for example XY-ansi.app, mode 0600).\n"
    "\n"
    "The screen and the keyboard are the controlling terminal (/dev/tty), 80 x 25\n"
    "or larger; standard output carries only a run-time error message.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Keys:\n"
    "  title      any key\n"
    "  menu       Up and Down move the highlight, Enter or Esc carries it out\n"
    "  form       type the answer and press Enter; Backspace or Ctrl-S erases a\n"
    "             character, Esc or Ctrl-A the line; Ctrl-D and Ctrl-F bring back\n"
    "             one or all of the characters the field last held\n"
    "  Ctrl-C     the break key, at any time: the program ends at its next key\n"
    "             read or screen write (a fade under way runs to its end)\n"
    "\n"
    "Environment:\n"
    "  TERM, COLORTERM     choose 24-bit, 256 or 16 colours, with what terminals\n"
    "                      and multiplexers set about themselves\n"
    "  LUMO_COLOURS        24bit, 256 or 16: that many colours, whatever else says\n"
    "  LANG, LC_ALL, LC_CTYPE  must name a UTF-8 locale\n"
    "  LUMO_UTF8=1         draw in UTF-8 all the same (a UTF-8 terminal)\n"
    "  TERMINFO, HOME      where terminfo entries are looked for (also ~/.terminfo)\n"
    "\n"
    "Exit status:\n"
    "  0     --help or --version\n"
    "  1     after the menu's Exit entry\n"
    "  2     an unknown option or argument (or run-time error 002, below)\n"
    "  78    the locale is not UTF-8 (one line on standard error says what to set)\n"
    "  129   the terminal hung up (ended as by SIGHUP)\n"
    "  254   no terminal to draw on, or TERM=dumb\n"
    "  255   the break key\n"
    "  2-6, 101 and others: a record could not be created or written; standard\n"
    "        output says \"Runtime error NNN at XXXX:XXXX.\"\n";

// Writes the text as it stands: a percent sign has no special meaning, and no line end is added,
// so the texts bring their own.
void Print(std::FILE* to, const char* text) { std::fputs(text, to); }

}  // namespace

// Options are matched whole and only as the sole argument; "--help --version" gets the usage line
// and 2.
int Handle(int argc, const char* const* argv) {
    // Also covers an argc of 0, where there is no program name.
    if (argc <= 1) return kStartProgram;
    // The count is tested first, so argv[1] is known to exist when strcmp reads it.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        Print(stdout, kUsage);
        Print(stdout, "\n");
        Print(stdout, kHelp);
        return 0;
    }
    // The version goes in as an argument, not as part of the format, and must be a C string.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lumo-app %s\n", app::kVersion);
        return 0;
    }
    // Reached by an unknown option, an empty argument or more than one argument. Standard output
    // stays empty here.
    Print(stderr, kUsage);
    return kUsageError;
}

}  // namespace command_line
