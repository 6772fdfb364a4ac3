#include "core/forms/shown.hpp"

#include "core/annots/flatten.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace core;

namespace {

// One page of 300 × 300 with widget 4 (and `more` after it as objects 5, ...); `form` goes
// into the AcroForm beside its Fields.
std::string form_pdf(const std::string& widget, const std::string& form = "", std::vector<std::string> more = {}) {
    std::string kids = "4 0 R";
    for (std::size_t i = 0; i < more.size(); ++i) kids += " " + std::to_string(5 + i) + " 0 R";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + kids + "] " + form + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [" + kids + "] >>",
        "<< /Type /Annot /Subtype /Widget " + widget + " >>"};
    for (auto& extra : more) objects.push_back("<< /Type /Annot /Subtype /Widget " + extra + " >>");
    return test::make_pdf(objects, "/Root 1 0 R");
}

pdf::SharedBytes shared(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

std::string page_text(const pdf::SharedBytes& bytes) {
    auto doc = render::load_for_display(bytes);
    EXPECT_TRUE(doc.has_value());
    if (!doc) return {};
    auto text = render::page_text(*doc, 0);
    EXPECT_TRUE(text.has_value());
    return text ? render::plain_text(*text, 0, text->glyphs.size()) : std::string();
}

// The pixels inside the page-space box (at one pixel a point) that are not white.
std::size_t inked(const pdf::SharedBytes& bytes, int x0, int y0, int x1, int y1) {
    auto doc = render::load_for_display(bytes);
    if (!doc) return 0;
    auto page = render::render_page(*doc, 0, 1.0f, {}, render::PixelFormat::rgb);
    if (!page) return 0;
    std::size_t n = 0;
    for (int y = 300 - y1; y < 300 - y0; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto* p = page->pixels.data() + (static_cast<std::size_t>(y) * page->width + x) * 3;
            if (p[0] < 200 || p[1] < 200 || p[2] < 200) ++n;
        }
    return n;
}

}  // namespace

// Each kind of field without an appearance shows its value in the picture and in the text.
TEST(ShownFields, ValuesWithoutAppearancesAreDrawnAndRead) {
    struct Case {
        std::string widget, form, text;
    } cases[] = {
        {"/FT /Tx /T (t) /V (Mountain Lion) /DA (1 0.5 0 rg /F1 12 Tf) /Rect [100 100 200 130]", "", "Mountain Lion"},
        {"/FT /Tx /T (m) /Ff 4096 /V (two\\nlines) /Rect [100 100 200 160]", "", "two\nlines"},
        {"/FT /Tx /T (c) /Ff 16777216 /MaxLen 4 /V (1234) /Rect [100 100 200 130]", "", "1 2 3 4"},
        {"/FT /Tx /T (p) /Ff 8192 /V (secret) /Rect [100 100 200 130]", "", "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                                                                            "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"},
        {"/FT /Ch /T (combo) /Ff 131072 /V (b) /Opt [[(a) (Alpha)] [(b) (Beta)]] /Rect [100 100 200 130]", "", "Beta"},
        {"/FT /Ch /T (list) /V (b) /Opt [(Red) (b) (Blue)] /DA (/F 10 Tf 0 g) /Rect [100 80 200 140]", "",
         "Red\nb\nBlue"},
        {"/FT /Btn /Ff 65536 /T (go) /MK << /CA (Send) /BG [0.75] >> /Rect [100 100 200 130]", "", "Send"},
        // A form that asks its readers to draw the fields: its own empty stream is not shown.
        {"/FT /Tx /T (n) /V (Asked) /Rect [100 100 200 130] /AP << /N 6 0 R >>", "/NeedAppearances true", "Asked"},
    };
    for (const auto& c : cases) {
        std::string bytes = form_pdf(c.widget, c.form);
        if (c.widget.find("6 0 R") != std::string::npos)
            bytes = test::make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] " + c.form + " >> >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
                                    "<< /Type /Annot /Subtype /Widget " + c.widget + " >>", "<< >>",
                                    test::stream_object("", "/Type /XObject /Subtype /Form /BBox [0 0 100 30]")},
                                   "/Root 1 0 R");
        auto original = shared(bytes);
        EXPECT_EQ(page_text(original), "") << c.widget;
        auto shown = forms::shown_bytes(original);
        ASSERT_NE(shown, original) << c.widget;
        EXPECT_EQ(page_text(shown), c.text) << c.widget;
        EXPECT_GT(inked(shown, 100, 80, 200, 160), 20u) << c.widget;
        // The shown bytes follow the file's own: nothing of it is rewritten.
        EXPECT_TRUE(shown->starts_with(*original)) << c.widget;
    }
}

