// Start-up. The window, its graphics back ends and the application object come with the
// shell; until then the program checks the file it was given and says so.
#include "core/document.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::fprintf(stderr, "Pelagrin PDF 0.3.0: the window is not available in this build yet.\n");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) continue;
        auto opened = core::open_pdf_file(arg);
        if (opened)
            std::printf("%s: %zu pages\n", arg.c_str(), opened->document.qpdf().getAllPages().size());
        else
            std::printf("%s: %s\n", arg.c_str(), core::core_error_text(opened.error()).c_str());
        break;
    }
    return 0;
}
