/*
 * Gives the test suites scratch folders, PDF bytes built from text, memory readings and a way to
 * run outside programs. The PDF builders end in make_pdf, which lays out the objects and computes
 * their offsets, so a fixture never carries offsets written by hand. The renderers go through run,
 * have the tool write a picture into a TempDir and read it back into a Raster before that folder
 * goes. TempDirs register their paths in one locked set, which remove_remaining_temp_dirs empties
 * when static destructors will not run. Most helpers report trouble through an empty result or
 * exit code, while parse and the TempDir constructor throw.
 */
#include "support/test_support.hpp"

#include "core/pdf/ciphers.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Every suite reads and writes with GnuTLS started as the program starts it: on first use.
PELAGRIN_CIPHERS_ON_FIRST_USE

namespace test {

std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks leaves out the blocks that glibc maps one by one for large requests; hblkhd counts
    // those, so a big buffer shows up only in the sum.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::size_t resident_anonymous(pid_t pid) {
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    // The kernel gives this figure in kB: "RssAnon: 2048 kB" becomes 2097152 bytes. stoull skips
    // the blanks before the number and stops at the unit. A process that has gone, or a status
    // without the line, gives 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssAnon:")) return std::stoull(line.substr(8)) * 1024;
    return 0;
}

core::pdf::PageGeometry page_of_size(double w, double h, int rotation) {
    core::pdf::PageGeometry g;
    // Only the far corners are set; the near ones keep the defaults of PageGeometry.
    g.media_box.x1 = g.crop_box.x1 = w;
    g.media_box.y1 = g.crop_box.y1 = h;
    g.rotation = rotation;
    return g;
}

fs::path corpus_dir() { return fs::path(PELAGRIN_CORPUS_DIR); }

