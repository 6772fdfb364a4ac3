/*
 * Tests printing at two levels. Functions for status words, printer order, page placement, paper
 * size, render scale and page choice are called directly, while the PrintQueues tests run the
 * probe program against a private cupsd. Most of those print a PDF built here, compare the probe's
 * progress lines word for word, then read the newest job's kept file or attributes back from the
 * server. One server serves the whole suite, so job ids run on from test to test and a changed
 * queue has to be put back. The test that stops the server must stay last.
 */
#include "ui/print/print.hpp"

#include "platform/print/print.hpp"
#include "support/private_cupsd.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace {

using ui::print::PrintFit;
using ui::print::PrintOrientation;

// ---- Without a server -------------------------------------------------------------------------

TEST(PrinterStatus, WordsFollowStateAndReasonsInOrder) {
    // The states are those of CUPS: 3 idle, 4 processing, 5 stopped. A recognised reason beats the
    // state, and among reasons rank decides, not position: "toner-low-report,media-empty-error"
    // gives "Out of paper" although toner is named first. A reason counts with or without a
    // severity ending such as "-report", but has to match as a whole, so "media-empty-errorish"
    // leaves the plain word for state 3.
    struct Case {
        int state;
        const char* reasons;
        const char* word;
    } cases[] = {
        {3, "none", "Ready"},
        {4, "none", "Printing"},
        {5, "none", "Paused"},                               // stopped
        {5, "media-jam-error", "Paper jam"},                 // a jam comes before the pause
        {4, "toner-low-report,media-empty-error", "Out of paper"},
        {3, "offline-report", "Offline"},
        {3, "toner-low-warning", "Toner low"},
        {3, "door-open", "Door open"},
        {0, "", "Unknown"},
        {3, "media-empty-errorish", "Ready"},                // not a reason of ours
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::print::status_word(c.state, c.reasons), c.word) << c.state << " " << c.reasons;
}

TEST(PrinterStatus, DefaultComesFirstOthersKeepTheirOrder) {
    // Only c is the default. Moving it to the front and leaving the rest alone gives "cabd";
    // swapping it with a would give "cbad", which this test rejects.
    std::vector<platform::print::PrinterInfo> list{{"a", "", false}, {"b", "", false}, {"c", "", true}, {"d", "", false}};
    platform::print::sort_printers(list);
    std::string order;
    for (const auto& p : list) order += p.name;
    EXPECT_EQ(order, "cabd");
}

TEST(PrintPlacement, FitModesAndDirections) {
    // Upright A4 in points. With 11.3 taken off each side, 572.7 x 819.3 is left to print on, or
    // 819.3 x 572.7 once the sheet is turned.
    const double a = 595.3, b = 841.9;
    const ui::print::Margins m{11.3, 11.3, 11.3, 11.3};
    // sheet_w shows which way the sheet lies; x and y are the page's offset on that sheet, margin
    // included. In the first case the width is the limit: 800 grows to 819.3, so 400 grows to
    // 409.65. Of the printable 572.7 that leaves 163.05, half of it above the page, so y is 81.525
    // + 11.3 = 92.825.
    struct Case {
        double w, h;
        PrintFit fit;
        PrintOrientation orientation;
        double sheet_w, x, y, width, height;
    } cases[] = {
        // A landscape page under Automatic takes the sideways sheet and fills its printable width.
        {800, 400, PrintFit::FitToPaper, PrintOrientation::Automatic, b, 11.3, (a - 22.6 - 409.65) / 2 + 11.3, 819.3, 409.65},
        // Upright: the same page scaled down to the sheet's width.
        {800, 400, PrintFit::FitToPaper, PrintOrientation::Portrait, a, 11.3, (b - 22.6 - 286.35) / 2 + 11.3, 572.7, 286.35},
        // Actual size centres on the whole sheet, cut off at its edges.
        {1000, 1000, PrintFit::ActualSize, PrintOrientation::Portrait, a, (a - 1000) / 2, (b - 1000) / 2, 1000, 1000},
        // Shrink if too big: a small page stays at 100 %, centred inside the margins.
        {100, 200, PrintFit::ShrinkIfTooBig, PrintOrientation::Automatic, a, (a - 22.6 - 100) / 2 + 11.3,
         (b - 22.6 - 200) / 2 + 11.3, 100, 200},
        // A square page is upright; a zero-width page counts as one point wide.
        {0, 400, PrintFit::FitToPaper, PrintOrientation::Automatic, a, (a - 22.6 - 1 * (b - 22.6) / 400) / 2 + 11.3,
         11.3, (b - 22.6) / 400, b - 22.6},
    };
    for (const auto& c : cases) {
        auto p = ui::print::place_page(c.w, c.h, a, b, m, c.fit, c.orientation);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_NEAR(p.sheet_width, c.sheet_w, 1e-6);
        // Offsets may be negative: a page 1000 points wide at actual size on a sheet of 595.3
        // starts at -202.35, and as much hangs over on the other side.
        EXPECT_NEAR(p.x, c.x, 1e-6);
        EXPECT_NEAR(p.y, c.y, 1e-6);
        EXPECT_NEAR(p.width, c.width, 1e-6);
        EXPECT_NEAR(p.height, c.height, 1e-6);
    }
}

