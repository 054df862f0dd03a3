// Writes the starting corpus into a directory, one file per input, for libFuzzer to start from.
//   write_fuzz_corpus <directory>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/starting_corpus.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    for (const CorpusInput &input : StartingCorpus()) {
        std::ofstream file(directory / input.name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(input.bytes.data()), static_cast<std::streamsize>(input.bytes.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", (directory / input.name).string().c_str());
            return 1;
        }
    }
    return 0;
}
