// Page tree operations, checked through the pages' marker texts as pdftotext reads them
// from the saved file, and through the objects left behind.
#include "core/pages/pages.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>

#include <sys/resource.h>

using namespace core;
using namespace core::pdf;

namespace {

// A document whose pages say `label` and their number. Objects: 1 catalog (with
// `catalog_extra`), 2 the root node (MediaBox and the font inherited), 3 the font, then a
// content stream and a page per page (page k is object 5 + 2k). `objects_extra` follow.
std::string marked_pdf(const std::string& label, int count, const std::string& catalog_extra = "",
                       const std::vector<std::string>& page_extra = {},
                       const std::vector<std::string>& objects_extra = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < count; ++i) {
        const std::string content = "BT /F1 24 Tf 72 700 Td (" + label + std::to_string(i + 1) + ") Tj ET";
        objects.push_back(test::stream_object(content));
        const std::string extra = i < static_cast<int>(page_extra.size()) ? page_extra[i] : "";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(objects.size()) + " 0 R " + extra +
                          " >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                 " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>";
    objects.insert(objects.end(), objects_extra.begin(), objects_extra.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

ObjectId page_object(int k) { return ObjectId(5 + 2 * k, 0); }

// Four pages of which pages 1 and 3 (objects 5 and 9) carry the fields First (12) and Third
// (13); `objects` follow as 14, 15, ..., and the two pages' Annots name `on_first` and
// `on_third` after their widget.
std::string two_fields_pdf(const std::string& on_first, const std::string& on_third,
                           const std::vector<std::string>& objects) {
    std::vector<std::string> all = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (First) /Rect [0 0 9 9] /P 5 0 R >>",
                                    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Third) /Rect [0 0 9 9] /P 9 0 R >>"};
    all.insert(all.end(), objects.begin(), objects.end());
    return marked_pdf("A", 4, "/AcroForm << /Fields [12 0 R 13 0 R] >>",
                      {"/Annots [12 0 R " + on_first + "]", "", "/Annots [13 0 R " + on_third + "]"}, all);
}

// The marker texts of the pages, in page order, as an independent reader finds them.
std::vector<std::string> page_texts(PdfDocument& doc) {
    test::TempDir dir;
    const auto file = dir / "out.pdf";
    auto saved = save_pdf_file(doc, file, std::nullopt);
    EXPECT_TRUE(saved) << (saved ? "" : core_error_text(saved.error()));
    auto check = test::run({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto text = test::run({"pdftotext", file.string(), "-"});
    std::vector<std::string> pages;
    std::string page;
    for (char c : text.out) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else if (c != '\n' && c != ' ') {
            page += c;
        }
    }
    return pages;
}

using Texts = std::vector<std::string>;

std::string error_of(const CoreResult<void>& result) { return result ? "" : core_error_text(result.error()); }

}  // namespace

TEST(SetPageOrder, ReordersAndDeletesByMarkerText) {
    struct Case {
        std::vector<std::size_t> order;
        Texts expected;
    };
    for (const auto& c : std::vector<Case>{
             {{2, 0, 1}, {"A3", "A1", "A2"}},
             {{0, 2}, {"A1", "A3"}},
             {{1}, {"A2"}},
         }) {
        auto doc = test::parse(marked_pdf("A", 3));
        ASSERT_TRUE(pages::set_page_order(doc, c.order));
        EXPECT_EQ(page_texts(doc), c.expected);
        // The tree is flat and the pages carry what they inherited.
        for (auto id : pdf::page_ids(doc)) {
            auto page = doc.qpdf().getObject(id);
            EXPECT_EQ(page.getKey("/Parent").getObjGen(), ObjectId(2, 0));
            EXPECT_TRUE(page.getKey("/MediaBox").isArray());
            EXPECT_TRUE(page.getKey("/Resources").isDictionary());
        }
        auto root = doc.qpdf().getObject(2, 0);
        EXPECT_FALSE(root.hasKey("/MediaBox"));
        EXPECT_FALSE(root.hasKey("/Resources"));
        EXPECT_EQ(root.getKey("/Count").getIntValue(), static_cast<long long>(c.order.size()));
    }
}

TEST(SetPageOrder, RefusesBadListsWithTheFirstFaultAndPrecedence) {
    struct Case {
        std::vector<std::size_t> order;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {{0, 5, 0}, "page 6 does not exist"},
             {{0, 0}, "a page was listed twice"},
             {{}, "a document needs at least one page"},
         }) {
        auto doc = test::parse(marked_pdf("A", 3));
        EXPECT_EQ(error_of(pages::set_page_order(doc, c.order)), c.message);
    }
}

TEST(SetPageOrder, DroppedPagesTakeTheirWidgetsCommentsAndOutlineEntries) {
    // Page 2 (object 7) holds a widget that is a field (9) and a note (10) that page 1 lists
    // too; page 1 holds a square (11) whose Popup is the note. The outline has one item for
    // each page (13, 14); the first item's Next leads to the second.
    auto doc = test::parse(marked_pdf(
        "A", 2, "/AcroForm 8 0 R /Outlines 12 0 R",
        {"/Annots [10 0 R 11 0 R]", "/Annots [9 0 R 10 0 R]"},
        {
            "<< /Fields [9 0 R] /CO [9 0 R] >>",                                                      // 8
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [0 0 10 10] /P 7 0 R >>",       // 9
            "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (Both) >>",                   // 10
            "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /Popup 10 0 R >>",                    // 11
            "<< /Type /Outlines /First 13 0 R /Last 14 0 R /Count 2 >>",                              // 12
            "<< /Title (One) /Parent 12 0 R /Next 14 0 R /Dest [5 0 R /Fit] >>",                      // 13
            "<< /Title (Two) /Parent 12 0 R /Prev 13 0 R /A << /S /GoTo /D [7 0 R /Fit] >> >>",       // 14
        }));
    ASSERT_TRUE(pages::set_page_order(doc, {0}));
    auto& q = doc.qpdf();
    EXPECT_TRUE(q.getObject(7, 0).isNull());
    EXPECT_TRUE(q.getObject(9, 0).isNull());
    EXPECT_TRUE(q.getObject(10, 0).isNull());
    EXPECT_EQ(q.getObject(8, 0).getKey("/Fields").getArrayNItems(), 0);
    EXPECT_EQ(q.getObject(8, 0).getKey("/CO").getArrayNItems(), 0);
    // The kept page lists only its square, whose popup is gone.
    auto annots = q.getObject(5, 0).getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 1);
    EXPECT_EQ(annots.getArrayItem(0).getObjGen(), ObjectId(11, 0));
    EXPECT_TRUE(q.getObject(11, 0).getKey("/Popup").isNull());
    // The outline keeps only the item of the kept page.
    auto outlines = q.getObject(12, 0);
    EXPECT_EQ(outlines.getKey("/Last").getObjGen(), ObjectId(13, 0));
    EXPECT_EQ(outlines.getKey("/Count").getIntValue(), 1);
    EXPECT_FALSE(q.getObject(13, 0).hasKey("/Next"));
    EXPECT_EQ(page_texts(doc), Texts{"A1"});
}