TEST(PrintPlacement, PaperFallsBackToA4AndBigPagesKeepToThePixelBudget) {
    EXPECT_EQ(ui::print::paper_points(std::nullopt), (std::pair{595.3, 841.9}));
    // One impossible side is enough to drop both: 10 mm is too narrow, so the result is plain A4
    // and not a mix of the default width with the reported 300 mm.
    platform::print::PrinterCaps tiny;
    tiny.paper_width_mm = 10;
    tiny.paper_height_mm = 300;
    EXPECT_EQ(ui::print::paper_points(tiny), (std::pair{595.3, 841.9}));
    platform::print::PrinterCaps letter;
    // The shorter side has to come out first whichever way the printer reports it: 215.9 mm / 25.4
    // * 72 is 612 points and 279.4 mm is 792.
    letter.paper_width_mm = 279.4f;  // given sideways
    letter.paper_height_mm = 215.9f;
    auto [a, b] = ui::print::paper_points(letter);
    EXPECT_NEAR(a, 612, 0.01);
    EXPECT_NEAR(b, 792, 0.01);
    // A4 at 600 dpi keeps its resolution; A3 is lowered by the square root of the excess.
    EXPECT_NEAR(ui::print::render_scale(595, 842, 595, 600), 600.0 / 72, 1e-9);
    // 842 x 1191 points at 600 dpi would be about 7016.7 x 9925 pixels, 69.64 million against a
    // budget of 64 million. Pixels grow with the square of the scale, so the scale is multiplied
    // by the root of 64 / 69.64, about 0.959, and falls from 8.33 to about 7.99 pixels per point.
    // A4 needs about 34.8 million and is left alone.
    EXPECT_NEAR(ui::print::render_scale(842, 1191, 842, 600), 600.0 / 72 * std::sqrt(64e6 / 69640417.0), 1e-3);
}

