#include "core/forms/tab_order.hpp"

#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using pdf::ObjectId;

namespace {

// Page 3 (with `page_extra`) lists widgets 4, 5, 6 with the rectangles given and link 7
// between the first two.
pdf::PdfDocument tab_doc(const std::string& page_extra, const std::string& r4, const std::string& r5,
                         const std::string& r6) {
    auto widget = [](const std::string& name, const std::string& rect) {
        return "<< /Subtype /Widget /FT /Tx /T (" + name + ") /Rect " + rect + " >>";
    };
    return test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /Tabs /S /Annots [4 0 R 7 0 R 5 0 R 6 0 R] " + page_extra + " >>",
         widget("a", r4), widget("b", r5), widget("c", r6), "<< /Subtype /Link /Rect [0 0 1 1] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [9 0 R] >>", widget("d", "[0 0 10 10]")},
        "/Root 1 0 R"));
}

std::vector<int> order(pdf::PdfDocument& doc, std::size_t page = 0) {
    std::vector<int> out;
    for (auto id : pdf::page_annot_ids(doc, pdf::page_ids(doc).at(page))) out.push_back(id.getObj());
    return out;
}

}  // namespace

TEST(TabOrder, RowsTopDownThenLeftToRight) {
    // One line: b is left of a; c lies below them.
    auto doc = tab_doc("", "[300 700 400 720]", "[100 695 200 725]", "[50 500 150 520]");
    ASSERT_TRUE(forms::set_tab_order(doc, 0));
    EXPECT_EQ(order(doc), (std::vector<int>{5, 7, 4, 6}));  // the link keeps its slot
    EXPECT_FALSE(doc.qpdf().getObject(3, 0).hasKey("/Tabs"));
    EXPECT_EQ(order(doc, 1), std::vector<int>{9});
}

TEST(TabOrder, RowJoiningLineAndRotation) {
    // First box y' 0 to 20 (line at 15): a centre at 14 joins, one at 15 starts a new row.
    auto joins = tab_doc("", "[100 772 200 792]", "[10 770 50 786]", "[5 0 6 1]");
    ASSERT_TRUE(forms::set_tab_order(joins, 0));
    EXPECT_EQ(order(joins), (std::vector<int>{5, 7, 4, 6}));
    auto starts = tab_doc("", "[100 772 200 792]", "[10 769 50 785]", "[5 0 6 1]");
    ASSERT_TRUE(forms::set_tab_order(starts, 0));
    EXPECT_EQ(order(starts), (std::vector<int>{4, 7, 5, 6}));
    // Turned by 90: reading rows run along x, and within a row y grows to the right. b and
    // c share the row at x 50 to 150 (b first), a at x 300 comes after them.
    auto turned = tab_doc("/Rotate 90", "[300 100 400 120]", "[50 100 150 120]", "[50 300 150 320]");
    ASSERT_TRUE(forms::set_tab_order(turned, 0));
    EXPECT_EQ(order(turned), (std::vector<int>{5, 7, 6, 4}));
    auto missing = forms::set_tab_order(turned, 2);
    EXPECT_FALSE(missing);
}

namespace {

// Page 1 lists widgets 4 (top right), 5 (top left), 6 (bottom left) and 7 (bottom right) in
// that order, under `tabs`; page 2 has widget 9. The structure tree, when asked for, holds 7,
// 5 and 6 in that order (a node listed twice, as in a loop, is walked once); 4 is not in it.
std::vector<int> visits(const std::string& tabs, bool tree, const std::string& page_extra = "") {
    auto widget = [](const std::string& name, const std::string& rect) {
        return "<< /Subtype /Widget /FT /Tx /T (" + name + ") /Rect " + rect + " >>";
    };
    auto doc = test::parse(test::make_pdf(
        {std::string("<< /Type /Catalog /Pages 2 0 R ") + (tree ? "/StructTreeRoot 10 0 R" : "") + " >>",
         "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R " + tabs + " /Annots [4 0 R 5 0 R 6 0 R 7 0 R] " + page_extra + " >>",
         widget("a", "[300 700 400 720]"), widget("b", "[100 700 200 720]"), widget("c", "[100 500 200 520]"),
         widget("d", "[300 500 400 520]"), "<< /Type /Page /Parent 2 0 R /Tabs /C /Annots [9 0 R] >>",
         widget("e", "[0 0 10 10]"), "<< /Type /StructTreeRoot /K 11 0 R >>",
         "<< /S /Form /P 10 0 R /K [<< /Type /OBJR /Obj 7 0 R >> 12 0 R] >>",
         "<< /S /Div /P 11 0 R /K [<< /Type /OBJR /Obj 5 0 R >> 11 0 R 3 << /Type /OBJR /Obj 6 0 R >>] >>"},
        "/Root 1 0 R"));
    const auto fields = forms::read_fields(doc);
    std::vector<int> out;
    for (std::size_t i : forms::tab_order(doc, fields)) out.push_back(fields.at(i).widget.getObj());
    return out;
}

}  // namespace

TEST(TabOrder, FollowsThePagesTabsEntry) {
    struct Case {
        const char* tabs;
        bool tree;
        const char* page_extra;
        std::vector<int> order;
    };
    const std::vector<Case> cases = {
        {"", false, "", {4, 5, 6, 7, 9}},                // no Tabs: Annots order
        {"/Tabs /R", false, "", {5, 4, 6, 7, 9}},        // rows: top row left to right, then the next
        {"/Tabs /C", false, "", {5, 6, 4, 7, 9}},        // columns: left column top down, then the next
        {"/Tabs /S", true, "", {7, 5, 6, 4, 9}},         // the tree's order, what it lacks after
        {"/Tabs /S", false, "", {4, 5, 6, 7, 9}},        // no structure tree: Annots order
        {"/Tabs /A", true, "", {4, 5, 6, 7, 9}},         // annotations order
        {"/Tabs /W", true, "", {4, 5, 6, 7, 9}},         // widget order: Annots order for widgets
        {"/Tabs (R)", false, "", {4, 5, 6, 7, 9}},       // not a name
        {"/Tabs /R", false, "/Rotate 90", {6, 5, 7, 4, 9}},  // rows of the page as it is shown
        {"/Tabs /C", false, "/Rotate 90", {6, 7, 5, 4, 9}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visits(c.tabs, c.tree, c.page_extra), c.order) << c.tabs << (c.tree ? " with a tree " : " ")
                                                                 << c.page_extra;
}
