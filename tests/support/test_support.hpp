// Shared helpers of the test suites: the sample corpus, tiny hand-written PDFs and
// running the independent command-line tools.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/page_geometry.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace test {

std::filesystem::path corpus_dir();           // shared/corpus
std::vector<std::filesystem::path> corpus_pdfs();     // shared/corpus/pdf/*.pdf, sorted
std::vector<std::filesystem::path> damaged_files();   // shared/corpus/damaged/*, sorted (no docs)
std::filesystem::path probe_path();

// True under CI (CI=true), where the set-up has installed every tool the tests call.
bool on_ci();

// The oblique, italic, condensed and light DejaVu faces (fonts-dejavu-extra), which some font
// tests read or match; fonts-dejavu-core has only the upright ones.
bool dejavu_extra_installed();
inline constexpr const char* kDejaVuExtra = "the DejaVu faces of fonts-dejavu-extra";

}  // namespace test

// For a check that needs a tool the test set-up installs: skipped where it is missing on a
// developer's machine, failed under CI, so that a green CI run means the check ran.
#define TEST_NEEDS(available, what)                                                     \
    do {                                                                                \
        if (!(available)) {                                                             \
            if (::test::on_ci()) {                                                      \
                FAIL() << (what) << " (missing under CI)";                              \
            }                                                                           \
            GTEST_SKIP() << (what);                                                     \
        }                                                                               \
    } while (0)

namespace test {

// A scratch folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    // One inside `parent` (made when missing), for files that must share its filesystem.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Removes every TempDir still in place: for a test main that ends without running static
// destructors, whose suites' shared folders would otherwise stay behind.
void remove_remaining_temp_dirs();

// Builds a classic PDF file from object bodies: objects[i] becomes object i+1, generation 0,
// with a correct cross-reference table; `trailer_extra` is added inside the trailer
// dictionary (for example "/Root 1 0 R").
std::string make_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra,
                     const std::string& version = "1.7");

// The body of a stream object holding `data`, with `extra` entries in its dictionary.
std::string stream_object(const std::string& data, const std::string& extra = "");

// A one-page document whose page says `text` in Helvetica.
std::string make_simple_pdf(const std::string& text = "Hello");
// `count` empty US Letter pages inheriting their media box from the page tree.
std::string make_blank_pages_pdf(int count);

// 8-bit samples of a smooth picture (Flate packs it well, as a drawing, not a scan);
// `gray_rgb` gives RGB pixels whose three samples are equal.
std::string gradient_samples(unsigned width, unsigned height, unsigned components, bool gray_rgb = false);
// One page drawing a Flate RGB picture of `width` x `height` pixels (object 5) at the
// given size in points.
std::string make_picture_pdf(unsigned width, unsigned height, double shown_width, double shown_height);

// Parses bytes that are known to be sound; fails the test otherwise.
core::pdf::PdfDocument parse(std::string_view bytes);

// A page of w × h points (both boxes) turned by `rotation`.
core::pdf::PageGeometry page_of_size(double w, double h, int rotation = 0);

// The bytes the heap has handed out and not had back, large blocks included, under glibc's
// allocator and under AddressSanitizer's alike.
std::size_t heap_in_use();
// A process's resident anonymous memory (RssAnon), in bytes: this one's by default.
std::size_t resident_anonymous(pid_t pid = 0);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The temporary files of a write to `target` left in its folder (none after any write).
std::vector<std::filesystem::path> temporaries_beside(const std::filesystem::path& target);

struct CommandResult {
    int exit_code = -1;
    std::string out;  // stdout and stderr together
};
// Runs a program with an argument vector (no shell).
CommandResult run(const std::vector<std::string>& argv);

// The folder of signed fixtures (tests/fixtures/signed/make_signed.py), made once per build
// in the build folder; fails the test when it is missing. Read it, never write into it.
const std::filesystem::path& signed_fixtures();

// A page rendered by an independent renderer (mutool draw or pdftoppm), 8-bit RGB rows from the top.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // The pixel at column x, row y as 0xRRGGBB.
    unsigned pixel(int x, int y) const;
};

// Renders page `page` (from 1) of the file at `dpi`; an empty raster when mutool fails.
Raster mutool_render(const std::filesystem::path& file, int page, int dpi, const std::string& password = "");
// The same scaled so that the page is `width` pixels wide.
Raster mutool_render_width(const std::filesystem::path& file, int page, int width);
// The other independent renderer (pdftoppm) at `dpi`, of the media box or the crop box.
Raster poppler_render(const std::filesystem::path& file, int page, int dpi, bool crop_box = false);

}  // namespace test
