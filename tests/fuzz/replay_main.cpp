// Runs a fuzz target's entry point for compilers without libFuzzer. With file names it
// replays them (enough to replay a crash or a saved corpus); with -runs=N first it mutates
// the named seeds N times, writing each input to fuzz-current.bin before running it, so a
// crash under the sanitizers leaves its input behind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run(const std::string& bytes) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

// A few byte-level changes of the kinds that break parsers: flipped bits, boundary values
// in length fields, cut, doubled and spliced ranges.
std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const size_t steps = 1 + pick(6);
    for (size_t k = 0; k < steps; ++k) {
        switch (pick(7)) {
            case 0:
                if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
                break;
            case 1:
                if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
                break;
            case 2: {
                static const uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
                if (s.size() >= 4) {
                    const uint32_t v = values[pick(std::size(values))];
                    std::memcpy(s.data() + pick(s.size() - 3), &v, 4);
                }
                break;
            }
            case 3:
                if (!s.empty()) s.erase(pick(s.size()), 1 + pick(std::min<size_t>(s.size(), 64)));
                break;
            case 4:
                if (!s.empty()) {
                    const size_t at = pick(s.size());
                    s.insert(pick(s.size() + 1), s.substr(at, 1 + pick(256)));
                }
                break;
            case 5: s.insert(pick(s.size() + 1), std::string(1 + pick(8), static_cast<char>(rng()))); break;
            case 6: {
                const auto& other = seeds[pick(seeds.size())];
                if (!other.empty()) s.insert(pick(s.size() + 1), other.substr(pick(other.size()), 1 + pick(512)));
                break;
            }
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "-runs=", 6) == 0) {
        const long runs = std::strtol(argv[1] + 6, nullptr, 10);
        std::vector<std::string> seeds;
        for (int i = 2; i < argc; ++i) seeds.push_back(read_all(argv[i]));
        if (seeds.empty()) seeds.emplace_back();
        std::mt19937_64 rng(std::random_device{}());
        for (long n = 0; n < runs; ++n) {
            const auto input = mutate(seeds[rng() % seeds.size()], seeds, rng);
            std::ofstream("fuzz-current.bin", std::ios::binary | std::ios::trunc) << input;
            run(input);
        }
        std::printf("ran %ld mutated inputs\n", runs);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        run(read_all(argv[i]));
        std::printf("ran %s\n", argv[i]);
    }
    return 0;
}