TEST(ShownFields, CheckBoxWithoutAppearanceShowsItsState) {
    struct Case {
        std::string widget;
        bool on;
    } cases[] = {
        {"/FT /Btn /T (a) /V /Yes /AS /Yes /Rect [100 100 130 130]", true},
        {"/FT /Btn /T (b) /V /On /Rect [100 100 130 130]", true},  // no AS: V names the on state
        {"/FT /Btn /T (c) /AS /Off /Rect [100 100 130 130]", false},
    };
    for (const auto& c : cases) {
        auto shown = forms::shown_bytes(shared(form_pdf(c.widget + " /MK << /BC [0 0 0] >>")));
        // The frame in its border colour shows either way; the tick only when on.
        const std::size_t middle = inked(shown, 106, 106, 124, 124);
        EXPECT_EQ(middle > 10, c.on) << c.widget << ": " << middle;
        EXPECT_GT(inked(shown, 99, 99, 131, 131), middle) << c.widget;
    }
}

// A push button, check box or radio button without an appearance looks as mutool draws it,
// over text so that what it covers shows: a push button's background with its bevel, its
// border at the widget's width and its caption at DA's size, 12 points or as large as fits;
// a check box's or radio button's square or circle as high as the widget, with a check mark
// or a dot when on. Each within 1 % of the pixels.
TEST(ShownFields, ButtonsWithoutAppearanceLookAsMutoolDrawsThem) {
    TEST_NEEDS(test::run({"mutool", "-v"}).exit_code != 127, "mutool");
    test::TempDir dir;
    const char* cases[] = {
        "/Ff 65536 /MK << /CA (Press) >>",
        "/Ff 65536 /MK << /CA (Go) /BG [0.75] >>",
        "/Ff 65536 /MK << /CA (Press) /BG [0 0 1] /BC [1 0 0] >> /DA (/Helv 12 Tf 1 1 1 rg)",
        "/Ff 65536 /MK << /CA (Go) /BG [0.75] /BC [0 0 0] >> /BS << /W 3 >>",
        "/Ff 65536 /MK << /CA (Go) /BG [0 0 0 0.2] /BC [0 0.5 0] >> /Border [0 0 2] /DA (/Helv 0 Tf 1 0 0 rg)",
        "/Ff 65536 /MK << /CA (A much longer caption) >> /DA (/Helv 0 Tf 0 g)",
        "/Ff 65536 /MK << /BC [0 0 1] >>",
        // Check boxes and radio buttons: Ff without the push button's flag.
        "/Ff 0 /AS /Yes /MK << /BG [0.9 0.9 0.6] /BC [1 0 0] >>",
        "/Ff 0 /AS /Off /MK << /BG [0.9 0.9 0.6] /BC [1 0 0] >> /BS << /W 3 >>",
        "/Ff 0 /AS /On",
        "/Ff 49152 /AS /One /MK << /BG [0.8 0.8 1] /BC [0 0 1] >>",
        "/Ff 49152 /AS /Off /MK << /BC [0 0 0] >> /Border [0 0 2]",
    };
    for (const char* entries : cases) {
        const std::string widget = std::string("/FT /Btn /T (b) /Rect [60 100 240 160] ") + entries;
        std::string bytes = test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] /Contents 6 0 R "
             "/Resources << /Font << /F1 5 0 R >> >> >>",
             "<< /Type /Annot /Subtype /Widget " + widget + " >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             test::stream_object("BT /F1 14 Tf 20 125 Td (Some text under the button) Tj ET")},
            "/Root 1 0 R");
        test::write_file(dir / "button.pdf", bytes);
        auto theirs = test::mutool_render(dir / "button.pdf", 1, 72);
        ASSERT_EQ(theirs.width, 300) << entries;
        auto doc = render::load_for_display(forms::shown_bytes(shared(bytes)));
        ASSERT_TRUE(doc.has_value()) << entries;
        auto ours = render::render_page(*doc, 0, 1.0f, {}, render::PixelFormat::rgb);
        ASSERT_TRUE(ours.has_value()) << entries;
        ASSERT_EQ(ours->width, 300u) << entries;
        std::size_t differing = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const unsigned t = theirs.pixel(x, y);
                const auto* o = ours->pixels.data() + (static_cast<std::size_t>(y) * 300 + x) * 3;
                const int d = std::max({std::abs(int(t >> 16) - o[0]), std::abs(int((t >> 8) & 255) - o[1]),
                                        std::abs(int(t & 255) - o[2])});
                if (d > 24) ++differing;
            }
        EXPECT_LE(differing, 900u) << entries;  // 1 % of 300 × 300
    }
}