// Looks at the folder itself, not below it, and throws when the folder cannot be opened. The
// extension is compared as written, so "A.PDF" does not count as a PDF.
static std::vector<fs::path> sorted_files(const fs::path& dir, bool pdf_only) {
    std::vector<fs::path> out;
    for (auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension().string();
        if (pdf_only && ext != ".pdf") continue;
        if (!pdf_only && (ext == ".md" || ext == ".txt" || ext == ".json")) continue;
        out.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives each run the same sequence of files.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> corpus_pdfs() { return sorted_files(corpus_dir() / "pdf", true); }
std::vector<fs::path> damaged_files() { return sorted_files(corpus_dir() / "damaged", false); }
fs::path probe_path() { return fs::path(PELAGRIN_PROBE); }

bool on_ci() {
    const char* ci = std::getenv("CI");
    // Unset, empty, "false" and "0" mean a developer's machine; any other value counts as CI.
    return ci && *ci && std::string_view(ci) != "false" && std::string_view(ci) != "0";
}

bool dejavu_extra_installed() {
    const fs::path folder = "/usr/share/fonts/truetype/dejavu";
    for (const char* file : {"DejaVuSans-Oblique.ttf", "DejaVuSans-ExtraLight.ttf", "DejaVuSansCondensed.ttf",
                             "DejaVuSansCondensed-Bold.ttf", "DejaVuSansCondensed-BoldOblique.ttf",
                             "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"}) {
        // With an error code, a missing folder reads as "not installed" instead of throwing.
        std::error_code ec;
        if (!fs::is_regular_file(folder / file, ec)) return false;
    }
    return true;
}

namespace {

// The folders of the TempDirs alive now.
std::mutex live_dirs_lock;
// Hold live_dirs_lock for as long as the returned set is in use.
std::set<fs::path>& live_dirs() {
    static auto* dirs = new std::set<fs::path>;  // outlives every static TempDir
    return *dirs;
}

void remove_dir(const fs::path& path) {
    std::error_code ec;
    // A test may have taken away its folder's write permission, which would stop the entries from
    // being deleted. Only the top folder gets its permissions back. Errors are dropped because
    // this runs in a destructor.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

}  // namespace

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
    std::error_code made;
    // A failure here is not looked at: every attempt below then fails too, and the constructor
    // throws.
    fs::create_directories(parent, made);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = parent / ("pelagrin-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another attempt and is never shared.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            const std::lock_guard hold(live_dirs_lock);
            live_dirs().insert(path_);
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

TempDir::~TempDir() {
    {
        // The path leaves the set before the folder is deleted, and the lock covers just that
        // step, so a slow removal does not hold up other threads. If remove_remaining_temp_dirs
        // came first, both the erase and the removal find nothing to do.
        const std::lock_guard hold(live_dirs_lock);
        live_dirs().erase(path_);
    }
    remove_dir(path_);
}

void remove_remaining_temp_dirs() {
    const std::lock_guard hold(live_dirs_lock);
    for (const auto& path : live_dirs()) remove_dir(path);
    live_dirs().clear();
}

std::string make_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra,
                     const std::string& version) {
    // The second line holds four bytes above 127, which marks the file as binary to tools that
    // would otherwise treat it as text.
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before "N 0 obj" is written, as the table must point at the object's
        // number. With version "1.7" the two header lines take 9 and 6 bytes, so object 1 starts
        // at 15 and its entry begins "0000000015".
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // The count is one more than the objects because entry 0, the head of the free list, is
    // included; /Size follows the same rule.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // A classic entry is exactly 20 bytes, as readers seek by index; the blank before the
        // newline makes up the length.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream_object(const std::string& data, const std::string& extra) {
    // /Length counts the data alone, not the newline before endstream.
    return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

std::string make_simple_pdf(const std::string& text) {
    // The text goes into a PDF literal string as it is, so backslashes and unbalanced parentheses
    // must come already escaped.
    std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    return make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        },
        "/Root 1 0 R");
}

std::string make_blank_pages_pdf(int count) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    // Objects 1 and 2 are the catalog and the page tree, so pages start at 3: a count of 2 gives
    // "3 0 R 4 0 R ".
    for (int i = 0; i < count; ++i) kids += std::to_string(i + 3) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                      " /MediaBox [0 0 612 792] >>");
    for (int i = 0; i < count; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R >>");
    return make_pdf(objects, "/Root 1 0 R");
}

std::string gradient_samples(unsigned width, unsigned height, unsigned components, bool gray_rgb) {
    std::string out;
    out.reserve(std::size_t(width) * height * components);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < components; ++c) {
                // Each channel gets its own slope: at x 10, y 20 the RGB samples are 70, 60 and
                // 50, while gray_rgb makes all three 30.
                const unsigned v = gray_rgb || components == 1 ? (x + y) % 256 : (x * (c + 1) + y * (3 - c)) % 256;
                out += static_cast<char>(v);
            }
    return out;
}

std::string make_picture_pdf(unsigned width, unsigned height, double shown_width, double shown_height) {
    auto packed = core::pdf::flate_compress(gradient_samples(width, height, 3));
    // An image fills the unit square, so the matrix scales it to the shown size and puts its lower
    // left corner at (10, 10).
    const std::string content =
        "q " + std::to_string(shown_width) + " 0 0 " + std::to_string(shown_height) + " 10 10 cm /Im0 Do Q";
    return make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> "
            "/Contents 4 0 R >>",
            stream_object(content),
            stream_object(*packed, "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                       std::to_string(height) +
                                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"),
        },
        "/Root 1 0 R");
}

core::pdf::PdfDocument parse(std::string_view bytes) {
    auto opened = core::pdf::open_pdf(bytes, std::nullopt);
    if (!opened) {
        ADD_FAILURE() << "fixture does not open: " << core::pdf::core_error_text(opened.error());
        // ADD_FAILURE records the failure but does not stop the test; the throw does, since there
        // is no document to return.
        throw std::runtime_error("fixture does not open");
    }
    return std::move(opened->document);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> temporaries_beside(const fs::path& target) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A bare file name has an empty parent path, which cannot be listed; its folder is the current
    // one.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (core::pdf::is_temporary_for(target, entry.path())) found.push_back(entry.path());
    return found;
}

