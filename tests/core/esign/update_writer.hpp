// Incremental updates written by hand behind a file, as an attacker (or another program)
// would append them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace test_updates {

struct Object {
    int number;
    std::string body;  // what stands between "N 0 obj" and "endobj"
};

// An update with a cross-reference table, behind whatever the file ends with. `freed`
// objects are marked free in it; `trailer_extra` goes into its trailer.
inline std::string append_update(const std::string& file, const std::vector<Object>& objects, int root = 1,
                                 const std::vector<int>& freed = {}, const std::string& trailer_extra = "") {
    std::string out = file;
    if (out.back() != '\n') out += '\n';
    std::size_t size = 0;
    const std::regex size_key(R"(/Size (\d+))");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), size_key); it != std::sregex_iterator(); ++it)
        size = std::max<std::size_t>(size, std::stoul((*it)[1]));
    std::string table = "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& o : objects) {
        char line[40];
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", o.number, out.size());
        table += line;
        size = std::max<std::size_t>(size, o.number + 1);
        out += std::to_string(o.number) + " 0 obj\n" + o.body + "\nendobj\n";
    }
    for (int number : freed) {
        char line[40];
        std::snprintf(line, sizeof line, "%d 1\n0000000000 00001 f \n", number);
        table += line;
    }
    const std::size_t prev = std::stoull(file.substr(file.rfind("startxref") + 10));
    const std::size_t xref = out.size();
    out += table + "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R /Prev " +
           std::to_string(prev) + trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace test_updates
