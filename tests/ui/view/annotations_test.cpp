#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "ui/view/view.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using ui::view::PageAnnotation;

namespace {

ui::view::Document open_document(const std::string& bytes) {
    auto doc = ui::view::document_record(test::parse(bytes), "a.pdf", std::nullopt);
    EXPECT_TRUE(doc.has_value());
    return std::move(*doc);
}

ui::view::Document open_corpus(const std::string& name) {
    return open_document(test::read_file(test::corpus_dir() / "pdf" / name));
}

// Three pages; the first carries one of each kind of entry the list must keep or leave out.
std::string annotated_pdf() {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            page + " /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 18 0 R 19 0 R 20 0 R"
                   " 21 0 R 22 0 R 23 0 R << /Subtype /Highlight /Rect [0 0 5 5] /Contents (inline) >>"
                   " << /Rect [1 1 2 2] >>] >>",
            page + " >>",
            page + " /Rotate 90 >>",
            // 6: a note with its popup (7)
            "<< /Type /Annot /Subtype /Text /Rect [10 20 30 40] /Contents (Note) /T (Ann) /Popup 7 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Rect [100 100 200 200] /Parent 6 0 R >>",
            // 8 to 10: stamps locked (Print and Locked), printed only, without flags
            "<< /Subtype /Stamp /Rect [0 0 50 50] /F 132 >>",
            "<< /Subtype /Stamp /Rect [0 0 50 50] /F 4 >>",
            "<< /Subtype /Stamp /Rect [0 0 50 50] >>",
            // 11, 12: no Rect, a Rect of three numbers
            "<< /Subtype /Square >>",
            "<< /Subtype /Circle /Rect [1 2 3] >>",
            // 13 to 15: links to the third page, to a named destination, to an action held in 16.
            // (qpdf cannot hold a reference to a reference: it reads "17 0 R" as a body as 17.)
            "<< /Subtype /Link /Rect [300 700 350 680] /Dest [5 0 R /XYZ 0 792 0] >>",
            "<< /Subtype /Link /Rect [0 0 10 10] /Dest /Chapter1 >>",
            "<< /Subtype /Link /Rect [0 0 10 10] /A 16 0 R >>",
            "<< /S /URI /URI 17 0 R >>",
            "(https://example.org/a)",
            // 18: GoTo with an explicit destination; 19: GoTo to a page number
            "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [4 0 R /Fit] >> >>",
            "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [1 /Fit] >> >>",
            // 20: UTF-16 contents with a byte-order mark; 21: a widget; 22: not a dictionary
            "<< /Subtype /FreeText /Rect [0 0 10 10] /Contents <FEFF00E9007400E9> /T 24 0 R >>",
            "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>",
            "42",
            // 23: a link whose action names no known kind
            "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /Launch /F (x) >> >>",
            "(Bea)",
        },
        "/Root 1 0 R");
}

struct Expected {
    std::string subtype;
    std::uint32_t number;
    std::optional<std::string> target;
    std::string contents;
    std::string author;
};

}  // namespace

TEST(PageAnnotations, KeepsCommentsAndLinksInArrayOrder) {
    auto doc = open_document(annotated_pdf());
    auto list = ui::view::page_annotations(doc, 0);
    const Expected expected[] = {
        {"Text", 6, std::nullopt, "Note", "Ann"},
        {"Stamp", 9, std::nullopt, "", ""},
        {"Stamp", 10, std::nullopt, "", ""},
        {"Link", 13, "page:3", "", ""},
        {"Link", 14, std::nullopt, "", ""},
        {"Link", 15, "https://example.org/a", "", ""},
        {"Link", 18, "page:2", "", ""},
        {"Link", 19, std::nullopt, "", ""},
        {"FreeText", 20, std::nullopt, "\xc3\xa9t\xc3\xa9", "Bea"},
        {"Link", 23, std::nullopt, "", ""},
        {"Highlight", 0, std::nullopt, "inline", ""},
        {"", 0, std::nullopt, "", ""},
    };
    ASSERT_EQ(list->size(), std::size(expected));
    for (std::size_t i = 0; i < list->size(); ++i) {
        const PageAnnotation& got = (*list)[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.subtype, expected[i].subtype);
        EXPECT_EQ(got.object_number, expected[i].number);
        EXPECT_EQ(got.generation_number, 0);
        EXPECT_EQ(got.target, expected[i].target);
        EXPECT_EQ(got.contents, expected[i].contents);
        EXPECT_EQ(got.author, expected[i].author);
    }
    // The link's Rect was stored upside down; the list keeps it ordered.
    EXPECT_EQ((*list)[3].rect, (core::pdf::Rect{300, 680, 350, 700}));

    EXPECT_TRUE(ui::view::page_annotations(doc, 1)->empty());
    EXPECT_TRUE(ui::view::page_annotations(doc, 99)->empty());
}