TEST(PrintSelection, ChoicesAndRanges) {
    using Pages = std::vector<std::size_t>;
    // A selection holds either page indexes or a message to show. This gives null when it holds a
    // message.
    auto pages = [](const ui::print::PageSelection& s) { return std::get_if<Pages>(&s); };
    // The counterpart for messages: a selection that holds pages comes back as "(pages)", so an
    // unexpected success shows up in the comparison as a plain mismatch.
    auto error = [](const ui::print::PageSelection& s) {
        auto* e = std::get_if<std::string>(&s);
        return e ? *e : std::string("(pages)");
    };
    // The arguments are the choice (0 all pages, 1 the page in view, 2 the typed text), the text,
    // the number of pages and the index of the page in view. Typed numbers count from 1 but the
    // results from 0, so "3, 1-2" gives 2, 0, 1, in the order typed.
    EXPECT_EQ(*pages(ui::print::page_selection(0, "", 3, 0)), (Pages{0, 1, 2}));
    // A document without pages gives an empty list here, while typing "all" for the same document
    // is answered with a message.
    EXPECT_TRUE(pages(ui::print::page_selection(0, "", 0, 0))->empty());
    EXPECT_EQ(*pages(ui::print::page_selection(1, "", 5, 6)), (Pages{4}));  // the view past the last page
    EXPECT_EQ(*pages(ui::print::page_selection(2, "3, 1-2", 5, 0)), (Pages{2, 0, 1}));
    EXPECT_EQ(*pages(ui::print::page_selection(2, "  ALL ", 2, 0)), (Pages{0, 1}));
    EXPECT_EQ(error(ui::print::page_selection(2, "  ", 5, 0)), "Type the pages to print, for example 1-3, 5.");
    EXPECT_EQ(error(ui::print::page_selection(2, "all", 0, 0)), "No pages match that range.");
    // Only two things are fixed about this answer: it is a message, and it names the page number
    // that was refused.
    std::string refused = error(ui::print::page_selection(2, "99", 5, 0));
    EXPECT_NE(refused, "(pages)");
    EXPECT_NE(refused.find("99"), std::string::npos) << refused;
}

// ---- Against a private cupsd ------------------------------------------------------------------

// Three pages: tall and narrow, wide, square; each one's picture tells it apart in the output.
std::string three_shapes_pdf() {
    // The references go by position: the pages are the third, fifth and seventh entries, each
    // followed by its contents. An object inserted in the middle shifts the numbers after it, and
    // the Kids, Parent and Contents references have to follow.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R >>",
        test::stream_object("0 0 1 rg 20 20 260 560 re f"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 400] /Contents 6 0 R >>",
        test::stream_object("1 0 0 rg 20 20 760 360 re f"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Contents 8 0 R >>",
        test::stream_object("0 1 0 rg 20 20 460 460 re f"),
    };
    return test::make_pdf(objects, "/Root 1 0 R");
}

struct SheetInfo {
    double width = 0, height = 0;  // points
};
struct ImageInfo {
    int width = 0, height = 0;
    std::string colour;
    int x_ppi = 0;
};

// Reads the size of each sheet in page order. Given a page range, pdfinfo prints a line per page,
// "Page 1 size: 595 x 842 pts"; without one it prints a single "Page size:" line, which the
// pattern would not match. Files beyond 100 pages would be cut short here.
std::vector<SheetInfo> sheets(const std::filesystem::path& file) {
    auto r = test::run({"pdfinfo", "-f", "1", "-l", "100", file.string()});
    std::vector<SheetInfo> out;
    std::regex line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return out;
}

// Reads the picture table of pdfimages. The sizes are those of the stored pixels, while x_ppi is
// the resolution at which the picture lands on the sheet.
std::vector<ImageInfo> images(const std::filesystem::path& file) {
    auto r = test::run({"pdfimages", "-list", file.string()});
    std::vector<ImageInfo> out;
    std::istringstream lines(r.out);
    std::string l;
    while (std::getline(lines, l)) {
        std::istringstream f(l);
        std::string page, num, type, w, h, colour, comp, bpc, enc, interp, object, id, xppi;
        // x-ppi is the 13th column, so the twelve before it have to be read even where they go
        // unused. The dashed rule under the headings is one single word, fails this read and is
        // skipped.
        if (!(f >> page >> num >> type >> w >> h >> colour >> comp >> bpc >> enc >> interp >> object >> id >> xppi)) continue;
        // Also drops the heading row, whose third word is "type", before std::stoi could throw on
        // the word "width". Soft masks are listed under another type and would otherwise upset the
        // count of one picture per sheet.
        if (type != "image") continue;
        out.push_back({std::stoi(w), std::stoi(h), colour, std::stoi(xppi)});
    }
    return out;
}

