// Checks a record file for the shell tests; prints each problem, exits 1 if any.
//   record_check whole FILE TITLE LABEL15 LABEL17 LABEL19 LABEL21 ANSWER1 ... ANSWER20
//   record_check cut FILE LIMIT
// A label given as "" is the program's own choice: any "Name: " form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "record.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::printf("cannot read %s\n", argv[2]);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> problems;
    if (std::strcmp(argv[1], "whole") == 0 && argc == 3 + 1 + 4 + 20) {
        std::array<std::string, 4> labels;
        std::array<std::string, 20> answers;
        for (int i = 0; i < 4; ++i) labels[static_cast<std::size_t>(i)] = argv[4 + i];
        for (int i = 0; i < 20; ++i) answers[static_cast<std::size_t>(i)] = argv[8 + i];
        problems = e2e::CheckRecord(bytes, argv[3], answers, labels);
    } else if (std::strcmp(argv[1], "cut") == 0 && argc == 4) {
        problems = e2e::CheckBannerCut(bytes, std::strtoul(argv[3], nullptr, 10));
    } else {
        std::printf("bad arguments\n");
        return 2;
    }
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}