TEST(SetPageOrder, OutlineCountsAboveADroppedItemClimbEachParentOnce) {
    // Heading 9 holds item 11, which leads to the dropped page 2 (object 7); 10 is no item of
    // the outline but may be one of 9's parents.
    const struct {
        const char* name;
        std::string heading;
        std::string other;
        long long outlines, under, other_count;  // the Counts of 8, 9 and 10 after
    } cases[] = {
        {"sound", "<< /Title (H) /Parent 8 0 R /First 11 0 R /Last 11 0 R /Count 2 >>", "<< /Count 5 >>", 2, 1, 5},
        {"parents in a loop", "<< /Title (H) /Parent 10 0 R /First 11 0 R /Last 11 0 R /Count 2 >>",
         "<< /Title (G) /Parent 9 0 R /Count 5 >>", 3, 1, 4},
        {"a parent written in place",
         "<< /Title (H) /Parent << /Count 7 /Parent 8 0 R >> /First 11 0 R /Last 11 0 R /Count 2 >>", "<< /Count 5 >>",
         2, 1, 5},
        {"a closed heading", "<< /Title (H) /Parent 8 0 R /First 11 0 R /Last 11 0 R /Count -1 >>", "<< /Count 5 >>", 3,
         0, 5},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(marked_pdf("A", 2, "/Outlines 8 0 R", {},
                                          {
                                              "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 3 >>",  // 8
                                              c.heading,                                                  // 9
                                              c.other,                                                    // 10
                                              "<< /Title (Two) /Parent 9 0 R /Dest [7 0 R /Fit] >>",      // 11
                                          }));
        ASSERT_TRUE(pages::set_page_order(doc, {0})) << c.name;
        auto& q = doc.qpdf();
        EXPECT_TRUE(q.getObject(11, 0).isNull()) << c.name;
        EXPECT_EQ(q.getObject(8, 0).getKey("/Count").getIntValue(), c.outlines) << c.name;
        EXPECT_EQ(q.getObject(9, 0).getKey("/Count").getIntValue(), c.under) << c.name;
        EXPECT_EQ(q.getObject(10, 0).getKey("/Count").getIntValue(), c.other_count) << c.name;
    }
}

TEST(SetPageOrder, OutlineItemsThroughNamedDestinationsGoWithTheirPage) {
    // Three pages (5, 7, 9). Items lead to page 2 by a name of the old Dests dictionary and by
    // a string of the Dests name tree; a third names page 3 and one names nothing known.
    auto doc = test::parse(marked_pdf(
        "A", 3, "/Outlines 10 0 R /Dests << /Second [7 0 R /Fit] >> /Names << /Dests 15 0 R >>", {},
        {
            "<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 4 >>",                          // 10
            "<< /Title (ByName) /Parent 10 0 R /Next 12 0 R /Dest /Second >>",                     // 11
            "<< /Title (ByString) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /A << /S /GoTo /D (two) >> >>",  // 12
            "<< /Title (Third) /Parent 10 0 R /Prev 12 0 R /Next 14 0 R /Dest (three) >>",         // 13
            "<< /Title (Unknown) /Parent 10 0 R /Prev 13 0 R /Dest (nowhere) >>",                  // 14
            "<< /Names [(three) << /D [9 0 R /Fit] >> (two) [7 0 R /XYZ 0 0 0]] >>",               // 15
        }));
    ASSERT_TRUE(pages::set_page_order(doc, {0, 2}));
    auto& q = doc.qpdf();
    auto outlines = q.getObject(10, 0);
    EXPECT_EQ(outlines.getKey("/First").getObjGen(), ObjectId(13, 0));
    EXPECT_EQ(outlines.getKey("/Last").getObjGen(), ObjectId(14, 0));
    EXPECT_EQ(outlines.getKey("/Count").getIntValue(), 2);
    EXPECT_FALSE(q.getObject(13, 0).hasKey("/Prev"));
    EXPECT_EQ(page_texts(doc), (Texts{"A1", "A3"}));
}

TEST(FlattenPageTree, MovesNodeValuesDownWithoutOverridingThePagesOwn) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 2 /Rotate 180 /MediaBox [0 0 500 500] >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /CropBox [0 0 100 100] >>",
            "<< /Type /Page /Parent 3 0 R /Rotate 90 >>",
            "<< /Type /Page /Parent 3 0 R >>",
        },
        "/Root 1 0 R"));
    auto root = pages::flatten_page_tree(doc);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, ObjectId(2, 0));
    auto& q = doc.qpdf();
    EXPECT_EQ(q.getObject(4, 0).getKey("/Rotate").getIntValue(), 90);
    EXPECT_EQ(q.getObject(5, 0).getKey("/Rotate").getIntValue(), 180);
    EXPECT_EQ(q.getObject(5, 0).getKey("/CropBox").getArrayItem(2).getIntValue(), 100);
    EXPECT_EQ(q.getObject(5, 0).getKey("/Parent").getObjGen(), ObjectId(2, 0));
    EXPECT_FALSE(q.getObject(2, 0).hasKey("/Rotate"));
    EXPECT_EQ(pdf::page_ids(doc), (std::vector{ObjectId(4, 0), ObjectId(5, 0)}));

    auto none = test::parse(test::make_pdf({"<< /Type /Catalog >>"}, "/Root 1 0 R"));
    auto missing = pages::flatten_page_tree(none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_text(missing.error()), "PDF error: missing page tree");
}

TEST(RotatePages, AddsToTheNormalisedRotation) {
    struct Case {
        std::string rotate;
        int angle;
        int expected;
    };
    for (const auto& c : std::vector<Case>{{"/Rotate 45", 90, 90}, {"/Rotate -90", -90, 180}, {"", 90, 90},
                                           {"/Rotate 270", 90, 0}}) {
        auto doc = test::parse(marked_pdf("A", 2, "", {c.rotate}));
        ASSERT_TRUE(pages::rotate_pages(doc, {0}, c.angle));
        EXPECT_EQ(doc.qpdf().getObject(page_object(0)).getKey("/Rotate").getIntValue(), c.expected) << c.rotate;
        EXPECT_FALSE(doc.qpdf().getObject(page_object(1)).hasKey("/Rotate"));
    }
    auto doc = test::parse(marked_pdf("A", 2));
    ASSERT_TRUE(pages::rotate_pages(doc, {1, 1}, 90));
    EXPECT_EQ(doc.qpdf().getObject(page_object(1)).getKey("/Rotate").getIntValue(), 180);
    EXPECT_EQ(error_of(pages::rotate_pages(doc, {2}, 90)), "page 3 does not exist");
}