// Starts the server once for the suite, not once per test, so the tests see each other's jobs and
// queue states.
class PrintQueues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cupsd_ = new test::PrivateCupsd(); }
    static void TearDownTestSuite() {
        delete cupsd_;
        cupsd_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported with its log and not as a string of odd mismatches.
    void SetUp() override { ASSERT_TRUE(cupsd_->ok()) << cupsd_->log(); }

    // Runs the probe program with its own path put in front of the arguments. The vector is a
    // copy, so the caller's list stays as it was.
    test::CommandResult probe(std::vector<std::string> args) {
        args.insert(args.begin(), test::probe_path().string());
        return test::run(args);
    }
    static test::PrivateCupsd* cupsd_;
};
test::PrivateCupsd* PrintQueues::cupsd_ = nullptr;

TEST_F(PrintQueues, ListAgreesWithLpstat) {
    // Fields are separated by tabs, and the default queue comes first with "default" in the last
    // column where the other has "-".
    auto ours = probe({"printers"});
    ASSERT_EQ(ours.exit_code, 0) << ours.out;
    EXPECT_EQ(ours.out, "colour-duplex\tReady\tdefault\ngrey-simplex\tReady\t-\n");
    // lpstat is CUPS's own client and serves as an independent witness for the same two queues.
    auto lpstat = test::run({"lpstat", "-p", "-d"});
    EXPECT_NE(lpstat.out.find("system default destination: colour-duplex"), std::string::npos) << lpstat.out;
    EXPECT_NE(lpstat.out.find("printer grey-simplex is idle"), std::string::npos) << lpstat.out;
    // A stopped queue is "Paused".
    test::run({"cupsdisable", "grey-simplex"});
    EXPECT_EQ(probe({"printers"}).out, "colour-duplex\tReady\tdefault\ngrey-simplex\tPaused\t-\n");
    // Puts the queue back for the tests that follow. The check before it is an EXPECT, which does
    // not leave the test, so this runs even when that check fails.
    test::run({"cupsenable", "grey-simplex"});
}

TEST_F(PrintQueues, CapabilitiesFollowEachPpd) {
    // In the checks below, rfind(text, 0) == 0 means that the output begins with the text, so the
    // copy limit has to be the very first line.
    auto colour = probe({"printer-caps", "colour-duplex"});
    // The drivers' copy limits, not the server's own 9999 for every queue.
    EXPECT_EQ(colour.out.rfind("copies 50\n", 0), 0u) << colour.out;
    // 595 points, A4 in whole points, are 209.9 mm, hence not 210.0.
    EXPECT_NE(colour.out.find("paper 209.9 x 297.0 mm"), std::string::npos) << colour.out;  // A4
    EXPECT_NE(colour.out.find("two-sided yes\ncolour yes\n"), std::string::npos) << colour.out;
    EXPECT_NE(colour.out.find("margins 6.3 6.3 6.3 6.3 mm"), std::string::npos) << colour.out;
    auto grey = probe({"printer-caps", "grey-simplex"});
    EXPECT_EQ(grey.out.rfind("copies 5\n", 0), 0u) << grey.out;
    EXPECT_NE(grey.out.find("paper 215.9 x 279.4 mm"), std::string::npos) << grey.out;  // Letter
    EXPECT_NE(grey.out.find("two-sided no\ncolour no\n"), std::string::npos) << grey.out;
    auto gone = probe({"printer-caps", "gone"});
    EXPECT_EQ(gone.out, "error: The printer \"gone\" was not found. It may have been removed or renamed.\n");
}

