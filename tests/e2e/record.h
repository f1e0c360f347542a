// What an application record on disk must hold, checked line by line; used by
// the tmux tests (through record_check) and the pseudo-terminal tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

// Width and leading blanks of the 22 banner lines: the art is the program's,
// its outline is fixed.
struct BannerLine {
    int width, leading;
};
inline constexpr std::array<BannerLine, 22> kBanner = {{
    {21, 13}, {22, 6},  {48, 9},  {60, 10}, {65, 12}, {66, 11}, {58, 11}, {69, 10}, {70, 10}, {70, 10}, {69, 10},
    {69, 10}, {69, 9},  {69, 9},  {69, 7},  {69, 6},  {69, 7},  {70, 8},  {71, 24}, {71, 24}, {69, 29}, {47, 35},
}};

// Record labels of fields 3-16 (lines 29-42).
inline constexpr std::array<const char*, 14> kCommonLabels = {
    "Name: ",      "Voice Phone Number: ", "Data Phone Number: ", "City: ",     "Country: ",
    "Age: ",       "Years BBSing: ",       "Run a BBS: ",         "BBS Name: ", "BBS Number: ",
    "Nup: ",       "Past Affils: ",        "Present Affils: ",    "How Long: ",
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string Show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

inline bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// The file's lines without their CR LF; a problem when a line end is not CR LF.
inline std::vector<std::string> SplitCrLf(const std::string& bytes, std::vector<std::string>& problems,
                                          bool lastMayBeCut = false) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool cut = end == std::string::npos;
        if (cut && lastMayBeCut && !line.empty() && line.back() == '\r') line.pop_back();
        for (unsigned char c : line)
            if (c < 0x20) problems.push_back("line " + std::to_string(lines.size() + 1) + " holds a control byte: " + Show(line));
        if (cut && !lastMayBeCut) problems.push_back("the file does not end with CR LF");
        lines.push_back(line);
        if (cut) break;
        start = end + 2;
    }
    return lines;
}

// A banner line, whole or (cut) its beginning.
inline void CheckBannerLine(int number, const std::string& line, bool cut, std::vector<std::string>& problems) {
    const BannerLine& want = kBanner[static_cast<std::size_t>(number - 1)];
    std::string where = "banner line " + std::to_string(number) + " '" + Show(line) + "': ";
    if (!Printable(line)) problems.push_back(where + "not printable ASCII");
    int width = static_cast<int>(line.size());
    if (cut ? width > want.width : width != want.width)
        problems.push_back(where + "width " + std::to_string(width) + ", not " + std::to_string(want.width));
    std::size_t first = line.find_first_not_of(' ');
    int leading = first == std::string::npos ? width : static_cast<int>(first);
    if (cut ? (first != std::string::npos && leading != want.leading) || leading > want.leading
            : leading != want.leading)
        problems.push_back(where + std::to_string(leading) + " leading blanks, not " + std::to_string(want.leading));
    if (!cut) {
        std::size_t trailing = line.size() - (line.find_last_not_of(' ') + 1);
        if (trailing != (number == 22 ? 2u : 0u))
            problems.push_back(where + std::to_string(trailing) + " trailing blanks");
    }
    if (number == 3 && !cut && (line.size() < 9 || line.substr(line.size() - 9) != "Morvane?!"))
        problems.push_back(where + "does not end in Morvane?! at columns 40-48");
}

// A whole record: title is the department's title text after its 28 blanks;
// answers are the 20 fields' bytes as typed (code page 437); label15 to 21 are
// the department's labels, "" to accept any "Name: " form (a label chosen by
// the program).
// With fieldsGiven under 20 (2 at least): the record of a run that ended there,
// which holds the lines up to that field's answer, each whole, and no more.
inline std::vector<std::string> CheckRecord(const std::string& bytes, const std::string& title,
                                            const std::array<std::string, 20>& answers,
                                            const std::array<std::string, 4>& departmentLabels,
                                            int fieldsGiven = 20) {
    std::vector<std::string> problems;
    std::vector<std::string> lines = SplitCrLf(bytes, problems);
    const std::size_t lineCount = fieldsGiven == 20 ? 49 : static_cast<std::size_t>(26 + fieldsGiven);
    if (lines.size() != lineCount) {
        problems.push_back("the record has " + std::to_string(lines.size()) + " lines, not " + std::to_string(lineCount));
        return problems;
    }
    auto expect = [&](int number, const std::string& want) {
        const std::string& got = lines[static_cast<std::size_t>(number - 1)];
        if (got != want) problems.push_back("line " + std::to_string(number) + " is '" + Show(got) + "', not '" + Show(want) + "'");
    };
    for (int n = 1; n <= 22; ++n) CheckBannerLine(n, lines[static_cast<std::size_t>(n - 1)], false, problems);
    expect(23, "");
    expect(24, "");
    expect(25, std::string(28, ' ') + title);
    expect(26, "");
    expect(27, "Handle: " + answers[0]);
    expect(28, "Abbreviation: " + answers[1]);
    for (int field = 3; field <= 16 && field <= fieldsGiven; ++field)
        expect(26 + field, kCommonLabels[static_cast<std::size_t>(field - 3)] + answers[static_cast<std::size_t>(field - 1)]);
    for (int field = 17; field <= fieldsGiven; ++field) {
        const std::string& label = departmentLabels[static_cast<std::size_t>(field - 17)];
        const std::string& answer = answers[static_cast<std::size_t>(field - 1)];
        int number = 26 + field;
        if (!label.empty()) {
            expect(number, label + answer);
            continue;
        }
        // A short name of what was asked, a colon and one blank, then the answer.
        const std::string& got = lines[static_cast<std::size_t>(number - 1)];
        std::size_t colon = got.find(": ");
        bool ok = colon != std::string::npos && colon > 0 && colon <= 20 && got.substr(colon + 2) == answer &&
                  Printable(got.substr(0, colon)) && got[0] != ' ' && got.substr(0, colon).find(':') == std::string::npos;
        if (!ok) problems.push_back("line " + std::to_string(number) + " '" + Show(got) + "' is not a label, ': ' and '" + Show(answer) + "'");
    }
    if (fieldsGiven < 20) return problems;
    expect(47, "");
    const std::string& footer = lines[47];
    if (footer.size() != 53 || !Printable(footer))
        problems.push_back("line 48 '" + Show(footer) + "' is not 53 printable characters");
    expect(49, std::string("Coded By Morvane \xF7)"));
    return problems;
}

// A record cut at limit bytes while its banner was written: the file holds
// exactly limit bytes, and all of them are the banner's beginning.
inline std::vector<std::string> CheckBannerCut(const std::string& bytes, std::size_t limit) {
    std::vector<std::string> problems;
    if (bytes.size() != limit)
        problems.push_back("the file holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(limit));
    std::vector<std::string> lines = SplitCrLf(bytes, problems, true);
    bool endsWhole = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
    if (lines.size() > 22) problems.push_back("the cut file reaches past the banner");
    for (std::size_t i = 0; i < lines.size() && i < 22; ++i)
        CheckBannerLine(static_cast<int>(i + 1), lines[i], i + 1 == lines.size() && !endsWhole, problems);
    return problems;
}

}  // namespace e2e