// What the file draws itself, or what nobody draws, is left as it is: the same bytes.
TEST(ShownFields, FilesThatNeedNothingAreGivenBack) {
    const std::string own_look = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (Value) /Rect [100 100 200 130] /AP << /N 5 0 R >> >>",
         test::stream_object("BT /F1 12 Tf 0 0 Td (Own) Tj ET",
                             "/Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources << /Font << /F1 << /Type "
                             "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")},
        "/Root 1 0 R");
    const std::string cases[] = {
        test::make_simple_pdf("No form"),
        own_look,
        form_pdf("/FT /Tx /T (h) /V (Hidden) /F 2 /Rect [100 100 200 130]"),
        form_pdf("/FT /Sig /T (s) /Rect [100 100 200 130]"),
    };
    for (const auto& bytes : cases) {
        auto original = shared(bytes);
        EXPECT_EQ(forms::shown_bytes(original), original);
    }
    EXPECT_EQ(page_text(forms::shown_bytes(shared(own_look))), "Own");
}

// Only the widgets without a look are drawn; every field of one form shares one font.
TEST(ShownFields, OnlyTheWidgetsWithoutALookAreBuilt) {
    auto doc = test::parse(form_pdf("/FT /Tx /T (a) /V (First) /Rect [10 10 100 40]", "",
                                    {"/FT /Tx /T (b) /V (Second) /Rect [10 50 100 80]",
                                     "/FT /Tx /T (c) /V (Third) /Rect [10 90 100 120] /AP << /N << >> >>"}));
    auto built = forms::build_missing_appearances(doc);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*built, (std::vector<pdf::ObjectId>{pdf::ObjectId(4, 0), pdf::ObjectId(5, 0)}));
    auto font = [&](int widget) {
        auto n = doc.qpdf().getObject(widget, 0).getKey("/AP").getKey("/N");
        return n.getDict().getKey("/Resources").getKey("/Font").getKey("/F0").getObjGen();
    };
    EXPECT_EQ(font(4), font(5));
}

// A protected file the renderer reads (one that needs no password to open) is shown with its
// fields drawn, the appearances appended with its own encryption.
TEST(ShownFields, AnEncryptedFormIsShownToo) {
    test::TempDir dir;
    test::write_file(dir / "form.pdf", form_pdf("/FT /Tx /T (t) /V (Locked value) /Rect [100 100 200 130]"));
    ASSERT_EQ(test::run({"qpdf", (dir / "form.pdf").string(), "--encrypt", "", "owner", "256", "--",
                         (dir / "enc.pdf").string()})
                  .exit_code,
              0);
    auto original = shared(test::read_file(dir / "enc.pdf"));
    auto shown = forms::shown_bytes(original);
    ASSERT_NE(shown, original);
    EXPECT_EQ(page_text(shown), "Locked value");
    EXPECT_EQ(shown->find("Locked value", original->size()), std::string::npos);  // encrypted
}

TEST(ShownFields, LoadShownKeepsTheBytesItDrew) {
    auto original = shared(form_pdf("/FT /Tx /T (t) /V (Kept) /Rect [100 100 200 130]"));
    auto loaded = forms::load_shown(original);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_NE(loaded->bytes, original);
    auto text = render::page_text(loaded->document, 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(render::plain_text(*text, 0, text->glyphs.size()), "Kept");
    EXPECT_EQ(page_text(loaded->bytes), "Kept");

    auto plain = shared(test::make_simple_pdf("Plain"));
    auto same = forms::load_shown(plain);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->bytes, plain);
    EXPECT_FALSE(forms::load_shown(shared("not a pdf")).has_value());
}

// Flattening draws a push button without an appearance as it is shown, instead of keeping it.
TEST(ShownFields, FlatteningDrawsAButtonWithoutAppearance) {
    auto doc = test::parse(form_pdf("/FT /Btn /Ff 65536 /T (go) /MK << /CA (Send) >> /Rect [100 100 200 130]"));
    auto report = annots::flatten_form(doc);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->kept_undrawable, 0u);
    EXPECT_EQ(report->removed, 1u);
    auto bytes = pdf::serialize_pdf(doc);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(page_text(shared(*bytes)), "Send");
}
