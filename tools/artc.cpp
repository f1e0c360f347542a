// artc: the screen art converter. Turns .screen sources into the program's header
// and into the scene's formats (.bin, .ans), and imports those back.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/art_format.h"

namespace {

constexpr const char* kUsage =
    "usage: artc header OUT.h NAME SRC.screen [NAME SRC.screen ...]\n"
    "       artc check SRC.screen ...\n"
    "       artc bin SRC.screen OUT.bin\n"
    "       artc import-bin IN.bin OUT.screen\n"
    "       artc ans SRC.screen OUT.ans\n"
    "       artc import-ans IN.ans OUT.screen\n";

// Prints its own message on failure, so callers just return. Binary mode keeps every byte as
// stored, which the size test in ImportBin depends on.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot open\n";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes beside the target and renames, so a failed run never leaves half a file
// that the build would take for up to date.
bool WriteFile(const std::string& path, const std::string& data) {
    // The temporary name shares the target's directory, which keeps the rename within one file
    // system.
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the stream before the rename. The explicit flush brings a late
        // write error, such as a full disk, into this test; the destructor could not report it.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
            std::cerr << path << ": cannot write\n";
            return false;
        }
    }
    std::error_code error;
    // The error_code overload reports failure through its argument instead of throwing, so the
    // message and exit code stay under this function's control.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << path << ": cannot write: " << error.message() << "\n";
        return false;
    }
    return true;
}

// Reads and parses one source, printing the reason when either step fails. The caller's image is
// assigned only on success.
bool LoadScreen(const std::string& path, art::CellImage& image) {
    std::string text;
    if (!ReadFile(path, text)) return false;
    const art::Parsed parsed = art::ParseScreen(text);
    if (!parsed.ok()) {
        std::cerr << art::FormatError(path, parsed) << "\n";
        return false;
    }
    image = parsed.image;
    return true;
}

// The iterator pair copies all 4000 bytes, including any 00h, where a C string would stop. The
// result is the .bin format as it stands: video memory order, no header.
std::string AsString(const art::CellImage& image) { return std::string(image.begin(), image.end()); }

int Header(const std::vector<std::string>& args) {
    // One output path plus name and source pairs makes an odd count of at least 3: 3 or 5
    // arguments pass, 4 are refused.
    if (args.size() < 3 || args.size() % 2 == 0) {
        std::cerr << kUsage;
        return 2;
    }
    std::vector<std::pair<std::string, art::CellImage>> images;
    bool good = true;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        art::CellImage image{};
        good = LoadScreen(args[i + 1], image) && good;  // report every bad source at once
        // A refused source still adds its blank image, which does no harm because the test after
        // the loop returns before anything is written.
        images.emplace_back(args[i], image);
    }
    if (!good) return 1;
    std::filesystem::create_directories(std::filesystem::path(args[0]).parent_path());
    return WriteFile(args[0], art::WriteHeader(images)) ? 0 : 1;
}

int ImportBin(const std::string& in, const std::string& out) {
    std::string data;
    if (!ReadFile(in, data)) return 1;
    // The copy below has no bounds check of its own, so the size must match exactly: 80 x 25 cells
    // of 2 bytes, 4000 in all.
    if (data.size() != art::kImageBytes) {
        std::cerr << in << ": " << data.size() << " bytes, not " << art::kImageBytes << "\n";
        return 1;
    }
    art::CellImage image{};
    std::copy(data.begin(), data.end(), image.begin());
    // Only the file name goes into the heading, so the output does not depend on the directory the
    // input was read from.
    const std::string name = std::filesystem::path(in).filename().string();
    return WriteFile(out, art::WriteScreen(image, "imported from " + name)) ? 0 : 1;
}

int ImportAns(const std::string& in, const std::string& out) {
    std::string data;
    if (!ReadFile(in, data)) return 1;
    const art::Parsed parsed = art::DecodeAnsi(data);
    if (!parsed.ok()) {
        std::cerr << art::FormatError(in, parsed) << "\n";
        return 1;
    }
    const std::string name = std::filesystem::path(in).filename().string();
    return WriteFile(out, art::WriteScreen(parsed.image, "imported from " + name)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    art::CellImage image{};
    if (command == "header") return Header(args);
    // With no sources, check falls through to the count test below and gets the usage text.
    if (command == "check" && !args.empty()) {
        bool good = true;
        for (const std::string& path : args) good = LoadScreen(path, image) && good;
        return good ? 0 : 1;
    }
    // The remaining commands all take one input and one output, so this test must come before
    // args[0] and args[1] are used.
    if (args.size() != 2) {
        std::cerr << kUsage;
        return 2;
    }
    // The && stops at a refused source, leaving an existing output file untouched.
    if (command == "bin") return LoadScreen(args[0], image) && WriteFile(args[1], AsString(image)) ? 0 : 1;
    if (command == "ans")
        return LoadScreen(args[0], image) && WriteFile(args[1], art::EncodeAnsi(image)) ? 0 : 1;
    if (command == "import-bin") return ImportBin(args[0], args[1]);
    if (command == "import-ans") return ImportAns(args[0], args[1]);
    std::cerr << kUsage;
    return 2;
}
