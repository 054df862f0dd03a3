// The fuzzer's starting corpus: inputs in the shapes the game and the hosts really produce, from
// which the fuzzer mutates. Built in code, in the same format the driver reads, so it follows any
// change of that format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CorpusInput {
    std::string name;  // also its file name
    std::vector<std::uint8_t> bytes;
};

std::vector<CorpusInput> StartingCorpus();