TEST(ExtractPages, LeavesTheSourceAndDropsDocumentEntriesOnlyForAPart) {
    const std::string catalog = "/Outlines 8 0 R /PageLabels << /Nums [0 << /S /D >>] >> /OpenAction [5 0 R /Fit]";
    auto source = test::parse(marked_pdf("A", 2, catalog, {}, {"<< /Type /Outlines /Count 0 >>"}));
    const auto before = serialize_pdf(source);

    auto part = pages::extract_pages(source, {1});
    ASSERT_TRUE(part);
    EXPECT_EQ(page_texts(*part), Texts{"A2"});
    auto part_catalog = part->qpdf().getRoot();
    for (const char* key : {"/Outlines", "/PageLabels", "/OpenAction"}) EXPECT_FALSE(part_catalog.hasKey(key)) << key;
    // The dropped page's content went with it.
    EXPECT_TRUE(part->qpdf().getObject(4, 0).isNull());

    auto all = pages::extract_pages(source, {1, 0});
    ASSERT_TRUE(all);
    EXPECT_EQ(page_texts(*all), (Texts{"A2", "A1"}));
    for (const char* key : {"/Outlines", "/PageLabels", "/OpenAction"})
        EXPECT_TRUE(all->qpdf().getRoot().hasKey(key)) << key;

    EXPECT_EQ(*serialize_pdf(source), *before);
    auto twice = pages::extract_pages(source, {0, 0});
    ASSERT_FALSE(twice);
    EXPECT_EQ(core_error_text(twice.error()), "a page was listed twice");
}

TEST(SplitEvery, CutsIntoRunsWithAShortLastPart) {
    auto doc = test::parse(marked_pdf("A", 7));
    auto parts = pages::split_every(doc, 3, 7);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ(page_texts((*parts)[0]), (Texts{"A1", "A2", "A3"}));
    EXPECT_EQ(page_texts((*parts)[1]), (Texts{"A4", "A5", "A6"}));
    EXPECT_EQ(page_texts((*parts)[2]), Texts{"A7"});
    EXPECT_EQ(pages::part_file_name("Report", 3, 3), "Report_3.pdf");
    EXPECT_EQ(pages::part_file_name("Report", 1, 12), "Report_01.pdf");
    EXPECT_EQ(pages::part_file_name("r", 7, 100), "r_007.pdf");
}

// Parts are written into their files as their bytes are made: a write the file system cuts
// short (here the file size limit) fails as a file error naming the part, and removes what
// it began, in place or beside a file that was there.
TEST(SaveParts, AWriteCutShortLeavesNothingBehind) {
    test::TempDir dir;
    auto doc = test::parse(marked_pdf("A", 2));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf"};
        if (existing) test::write_file(targets[0], "old");
        auto parts = pages::split_every(doc, 1, 2);
        ASSERT_TRUE(parts);
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = before;
        limited.rlim_cur = 200;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        auto saved = pages::save_parts(*parts, targets, std::nullopt, [] { return false; });
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().part, 0u);
        EXPECT_EQ(saved.error().error.kind, core::pdf::CoreErrorKind::Io);
        EXPECT_EQ(std::filesystem::exists(targets[0]), existing);
        if (existing) {
            EXPECT_EQ(test::read_file(targets[0]), "old");
        }
        EXPECT_FALSE(std::filesystem::exists(targets[1]));
        EXPECT_TRUE(test::temporaries_beside(targets[0]).empty());
    }
}

TEST(SaveParts, NoTargetChangesUnlessEveryPartIsWrittenAndNotCancelled) {
    test::TempDir dir;
    auto doc = test::parse(marked_pdf("A", 3));
    const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf", dir / "p_3.pdf"};
    auto folder_names = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
        return names;
    };
    // The cancel is asked before each of the three parts and once more before the renames:
    // a cancel at any of those looks leaves the old first file and no temporary behind.
    for (int cancel_at = 1; cancel_at <= 4; ++cancel_at) {
        SCOPED_TRACE(cancel_at);
        test::write_file(targets[0], "old");
        auto parts = pages::split_every(doc, 1, 3);
        ASSERT_TRUE(parts);
        int asked = 0;
        auto saved = pages::save_parts(*parts, targets, std::nullopt, [&] { return ++asked >= cancel_at; });
        ASSERT_TRUE(saved);
        EXPECT_FALSE(*saved);
        EXPECT_EQ(test::read_file(targets[0]), "old");
        EXPECT_EQ(folder_names(), std::set<std::string>{"p_1.pdf"});
    }
    auto parts = pages::split_every(doc, 1, 3);
    ASSERT_TRUE(parts);
    auto saved = pages::save_parts(*parts, targets, std::nullopt, [] { return false; });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_EQ(folder_names(), (std::set<std::string>{"p_1.pdf", "p_2.pdf", "p_3.pdf"}));
    auto second = test::parse(test::read_file(targets[1]));
    EXPECT_EQ(page_texts(second), Texts{"A2"});

    // A part that cannot be written names itself and leaves nothing of the others behind.
    const std::vector<std::filesystem::path> blocked = {dir / "q_1.pdf", dir / "missing" / "q_2.pdf"};
    auto two = pages::split_every(doc, 2, 3);
    ASSERT_TRUE(two);
    auto failed = pages::save_parts(*two, blocked, std::nullopt, [] { return false; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().part, 1u);
    EXPECT_FALSE(std::filesystem::exists(blocked[0]));
    EXPECT_EQ(folder_names().size(), 3u);
}

// The names of a part's /Names /Dests, in order, each with the index of its page in the part
// (-1 when the page is not one of the part's).
std::vector<std::pair<std::string, int>> named_dests(PdfDocument& part) {
    std::vector<std::pair<std::string, int>> out;
    const auto ids = pdf::page_ids(part);
    std::vector<QPDFObjectHandle> pending{part.qpdf().getRoot().getKey("/Names").getKey("/Dests")};
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        auto kids = pdf::dict_array(node, "/Kids");
        for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) pending.push_back(*kid);
        auto pairs = pdf::dict_array(node, "/Names");
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            auto dest = pdf::follow_references(pairs[i + 1]);
            if (dest.isDictionary()) dest = dest.getKey("/D");
            auto page = dest.getArrayItem(0);
            auto at = std::find(ids.begin(), ids.end(), page.isIndirect() ? page.getObjGen() : ObjectId());
            out.emplace_back(pairs[i].getStringValue(), at == ids.end() ? -1 : static_cast<int>(at - ids.begin()));
        }
    }
    return out;
}

