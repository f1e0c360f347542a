// What a terminal took from the program, kept to be replayed into other
// terminals: a head line with the terminal's size, then records of bytes
// and of resizes in the order they came.
//   S columns rows\n   D length\n<bytes>   R columns rows\n
// A file without the head is taken as bytes alone, for an 80 x 25 terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

inline std::string StreamHead(int columns, int rows) {
    return "S " + std::to_string(columns) + " " + std::to_string(rows) + "\n";
}
inline void StreamData(std::string& stream, std::string_view bytes) {
    if (bytes.empty()) return;
    stream += "D " + std::to_string(bytes.size()) + "\n";
    stream.append(bytes);
}
inline void StreamResize(std::string& stream, int columns, int rows) {
    stream += "R " + std::to_string(columns) + " " + std::to_string(rows) + "\n";
}

// A step of a replay: a frame's bytes, or a resize (columns > 0).
struct Step {
    int columns = 0, rows = 0;
    std::string bytes;
};

// The frames in a run of bytes: each ends with the end of its synchronized
// output, or where there is none, with the device-attributes request that
// closes a frame; what a frame's end leaves over is the next one's start.
inline void SplitFrames(std::string_view bytes, std::vector<Step>& steps) {
    constexpr std::string_view kSyncEnd = "\x1b[?2026l", kRequest = "\x1b[c";
    const bool synced = bytes.find(kSyncEnd) != std::string_view::npos;
    const std::string_view end = synced ? kSyncEnd : kRequest;
    while (!bytes.empty()) {
        std::size_t at = bytes.find(end);
        std::size_t cut = at == std::string_view::npos ? bytes.size() : at + end.size();
        if (synced && bytes.substr(cut, kRequest.size()) == kRequest) cut += kRequest.size();
        steps.push_back(Step{0, 0, std::string(bytes.substr(0, cut))});
        bytes.remove_prefix(cut);
    }
}

// The steps of a stream and the terminal's size at its start; false for a
// damaged stream.
inline bool ReadStream(const std::string& text, int& columns, int& rows, std::vector<Step>& steps) {
    columns = 80, rows = 25;
    if (text.compare(0, 2, "S ") != 0) {
        SplitFrames(text, steps);
        return true;
    }
    std::size_t at = text.find('\n');
    if (at == std::string::npos || std::sscanf(text.c_str(), "S %d %d", &columns, &rows) != 2) return false;
    ++at;
    std::string run;  // the bytes since the last resize
    while (at < text.size()) {
        const std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return false;
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        int a = 0, b = 0;
        if (std::sscanf(line.c_str(), "D %d", &a) == 1 && a >= 0 && at + static_cast<std::size_t>(a) <= text.size()) {
            run.append(text, at, static_cast<std::size_t>(a));
            at += static_cast<std::size_t>(a);
        } else if (std::sscanf(line.c_str(), "R %d %d", &a, &b) == 2) {
            SplitFrames(run, steps);
            run.clear();
            steps.push_back(Step{a, b, {}});
        } else {
            return false;
        }
    }
    SplitFrames(run, steps);
    return true;
}

}  // namespace e2e