CommandResult run(const std::vector<std::string>& argv) {
    CommandResult result;
    int fds[2];
    // Made before the fork: a child of a threaded process must not allocate (another thread
    // may have held the allocator's lock at the fork).
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The closing null is always there, so a size below 2 means an empty argv. The result then
    // keeps its exit code of -1.
    if (args.size() < 2 || pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 is the shell's code for a command not found.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and the read loop would never see the
    // end of the output.
    close(fds[1]);
    std::array<char, 65536> buf;
    ssize_t n;
    while ((n = read(fds[0], buf.data(), buf.size())) > 0) result.out.append(buf.data(), static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the output is drained: a child that fills the pipe blocks until someone
    // reads, so waiting first could hang both.
    waitpid(pid, &status, 0);
    // A program ended by a signal gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

unsigned Raster::pixel(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    // The value for a point outside the picture has its top byte set, so it cannot equal a real
    // 0xRRGGBB colour. An empty raster gives it for every point.
    if (x < 0 || y < 0 || x >= width || y >= height || at + 2 >= rgb.size()) return 0xFFFFFFFF;
    return (unsigned(rgb[at]) << 16) | (unsigned(rgb[at + 1]) << 8) | rgb[at + 2];
}

namespace {

// A P6 file with 255 levels as written by mutool and pdftoppm; empty when it is anything else.
Raster read_ppm(const fs::path& path) {
    // P6, width, height, 255, one white-space byte, then the samples.
    std::string bytes = read_file(path);
    std::istringstream header(bytes);
    std::string magic;
    int maxval = 0;
    Raster raster;
    header >> magic >> raster.width >> raster.height >> maxval;
    if (magic != "P6" || maxval != 255 || !header) return {};
    // tellg stands just after "255", and exactly one byte is skipped, since a sample may itself
    // look like white space. For "P6\n2 1\n255\n" it is 10, so the samples start at 11.
    size_t start = static_cast<size_t>(header.tellg()) + 1;
    raster.rgb.assign(bytes.begin() + static_cast<long>(std::min(start, bytes.size())), bytes.end());
    // Turns away a picture cut short as well as one with bytes left over.
    if (raster.rgb.size() != static_cast<size_t>(raster.width) * raster.height * 3) return {};
    return raster;
}

// mutool draw with the scaling options given, read back from its PNM output.
Raster mutool_draw(const fs::path& file, int page, const std::vector<std::string>& scaling, const std::string& password) {
    // The folder lives until read_ppm has copied the samples into the raster.
    TempDir dir;
    fs::path out = dir / "page.ppm";
    std::vector<std::string> argv = {"mutool", "draw", "-q", "-c", "rgb", "-F", "pnm"};
    argv.insert(argv.end(), scaling.begin(), scaling.end());
    argv.insert(argv.end(), {"-o", out.string()});
    if (!password.empty()) argv.insert(argv.end(), {"-p", password});
    argv.insert(argv.end(), {file.string(), std::to_string(page)});
    if (run(argv).exit_code != 0) return {};
    return read_ppm(out);
}

}  // namespace

Raster mutool_render(const fs::path& file, int page, int dpi, const std::string& password) {
    return mutool_draw(file, page, {"-r", std::to_string(dpi)}, password);
}

// No "-r" here: given a resolution as well, mutool ignores the width.
Raster mutool_render_width(const fs::path& file, int page, int width) {
    return mutool_draw(file, page, {"-w", std::to_string(width)}, "");
}

Raster poppler_render(const fs::path& file, int page, int dpi, bool crop_box) {
    TempDir dir;
    const fs::path stem = dir / "page";
    std::vector<std::string> argv = {"pdftoppm"};
    if (crop_box) argv.push_back("-cropbox");
    // The first and last page are the same, and -singlefile keeps the page number out of the name,
    // so the output is known to be the stem plus ".ppm".
    argv.insert(argv.end(), {"-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
                             "-singlefile", file.string(), stem.string()});
    if (run(argv).exit_code != 0) return {};
    return read_ppm(stem.string() + ".ppm");
}

const std::filesystem::path& signed_fixtures() {
    static const fs::path folder(PELAGRIN_SIGNED_FIXTURES_DIR);
    // Checked on each call, not just the first. The failure does not stop the test, and the path
    // is returned all the same.
    if (!fs::exists(folder / "made"))
        ADD_FAILURE() << "the signed fixtures are missing: build the target signed_fixtures (" << folder << ")";
    return folder;
}

}  // namespace test