// Each part takes the named destinations of its own pages, in the tree's order, and the
// other name trees whole; a tree whose pages are not plain to see is copied whole.
TEST(SplitEvery, EachPartTakesTheNamedDestinationsOfItsPages) {
    // Pages are objects 5, 7, 9, 11; the tree (12) has two leaves (13, 14).
    const std::vector<std::string> extra = {
        "<< /Kids [13 0 R 14 0 R] >>",
        "<< /Limits [(a) (b)] /Names [(a) [5 0 R /Fit] (b) [9 0 R /Fit]] >>",
        "<< /Limits [(c) (d)] /Names [(c) << /D [7 0 R /Fit] >> (d) [11 0 R /XYZ 0 0 0]] >>",
        "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"};
    auto doc = test::parse(marked_pdf("A", 4, "/Names << /Dests 12 0 R /JavaScript << /Names [(js) 15 0 R] >> >>", {}, extra));
    auto parts = pages::split_every(doc, 2, 4);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    using Named = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(named_dests((*parts)[0]), (Named{{"a", 0}, {"c", 1}}));
    EXPECT_EQ(named_dests((*parts)[1]), (Named{{"b", 0}, {"d", 1}}));
    for (auto& part : *parts) {
        auto js = part.qpdf().getRoot().getKey("/Names").getKey("/JavaScript");
        ASSERT_EQ(js.getKey("/Names").getArrayNItems(), 2);
        EXPECT_EQ(js.getKey("/Names").getArrayItem(1).getKey("/S").getName(), "/JavaScript");
        EXPECT_EQ(page_texts(part).size(), 2u);
    }

    // A destination given by page number: the tree goes whole, other pages' entries empty.
    auto numbered = test::parse(marked_pdf("A", 2, "/Names << /Dests << /Names [(a) [5 0 R /Fit] (z) [1 /Fit]] >> >>"));
    auto whole = pages::split_every(numbered, 1, 2);
    ASSERT_TRUE(whole);
    EXPECT_EQ(named_dests((*whole)[1]), (Named{{"a", -1}, {"z", -1}}));
}

// A split made part by part writes each part before the next is made, so none waits in
// memory for the others; the parts are those split_every makes at once.
TEST(SaveParts, EachPartIsWrittenBeforeTheNextIsMade) {
    test::TempDir dir;
    auto doc = test::parse(marked_pdf("A", 5));
    auto copy = pages::clone_document(doc);
    ASSERT_TRUE(copy);
    auto source = pages::split_every_of_copy(std::move(*copy), 2, 5);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count, 3u);
    const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf", dir / "p_3.pdf"};
    std::vector<std::size_t> made;
    // A split's runs are written straight into their files, without a document per part;
    // the file being written is still empty when its part is made.
    ASSERT_TRUE(source->write);
    auto write = source->write;
    source->write = [&](std::size_t k, int fd, const std::optional<Protection>& protection) {
        for (std::size_t before = 0; before < k; ++before)
            EXPECT_GT(std::filesystem::file_size(targets[before]), 0u)
                << "part " << k + 1 << " made before part " << before + 1 << " was written";
        EXPECT_EQ(std::filesystem::file_size(targets[k]), 0u);
        made.push_back(k);
        return write(k, fd, protection);
    };
    auto saved = pages::save_parts(*source, targets, std::nullopt, [] { return false; });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2}));
    const Texts expected[] = {{"A1", "A2"}, {"A3", "A4"}, {"A5"}};
    for (std::size_t k = 0; k < 3; ++k) {
        auto part = test::parse(test::read_file(targets[k]));
        EXPECT_EQ(page_texts(part), expected[k]) << k;
    }
    // The parts made by `make` for those who want documents are the same.
    made.clear();
    auto again = pages::split_every(doc, 2, 5);
    ASSERT_TRUE(again);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(page_texts((*again)[k]), expected[k]) << k;

    // A part that cannot be made names itself and leaves nothing of the others behind.
    const std::vector<std::filesystem::path> more = {dir / "q_1.pdf", dir / "q_2.pdf"};
    pages::PartSource failing{2, [&](std::size_t k) -> CoreResult<PdfDocument> {
                                  if (k == 1) return std::unexpected(CoreError::invalid("no such part"));
                                  return test::parse(marked_pdf("B", 1));
                              }};
    auto failed = pages::save_parts(failing, more, std::nullopt, [] { return false; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().part, 1u);
    EXPECT_FALSE(std::filesystem::exists(more[0]));
}

// Parts that replace files go through temporary files: links planted at the names writers
// used, and at the parts' own names, are never written through.
TEST(SaveParts, PlantedLinksAreNeverFollowed) {
    test::TempDir dir;
    const auto victim = dir / "victim.txt";
    test::write_file(victim, "precious");
    auto doc = test::parse(marked_pdf("A", 2));
    const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf"};
    test::write_file(targets[0], "old");  // replaced through a temporary file
    std::filesystem::create_symlink(victim, targets[1]);  // a link at a new part's own name
    for (const char* planted : {"p_1.pdf.tmp~", "p_2.pdf.tmp~", ".p_1.pdf.tmp~"})
        std::filesystem::create_symlink(victim, dir / planted);
    auto parts = pages::split_every(doc, 1, 2);
    ASSERT_TRUE(parts);
    auto saved = pages::save_parts(*parts, targets, std::nullopt, [] { return false; });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_EQ(test::read_file(victim), "precious");
    for (const auto& target : targets) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target))) << target;
        EXPECT_TRUE(test::temporaries_beside(target).empty()) << target;
    }
    auto second = test::parse(test::read_file(targets[1]));
    EXPECT_EQ(page_texts(second), Texts{"A2"});
}