TEST_F(PrintQueues, JobSheetsFollowTheDialogsChoices) {
    test::TempDir dir;
    auto file = dir / "three shapes.pdf";
    test::write_file(file, three_shapes_pdf());
    // A row pairs the probe's options with what the kept job has to show. sheets and tall_pictures
    // run in parallel, one entry per printed sheet, so they must have the same length.
    struct Case {
        std::vector<std::string> options;
        std::string printer;
        std::vector<std::pair<double, double>> sheets;  // expected sheet sizes, points
        std::vector<bool> tall_pictures;                 // picture taller than wide, per sheet
        std::string colour;
        int ppi;
        std::string queue_copies = "1";
    };
    // More copies than the driver allows: the job sends the pages that many times, collated,
    // and asks the queue for one.
    auto collated = [](int copies, std::vector<std::pair<double, double>> sheets, std::vector<bool> tall) {
        // Six copies of pages 1 and 2 are over this queue's limit of 5, so twelve sheets are
        // expected in the order 1, 2, 1, 2 and so on, and queue_copies keeps its default of "1".
        Case c{{"--copies", std::to_string(copies), "--pages", "1-2"}, "grey-simplex", {}, {}, "rgb", 300};
        for (int i = 0; i < copies; ++i) {
            c.sheets.insert(c.sheets.end(), sheets.begin(), sheets.end());
            c.tall_pictures.insert(c.tall_pictures.end(), tall.begin(), tall.end());
        }
        return c;
    };
    // Page order follows the typed range: "3,1" starts with the square page, which does not count
    // as tall, and "2-1" runs backwards, so the wide page comes first on a Letter sheet turned to
    // 792 x 612.
    Case cases[] = {
        // Automatic: the wide page goes on the sideways sheet.
        {{}, "colour-duplex", {{595, 842}, {842, 595}, {595, 842}}, {true, false, false}, "rgb", 300},
        {{"--direction", "upright"}, "colour-duplex", {{595, 842}, {595, 842}, {595, 842}}, {true, false, false}, "rgb", 300},
        {{"--direction", "sideways", "--pages", "3,1"}, "colour-duplex", {{842, 595}, {842, 595}}, {false, true}, "rgb", 300},
        {{"--pages", "2-1", "--colour", "grey", "--quality", "fine"}, "grey-simplex", {{792, 612}, {612, 792}},
         {false, true}, "gray", 600},
        collated(6, {{612, 792}, {792, 612}}, {true, false}),
        // Within the limit the queue makes the copies.
        {{"--copies", "5", "--pages", "1"}, "grey-simplex", {{612, 792}}, {true}, "rgb", 300, "5"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"print", file.string(), c.printer};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = probe(args);
        SCOPED_TRACE(r.out);
        ASSERT_EQ(r.exit_code, 0);
        // The probe announces the number of sheets, reports each one and closes with "done". Two
        // pages in six collated copies therefore read "started 12" and twelve times "page done".
        std::string expected = "started " + std::to_string(c.sheets.size()) + "\n";
        for (std::size_t i = 0; i < c.sheets.size(); ++i) expected += "page done\n";
        EXPECT_EQ(r.out, expected + "done\n");
        // The probe has ended by now and nothing else prints to this server, so the newest job is
        // the one just sent.
        int id = cupsd_->last_job_id();
        auto kept = cupsd_->job_file(id);
        auto s = sheets(kept);
        // Has to be fatal: the loop below uses the number of sheets found in the file to index the
        // expected ones. The same goes for the pictures further down.
        ASSERT_EQ(s.size(), c.sheets.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The table holds whole points, whereas A4 is 595.3 x 841.9, so an exact comparison
            // would fail.
            EXPECT_NEAR(s[i].width, c.sheets[i].first, 1.5) << i;
            EXPECT_NEAR(s[i].height, c.sheets[i].second, 1.5) << i;
        }
        auto pictures = images(kept);
        ASSERT_EQ(pictures.size(), c.sheets.size());
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].height > pictures[i].width, c.tall_pictures[i]) << i;
            EXPECT_EQ(pictures[i].colour, c.colour);
            // The allowance is an integer division: 6 at 300 ppi and 12 at 600.
            EXPECT_NEAR(pictures[i].x_ppi, c.ppi, c.ppi / 50) << i;
        }
        auto attributes = cupsd_->job_attributes(id);
        EXPECT_EQ(attributes["job-name"], "three shapes.pdf");
        EXPECT_EQ(attributes["copies"], c.queue_copies);
    }
}