TEST(PageAnnotations, AnnotationTextMatchesNumberAndGeneration) {
    auto doc = open_document(annotated_pdf());
    EXPECT_EQ(ui::view::annotation_text(doc, 0, 6, 0), "Note");
    EXPECT_EQ(ui::view::annotation_text(doc, 0, 6, 1), std::nullopt);
    EXPECT_EQ(ui::view::annotation_text(doc, 0, 7, 0), std::nullopt);  // the popup is not listed
    EXPECT_EQ(ui::view::annotation_text(doc, 1, 6, 0), std::nullopt);  // another page
    // Entries written inside the array all read as 0 0 and are never taken for one another.
    EXPECT_EQ(ui::view::annotation_text(doc, 0, 0, 0), std::nullopt);
}

TEST(PageAnnotations, CachedUntilTheBytesChange) {
    auto doc = open_document(annotated_pdf());
    auto first = ui::view::page_annotations(doc, 0);
    auto empty = ui::view::page_annotations(doc, 99);
    EXPECT_EQ(ui::view::page_annotations(doc, 0).get(), first.get());
    EXPECT_EQ(ui::view::page_annotations(doc, 99).get(), empty.get());

    doc.pdf.qpdf().getObject(6, 0).replaceKey("/Contents", core::pdf::string_to_pdf_text("Changed"));
    auto bytes = core::pdf::serialize_pdf(doc.pdf);
    ASSERT_TRUE(bytes.has_value());
    // Until the new bytes are installed the list read before is what the view sees.
    EXPECT_EQ(ui::view::annotation_text(doc, 0, 6, 0), "Note");
    ui::view::install_document_bytes(doc, ui::view::make_snapshot(std::move(*bytes)));
    auto again = ui::view::page_annotations(doc, 0);
    EXPECT_NE(again.get(), first.get());
    EXPECT_EQ(ui::view::annotation_text(doc, 0, 6, 0), "Changed");
    EXPECT_EQ((*first)[0].contents, "Note");  // an older handle stays as it was
}

// The page objects found for the first list are found again for new bytes: with the pages
// reordered, a page's list is that of the page now at its place.
TEST(PageAnnotations, PagesMovedByAnEditKeepTheirOwnComments) {
    auto doc = open_document(annotated_pdf());
    ASSERT_EQ(ui::view::page_annotations(doc, 0)->size(), 12u);
    EXPECT_TRUE(ui::view::page_annotations(doc, 1)->empty());
    auto kids = doc.pdf.qpdf().getObject(2, 0).getKey("/Kids");
    auto first = kids.getArrayItem(0);
    kids.setArrayItem(0, kids.getArrayItem(1));
    kids.setArrayItem(1, first);
    auto bytes = core::pdf::serialize_pdf(doc.pdf);
    ASSERT_TRUE(bytes.has_value());
    ui::view::install_document_bytes(doc, ui::view::make_snapshot(std::move(*bytes)));
    EXPECT_TRUE(ui::view::page_annotations(doc, 0)->empty());
    EXPECT_EQ(ui::view::page_annotations(doc, 1)->size(), 12u);
}

TEST(PageAnnotations, CorpusFiles) {
    auto link = open_corpus("016-libre-office-link_libre-office-link.pdf");
    auto links = ui::view::page_annotations(link, 0);
    ASSERT_EQ(links->size(), 1u);
    EXPECT_EQ((*links)[0].subtype, "Link");
    EXPECT_EQ((*links)[0].object_number, 4u);
    EXPECT_EQ((*links)[0].target, "https://martin-thoma.com/");
    EXPECT_NEAR((*links)[0].rect.x0, 92.043, 1e-9);
    EXPECT_NEAR((*links)[0].rect.y1, 785.189, 1e-9);

    // Three comments written straight into the page's Annots array.
    auto notes = open_corpus("024-annotations_annotated_pdf.pdf");
    auto comments = ui::view::page_annotations(notes, 0);
    ASSERT_EQ(comments->size(), 3u);
    EXPECT_EQ((*comments)[0].subtype, "Text");
    EXPECT_EQ((*comments)[0].contents, "This is a text annotation.");
    EXPECT_EQ((*comments)[1].subtype, "Highlight");
    EXPECT_EQ((*comments)[1].contents, "Highlight comment");
    EXPECT_EQ((*comments)[2].subtype, "Ink");
    EXPECT_EQ((*comments)[2].contents, "Hello world!");
    EXPECT_EQ((*comments)[2].author, "Lucas");

    // Links of a table of contents go to named destinations: listed, without a target.
    auto outline = open_corpus("006-pdflatex-outline_pdflatex-outline.pdf");
    auto toc = ui::view::page_annotations(outline, 0);
    ASSERT_EQ(toc->size(), 9u);
    for (const auto& entry : *toc) {
        EXPECT_EQ(entry.subtype, "Link");
        EXPECT_EQ(entry.target, std::nullopt);
        EXPECT_GT(entry.object_number, 0u);
    }
}