TEST(InsertPages, PutsTheOtherPagesAtThePositionWithNewNumbers) {
    struct Case {
        std::size_t position;
        Texts expected;
    };
    for (const auto& c : std::vector<Case>{{0, {"B1", "B2", "A1", "A2", "A3"}},
                                           {2, {"A1", "A2", "B1", "B2", "A3"}},
                                           {99, {"A1", "A2", "A3", "B1", "B2"}}}) {
        auto doc = test::parse(marked_pdf("A", 3));
        auto other = test::parse(marked_pdf("B", 2));
        const auto other_before = serialize_pdf(other);
        const int highest = static_cast<int>(doc.qpdf().getObjectCount());
        ASSERT_TRUE(pages::insert_pages(doc, other, c.position));
        EXPECT_EQ(page_texts(doc), c.expected);
        EXPECT_EQ(*serialize_pdf(other), *other_before);
        // Nothing of ours was replaced: the inserted pages live above our numbers.
        auto ids = pdf::page_ids(doc);
        EXPECT_GT(ids[c.position > 3 ? 3 : c.position].getObj(), highest);
    }
}

TEST(InsertPages, LinksBetweenInsertedPagesKeepTheirTarget) {
    auto doc = test::parse(marked_pdf("A", 1));
    // The other file's first page links to its second (object 7).
    auto other = test::parse(marked_pdf("B", 2, "", {"/Annots [8 0 R]"},
                                        {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [7 0 R /Fit] >>"}));
    ASSERT_TRUE(pages::insert_pages(doc, other, 1));
    auto ids = pdf::page_ids(doc);
    ASSERT_EQ(ids.size(), 3u);
    auto link = doc.qpdf().getObject(ids[1]).getKey("/Annots").getArrayItem(0);
    EXPECT_EQ(link.getKey("/Dest").getArrayItem(0).getObjGen(), ids[2]);
}

TEST(InsertPages, FieldsOfTheSameNameBothStayAndTheFormResourcesMerge) {
    auto ours = test::parse(marked_pdf(
        "A", 1, "/AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf) /DR << /Font << /Helv 3 0 R >> >> >>",
        {"/Annots [6 0 R]"}, {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total) /V (1) /Rect [0 0 9 9] >>"}));
    auto theirs = test::parse(marked_pdf(
        "B", 1,
        "/AcroForm << /Fields [6 0 R] /DA (/ZaDb 0 Tf) /DR << /Font << /Helv 3 0 R /ZaDb 3 0 R >> /XObject << >> >> >>",
        {"/Annots [6 0 R]"}, {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total) /V (2) /Rect [0 0 9 9] >>"}));
    ASSERT_TRUE(pages::insert_pages(ours, theirs, 1));
    auto form = ours.qpdf().getRoot().getKey("/AcroForm");
    auto fields = form.getKey("/Fields");
    ASSERT_EQ(fields.getArrayNItems(), 2);
    EXPECT_EQ(fields.getArrayItem(0).getKey("/T").getUTF8Value(), "Total");
    EXPECT_EQ(fields.getArrayItem(0).getKey("/V").getUTF8Value(), "1");
    EXPECT_EQ(fields.getArrayItem(1).getKey("/T").getUTF8Value(), "Total_2");
    EXPECT_EQ(fields.getArrayItem(1).getKey("/V").getUTF8Value(), "2");
    EXPECT_EQ(form.getKey("/DA").getUTF8Value(), "/Helv 0 Tf");
    auto fonts = form.getKey("/DR").getKey("/Font");
    EXPECT_EQ(fonts.getKey("/Helv").getObjGen(), ObjectId(3, 0));  // ours kept
    EXPECT_TRUE(fonts.hasKey("/ZaDb"));
    EXPECT_TRUE(form.getKey("/DR").hasKey("/XObject"));

    // Both fields are there for an independent reader too.
    test::TempDir dir;
    ASSERT_TRUE(save_pdf_file(ours, dir / "merged.pdf", std::nullopt));
    auto json = test::run({"qpdf", "--json", "--json-key=acroform", (dir / "merged.pdf").string()});
    EXPECT_NE(json.out.find("\"Total\""), std::string::npos);
    EXPECT_NE(json.out.find("\"Total_2\""), std::string::npos);
}

TEST(InsertPages, ADamagedIncomingTreeIsRefusedBeforeAnythingChanges) {
    struct Case {
        std::vector<std::string> objects;
        std::string fault;
    };
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    for (const auto& c : std::vector<Case>{
             {{catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"},
              "it loops back on itself"},
             {{catalog, "<< /Type /Pages /Count 1 >>"}, "a page tree node has no Kids"},
             {{catalog, "<< /Type /Pages /Kids [3 0 R] /Count 4 >>", "<< /Type /Page /Parent 2 0 R >>"},
              "a Count says 4 pages where there are 1"},
         }) {
        auto doc = test::parse(marked_pdf("A", 2));
        const auto before = serialize_pdf(doc);
        auto other = test::parse(test::make_pdf(c.objects, "/Root 1 0 R"));
        EXPECT_EQ(error_of(pages::insert_pages(doc, other, 1)), "the page tree is damaged: " + c.fault);
        EXPECT_EQ(*serialize_pdf(doc), *before);
    }
}

TEST(DuplicatePages, CopiesFollowTheirPagesWithCommentsButNotWidgets) {
    // Page 1 carries a note with a popup and a widget.
    auto doc = test::parse(marked_pdf(
        "A", 5, "", {"", "/Annots [14 0 R 15 0 R 16 0 R]"},
        {"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Popup 15 0 R /P 7 0 R >>",
         "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Parent 14 0 R >>",
         "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Box) /Rect [0 0 9 9] >>"}));
    ASSERT_TRUE(pages::duplicate_pages(doc, {1, 3}));
    EXPECT_EQ(page_texts(doc), (Texts{"A1", "A2", "A2", "A3", "A4", "A4", "A5"}));
    auto ids = pdf::page_ids(doc);
    auto copy = doc.qpdf().getObject(ids[2]);
    EXPECT_EQ(copy.getKey("/Contents").getObjGen(), doc.qpdf().getObject(ids[1]).getKey("/Contents").getObjGen());
    auto annots = copy.getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 1);  // the note alone: its popup and the widget stay behind
    auto note = annots.getArrayItem(0);
    EXPECT_NE(note.getObjGen(), ObjectId(14, 0));
    EXPECT_EQ(note.getKey("/P").getObjGen(), ids[2]);
    EXPECT_FALSE(note.hasKey("/Popup"));
    EXPECT_EQ(doc.qpdf().getObject(ids[1]).getKey("/Annots").getArrayNItems(), 3);
    EXPECT_FALSE(doc.qpdf().getObject(ids[5]).hasKey("/Annots"));
}

TEST(AddBlankPage, TakesTheGivenSizeAfterThePage) {
    auto doc = test::parse(marked_pdf("A", 2));
    ASSERT_TRUE(pages::add_blank_page(doc, 0, 612.5, 792));
    auto ids = pdf::page_ids(doc);
    ASSERT_EQ(ids.size(), 3u);
    auto box = doc.qpdf().getObject(ids[1]).getKey("/MediaBox");
    EXPECT_TRUE(box.getArrayItem(2).isReal());
    EXPECT_TRUE(box.getArrayItem(3).isInteger());
    EXPECT_EQ(page_texts(doc), (Texts{"A1", "", "A2"}));
    ASSERT_TRUE(pages::add_blank_page(doc, 99, 100, 200));
    EXPECT_EQ(pdf::page_ids(doc).size(), 4u);
}

TEST(RemoveCrop, TakesOnlyThePagesOwnCropBox) {
    auto doc = test::parse(marked_pdf("A", 2, "", {"/CropBox [0 0 10 10]"}));
    ASSERT_TRUE(pages::remove_crop(doc, {0, 1}));
    EXPECT_FALSE(doc.qpdf().getObject(page_object(0)).hasKey("/CropBox"));
    EXPECT_EQ(error_of(pages::remove_crop(doc, {4})), "page 5 does not exist");
}

TEST(Prune, KeepsWhatTheTrailerReachesOnly) {
    auto doc = test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "<< /Title (Info) /X 4 0 R >>",
         "<< /Reached true >>", "<< /Orphan true >>"},
        "/Root 1 0 R /Info 3 0 R"));
    EXPECT_EQ(pages::prune(doc), 1u);
    EXPECT_TRUE(doc.qpdf().getObject(5, 0).isNull());
    EXPECT_TRUE(doc.qpdf().getObject(4, 0).isDictionary());
}

TEST(SplitEvery, EachPartKeepsItsOwnFieldsAndLinksAndNothingOfTheOthers) {
    // Pages 1 and 3 (objects 5 and 9) carry a widget field each (12, 13); page 1 links to
    // page 2 (14) and to page 4 (15).
    auto doc = test::parse(two_fields_pdf("14 0 R 15 0 R", "",
                                          {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [7 0 R /Fit] >>",
                                           "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [11 0 R /Fit] >>"}));
    auto parts = pages::split_every(doc, 2, 4);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    auto& first = (*parts)[0];
    auto ids = pdf::page_ids(first);
    ASSERT_EQ(ids.size(), 2u);
    auto annots = first.qpdf().getObject(ids[0]).getKey("/Annots");
    EXPECT_EQ(annots.getArrayItem(1).getKey("/Dest").getArrayItem(0).getObjGen(), ids[1]);
    EXPECT_TRUE(annots.getArrayItem(2).getKey("/Dest").getArrayItem(0).isNull());  // page 4 is elsewhere
    auto fields = first.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_EQ(fields.getArrayNItems(), 1);
    EXPECT_EQ(fields.getArrayItem(0).getKey("/T").getUTF8Value(), "First");
    auto second_fields = (*parts)[1].qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_EQ(second_fields.getArrayNItems(), 1);
    EXPECT_EQ(second_fields.getArrayItem(0).getKey("/T").getUTF8Value(), "Third");
    EXPECT_EQ(page_texts((*parts)[1]), (Texts{"A3", "A4"}));
}

// The parts are written from one document: what leads to no page (the font) is copied once
// and written into every part; a destination object that two parts' links share leads to its
// page in the part that holds the page, even when an earlier part, without that page, met it
// first; and every part is a file of its own, with its own identifier.
TEST(SaveParts, PartsShareWhatLeadsToNoPageAndKeepTheirOwnLinksAndFields) {
    // Page 1 (object 5) and page 3 (9) link through the one destination 14 to page 4 (11);
    // pages 1 and 3 carry a field each (12, 13).
    auto doc = test::parse(two_fields_pdf("15 0 R", "16 0 R",
                                          {"[11 0 R /Fit]", "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest 14 0 R >>",
                                           "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest 14 0 R >>"}));
    test::TempDir dir;
    const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf"};
    auto copy = pages::clone_document(doc);
    ASSERT_TRUE(copy);
    auto source = pages::split_every_of_copy(std::move(*copy), 2, 4);
    ASSERT_TRUE(source);
    auto saved = pages::save_parts(*source, targets, std::nullopt, [] { return false; });
    ASSERT_TRUE(saved);
    std::set<std::string> identifiers;
    std::vector<PdfDocument> parts;
    for (const auto& target : targets) {
        auto check = test::run({"qpdf", "--check", target.string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        parts.push_back(test::parse(test::read_file(target)));
        identifiers.insert(parts.back().trailer().getKey("/ID").getArrayItem(0).getStringValue());
    }
    EXPECT_EQ(identifiers.size(), 2u);
    // The first part's link leads nowhere now, which readers warn of: its pages' own texts.
    auto first_contents = [&](std::size_t i) {
        auto page = parts[0].qpdf().getObject(pdf::page_ids(parts[0])[i]);
        return pdf::buffer_string(page.getKey("/Contents").getStreamData(qpdf_dl_generalized));
    };
    EXPECT_NE(first_contents(0).find("(A1)"), std::string::npos);
    EXPECT_NE(first_contents(1).find("(A2)"), std::string::npos);
    EXPECT_EQ(page_texts(parts[1]), (Texts{"A3", "A4"}));
    for (auto& part : parts) {
        auto ids = pdf::page_ids(part);
        ASSERT_EQ(ids.size(), 2u);
        auto font = part.qpdf().getObject(ids[0]).getKey("/Resources").getKey("/Font").getKey("/F1");
        EXPECT_TRUE(font.isDictionary());
        EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica");
    }
    auto first_ids = pdf::page_ids(parts[0]);
    auto first_annots = parts[0].qpdf().getObject(first_ids[0]).getKey("/Annots");
    EXPECT_TRUE(first_annots.getArrayItem(1).getKey("/Dest").getArrayItem(0).isNull());  // page 4 is elsewhere
    auto second_ids = pdf::page_ids(parts[1]);
    auto second_annots = parts[1].qpdf().getObject(second_ids[0]).getKey("/Annots");
    EXPECT_EQ(second_annots.getArrayItem(1).getKey("/Dest").getArrayItem(0).getObjGen(), second_ids[1]);
    EXPECT_EQ(second_annots.getArrayItem(0).getKey("/P").getObjGen(), second_ids[0]);
    auto fields_of = [](PdfDocument& part) {
        std::vector<std::string> names;
        for (auto& field : pdf::dict_array(part.qpdf().getRoot().getKey("/AcroForm"), "/Fields"))
            names.push_back(field.getKey("/T").getUTF8Value());
        return names;
    };
    EXPECT_EQ(fields_of(parts[0]), std::vector<std::string>{"First"});
    EXPECT_EQ(fields_of(parts[1]), std::vector<std::string>{"Third"});
}

// A split by ranges writes its parts from one document as a split into runs does: pages in
// the order listed, a page in more than one part, each part with its own fields and links;
// a part of every page keeps the document's outline and opening action.
TEST(SaveParts, RangePartsTakeTheirPagesInTheirOrderAndAWholePartKeepsTheOutline) {
    auto doc = test::parse(two_fields_pdf("14 0 R", "15 0 R",
                                          {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [11 0 R /Fit] >>",
                                           "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [5 0 R /Fit] >>",
                                           "<< /Type /Outlines /Count 0 >>"}));
    doc.qpdf().getRoot().replaceKey("/Outlines", doc.qpdf().getObject(16, 0));
    doc.qpdf().getRoot().replaceKey("/OpenAction", QPDFObjectHandle::newArray({doc.qpdf().getObject(5, 0),
                                                                              QPDFObjectHandle::newName("/Fit")}));
    test::TempDir dir;
    const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf", dir / "p_3.pdf"};
    auto source = pages::extract_parts_of_copy(std::move(doc), {{2, 0}, {0}, {3, 2, 1, 0}});
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->write);
    auto saved = pages::save_parts(*source, targets, std::nullopt, [] { return false; });
    ASSERT_TRUE(saved);
    std::vector<PdfDocument> parts;
    for (const auto& target : targets) {
        auto check = test::run({"qpdf", "--check", target.string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        parts.push_back(test::parse(test::read_file(target)));
    }
    // Links that lead nowhere make readers warn, so the pages' own contents are read.
    auto marks = [](PdfDocument& part) {
        Texts found;
        for (const auto& id : pdf::page_ids(part)) {
            auto text = pdf::buffer_string(part.qpdf().getObject(id).getKey("/Contents").getStreamData(qpdf_dl_generalized));
            const auto open = text.find('('), close = text.find(')', open);
            found.push_back(open == std::string::npos ? "" : text.substr(open + 1, close - open - 1));
        }
        return found;
    };
    EXPECT_EQ(marks(parts[0]), (Texts{"A3", "A1"}));
    EXPECT_EQ(marks(parts[1]), Texts{"A1"});
    EXPECT_EQ(marks(parts[2]), (Texts{"A4", "A3", "A2", "A1"}));
    auto fields_of = [](PdfDocument& part) {
        std::vector<std::string> names;
        for (auto& field : pdf::dict_array(part.qpdf().getRoot().getKey("/AcroForm"), "/Fields"))
            names.push_back(field.getKey("/T").getUTF8Value());
        return names;
    };
    EXPECT_EQ(fields_of(parts[0]), (std::vector<std::string>{"First", "Third"}));
    EXPECT_EQ(fields_of(parts[1]), std::vector<std::string>{"First"});
    // Page 3's link to page 1 leads to the part's own second page; page 1's to page 4, which
    // the part lacks, leads nowhere.
    auto first_ids = pdf::page_ids(parts[0]);
    auto link = [&](std::size_t page) {
        return parts[0].qpdf().getObject(first_ids[page]).getKey("/Annots").getArrayItem(1).getKey("/Dest").getArrayItem(0);
    };
    EXPECT_EQ(link(0).getObjGen(), first_ids[1]);
    EXPECT_TRUE(link(1).isNull());
    for (const char* key : {"/Outlines", "/OpenAction"}) {
        EXPECT_FALSE(parts[0].qpdf().getRoot().hasKey(key)) << key;
        EXPECT_TRUE(parts[2].qpdf().getRoot().hasKey(key)) << key;
    }

    auto twice = pages::extract_parts_of_copy(test::parse(marked_pdf("A", 2)), {{1}, {0, 0}});
    ASSERT_FALSE(twice);
    EXPECT_EQ(core_error_text(twice.error()), "a page was listed twice");
    auto beyond = pages::extract_parts_of_copy(test::parse(marked_pdf("A", 2)), {{2}});
    ASSERT_FALSE(beyond);
    EXPECT_EQ(core_error_text(beyond.error()), "page 3 does not exist");
}

// A stream stored without a filter is compressed as a part copies it, and goes with the
// part; what refers to it (here a font's descriptor, shared by every page) goes with the part
// too, so no later part finds it gone.
TEST(SaveParts, ACompressedStreamAndWhatRefersToItComeInEveryPart) {
    auto doc = test::parse(marked_pdf("A", 3));
    const std::string font_file(4000, 'x');
    auto font = doc.qpdf().getObject(3, 0);
    auto descriptor = doc.qpdf().makeIndirectObject(QPDFObjectHandle::parse("<< /Type /FontDescriptor >>"));
    auto stream = doc.qpdf().newStream(font_file);
    descriptor.replaceKey("/FontFile", stream);
    font.replaceKey("/FontDescriptor", descriptor);
    test::TempDir dir;
    const std::vector<std::filesystem::path> targets = {dir / "p_1.pdf", dir / "p_2.pdf", dir / "p_3.pdf"};
    auto source = pages::split_every_of_copy(std::move(doc), 1, 3);
    ASSERT_TRUE(source);
    ASSERT_TRUE(pages::save_parts(*source, targets, std::nullopt, [] { return false; }));
    for (const auto& target : targets) {
        auto part = test::parse(test::read_file(target));
        auto file = part.qpdf().getObject(pdf::page_ids(part)[0]).getKey("/Resources").getKey("/Font").getKey("/F1")
                        .getKey("/FontDescriptor").getKey("/FontFile");
        ASSERT_TRUE(file.isStream()) << target;
        EXPECT_TRUE(file.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode")) << target;
        EXPECT_EQ(pdf::buffer_string(file.getStreamData(qpdf_dl_generalized)), font_file) << target;
    }
}

// A long split lets go of each part's objects; once those outnumber the shared ones, the
// document the parts are written from starts afresh. The parts after that still have all
// they need (here the font shared by every page).
TEST(SaveParts, ALongSplitStartsAfreshAndTheLaterPartsLackNothing) {
    constexpr std::size_t count = 1500;  // three objects go with each part: past 4,096 before the end
    auto doc = test::parse(marked_pdf("A", static_cast<int>(count)));
    test::TempDir dir;
    std::vector<std::filesystem::path> targets;
    for (std::size_t k = 1; k <= count; ++k) targets.push_back(dir / pages::part_file_name("p", k, count));
    auto source = pages::split_every_of_copy(std::move(doc), 1, count);
    ASSERT_TRUE(source);
    auto saved = pages::save_parts(*source, targets, std::nullopt, [] { return false; });
    ASSERT_TRUE(saved);
    for (std::size_t k : {std::size_t{1}, std::size_t{1200}, count}) {
        auto part = test::parse(test::read_file(targets[k - 1]));
        EXPECT_EQ(page_texts(part), Texts{"A" + std::to_string(k)}) << k;
        auto page = part.qpdf().getObject(pdf::page_ids(part)[0]);
        EXPECT_TRUE(page.getKey("/Resources").getKey("/Font").getKey("/F1").isDictionary()) << k;
    }
}

// A file named again is read once: its further copies get pages, annotations and fields of
// their own (a link leads within its own copy, a widget sits on its own copy's page, the
// fields take free names) and share the contents and the font with the first copy.
TEST(FileMerger, AFileNamedAgainIsCopiedFromWhatItBroughtTheFirstTime) {
    test::TempDir dir;
    // Page 1 (object 5) has the field Total (8) and a link to page 2 (7).
    const std::string a_bytes = marked_pdf("A", 2, "/AcroForm << /Fields [8 0 R] /DA (/F1 0 Tf) /DR << /Font << /F1 3 0 R >> >> >>",
                                           {"/Annots [8 0 R 9 0 R]"},
                                           {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total) /Rect [0 0 9 9] /P 5 0 R >>",
                                            "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [7 0 R /Fit] >>"});
    const auto a = dir / "a.pdf", b = dir / "b.pdf", a_again = dir / "a-link.pdf";
    test::write_file(a, a_bytes);
    test::write_file(b, marked_pdf("B", 1));
    std::filesystem::create_hard_link(a, a_again);  // another name of the same file
    struct Case {
        bool own;  // the document is a.pdf as read, and knows it
        std::vector<std::filesystem::path> files;
        Texts expected;
        std::size_t reads;
    };
    for (const auto& c : std::vector<Case>{
             {true, {a, b, a_again, b}, {"A1", "A2", "A1", "A2", "B1", "A1", "A2", "B1"}, 1},
             {false, {a, a, b}, {"A1", "A2", "A1", "A2", "A1", "A2", "B1"}, 2},
         }) {
        SCOPED_TRACE(c.own);
        auto doc = test::parse(a_bytes);
        pages::FileMerger merger(doc, c.own ? std::optional<std::filesystem::path>(a) : std::nullopt);
        std::size_t reads = 0;
        for (const auto& file : c.files) {
            auto appended = merger.append(file, [&]() -> CoreResult<PdfDocument> {
                ++reads;
                return test::parse(test::read_file(file));
            });
            ASSERT_TRUE(appended) << core_error_text(appended.error());
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(page_texts(doc), c.expected);
        auto ids = pdf::page_ids(doc);
        EXPECT_EQ(std::set<ObjectId>(ids.begin(), ids.end()).size(), ids.size());
        std::vector<std::string> names;
        std::set<ObjectId> widgets;
        for (auto& field : pdf::dict_array(doc.qpdf().getRoot().getKey("/AcroForm"), "/Fields")) {
            names.push_back(field.getKey("/T").getUTF8Value());
            widgets.insert(field.getObjGen());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Total", "Total_2", "Total_3"}));
        EXPECT_EQ(widgets.size(), 3u);
        // Each copy of a.pdf starts where its pages "A1" are; the first read of the file
        // is the document itself, or the first copy appended.
        const auto texts = page_texts(doc);
        const std::size_t first = c.own ? 0 : 2;
        for (std::size_t i = first; i < ids.size(); ++i) {
            if (texts[i] != "A1") continue;
            auto page = doc.qpdf().getObject(ids[i]);
            auto annots = page.getKey("/Annots");
            ASSERT_EQ(annots.getArrayNItems(), 2);
            EXPECT_EQ(annots.getArrayItem(0).getKey("/P").getObjGen(), ids[i]);
            EXPECT_EQ(annots.getArrayItem(1).getKey("/Dest").getArrayItem(0).getObjGen(), ids[i + 1]);
            EXPECT_TRUE(widgets.contains(annots.getArrayItem(0).getObjGen()));
            EXPECT_EQ(page.getKey("/Contents").getObjGen(), doc.qpdf().getObject(ids[first]).getKey("/Contents").getObjGen());
        }
    }
}

TEST(PagesProbe, EachOperationFromTheCommandLine) {
    test::TempDir dir;
    const auto a = dir / "a.pdf", b = dir / "b.pdf", out = dir / "out.pdf";
    test::write_file(a, marked_pdf("A", 3));
    test::write_file(b, marked_pdf("B", 2));
    auto texts_of = [](const std::filesystem::path& file) {
        auto opened = open_pdf_file(file);
        EXPECT_TRUE(opened);
        return opened ? page_texts(opened->document) : Texts{};
    };
    struct Case {
        std::vector<std::string> op;
        Texts expected;
    };
    for (const auto& c : std::vector<Case>{
             {{"reorder", "3,1,2"}, {"A3", "A1", "A2"}},
             {{"delete", "2"}, {"A1", "A3"}},
             {{"insert", b.string(), "2"}, {"A1", "A2", "B1", "B2", "A3"}},
             {{"duplicate", "1"}, {"A1", "A1", "A2", "A3"}},
             {{"blank", "2"}, {"A1", "A2", "", "A3"}},
             {{"merge", b.string(), b.string()}, {"A1", "A2", "A3", "B1", "B2", "B1", "B2"}},
         }) {
        std::vector<std::string> argv = {test::probe_path().string(), "pages-op", a.string(), out.string()};
        argv.insert(argv.end(), c.op.begin(), c.op.end());
        auto run = test::run(argv);
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(texts_of(out), c.expected) << c.op.front();
    }
    auto rotated = test::run({test::probe_path().string(), "pages-op", a.string(), out.string(), "rotate", "90", "1-2"});
    ASSERT_EQ(rotated.exit_code, 0) << rotated.out;
    auto info = test::run({"pdfinfo", "-f", "1", "-l", "3", out.string()});
    EXPECT_NE(info.out.find("Page    2 rot:   90"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    3 rot:   0"), std::string::npos) << info.out;

    std::filesystem::create_directory(dir / "parts");
    auto split = test::run({test::probe_path().string(), "pages-op", a.string(), (dir / "p.pdf").string(), "split", "2",
                            (dir / "parts").string()});
    ASSERT_EQ(split.exit_code, 0) << split.out;
    EXPECT_EQ(texts_of(dir / "parts" / "p_2.pdf"), Texts{"A3"});

    auto bad = test::run({test::probe_path().string(), "pages-op", a.string(), out.string(), "reorder", "1,1"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "error: a page was listed twice\n");
}