TEST_F(PrintQueues, SidesAndCopiesReachTheQueue) {
    test::TempDir dir;
    auto file = dir / "a.pdf";
    test::write_file(file, three_shapes_pdf());
    // Three copies are within this queue's limit of 50, so they are left to the queue and show up
    // in its "copies" attribute.
    auto r = probe({"print", file.string(), "colour-duplex", "--two-sided", "short", "--copies", "3", "--pages", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto attributes = cupsd_->job_attributes(cupsd_->last_job_id());
    EXPECT_EQ(attributes["sides"], "two-sided-short-edge");
    EXPECT_EQ(attributes["copies"], "3");
    // No colour option was given: colour is what the job asks for by default.
    EXPECT_EQ(attributes["print-color-mode"], "color");
}

TEST_F(PrintQueues, CancelPrintsNothing) {
    test::TempDir dir;
    auto file = dir / "a.pdf";
    test::write_file(file, three_shapes_pdf());
    // Taken before printing, so the check further down can tell a new job from one left by an
    // earlier test.
    int before = cupsd_->last_job_id();
    auto r = probe({"print", file.string(), "colour-duplex", "--cancel-after", "1"});
    // Pages already rendered ahead are never sent once the flag is set.
    EXPECT_EQ(r.out, "started 3\npage done\ncancelled\n");
    int id = cupsd_->last_job_id();
    // Cancelling does not mean that no job was made: the queue has a new one, and its state has to
    // say how it ended. Without this check the state of an older job could be read by mistake.
    ASSERT_GT(id, before);
    // Canceled (7), never completed (9).
    auto attributes = cupsd_->job_attributes(id);
    EXPECT_EQ(attributes["job-state"], "canceled") << attributes["job-state"];
}

TEST_F(PrintQueues, RefusalsAreSentences) {
    test::TempDir dir;
    auto file = dir / "a.pdf";
    test::write_file(file, three_shapes_pdf());
    auto gone = probe({"print", file.string(), "gone"});
    EXPECT_EQ(gone.out, "failed: The printer \"gone\" was not found. It may have been removed or renamed.\n");
    // A name made of spaces counts as no choice at all and gets its own sentence, not the "was not
    // found" one.
    auto blank = probe({"print", file.string(), "   "});
    EXPECT_EQ(blank.out, "failed: No printer is selected.\n");
    auto missing = probe({"print", (dir / "missing.pdf").string(), "colour-duplex"});
    EXPECT_EQ(missing.exit_code, 1);
    // Only part of the sentence is fixed here, as the full text may carry the path or the system's
    // reason.
    EXPECT_NE(missing.out.find("could not be read"), std::string::npos) << missing.out;
}

// Last: it stops the server.
TEST_F(PrintQueues, ZStoppedServerIsSaid) {
    // gtest runs tests in the order of their definition unless told to shuffle, so a PrintQueues
    // test added below this one would find no server.
    cupsd_->stop();
    auto r = probe({"printers"});
    EXPECT_EQ(r.exit_code, 1);
    // What the user can act on, not the failed socket's words.
    EXPECT_EQ(r.out, "error: No printer can be reached: the printing service (CUPS) is not running.\n") << r.out;
    test::TempDir dir;
    auto file = dir / "a.pdf";
    test::write_file(file, three_shapes_pdf());
    auto job = probe({"print", file.string(), "colour-duplex"});
    // Only the beginning is compared; what follows the colon is the reason for the failed
    // connection.
    EXPECT_EQ(job.out.rfind("failed: Could not open the printer \"colour-duplex\": ", 0), 0u) << job.out;
}

}  // namespace
