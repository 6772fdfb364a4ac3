/*
 * Exercises form reading, checking, deleting and filling on small PDFs built in memory, on corpus
 * files and through the probe program. Most tests build a document with form_doc, call
 * read_fields, and then compare the records or pass one to set_checked_state or delete_field and
 * inspect the changed objects through qpdf. Object numbers follow from the order of the bodies, so
 * inserting one shifts the references after it. Records describe the document at the time of
 * reading, which is why tests read again after a change. The last two tests run external PDF tools
 * on the files written.
 */
#include "core/forms/forms.hpp"

#include "core/forms/appearance.hpp"
#include "core/pdf/objects.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace core;
using namespace core::pdf;

namespace {

// A one-page document: catalog 1, pages 2, page 3 listing `annots`; the given bodies are
// objects 4, 5, ...
core::pdf::PdfDocument form_doc(const std::string& annots, const std::vector<std::string>& bodies,
                                const std::string& catalog_extra = "") {
    // MediaBox sits on the Pages node, so the page has its size only by inheritance.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Annots " + annots + " >>",
    };
    objects.insert(objects.end(), bodies.begin(), bodies.end());
    return test::parse(test::make_pdf(objects, "/Root 1 0 R"));
}

// Returns a reference into the caller's vector, so a result taken from a temporary lasts only to
// the end of that full expression. The size check does not stop the test, but at(0) throws on an
// empty list instead of reading past it.
const forms::FormField& only(const std::vector<forms::FormField>& fields) {
    EXPECT_EQ(fields.size(), 1u);
    return fields.at(0);
}

}  // namespace

TEST(ReadFields, ListsWidgetsOnlyInAnnotsOrder) {
    // Only object 6 qualifies. Objects 4 and 5 are other annotation types, the widget written
    // inline has no object number, 7 has no Rect, and 8 has a Rect of three numbers.
    auto doc = form_doc("[4 0 R 5 0 R 6 0 R << /Subtype /Widget /FT /Tx /Rect [0 0 1 1] >> 7 0 R 8 0 R 6 0 R]",
                        {
                            "<< /Subtype /Link /Rect [0 0 10 10] >>",
                            "<< /Subtype /Text /Rect [0 0 10 10] >>",
                            "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] >>",
                            "<< /Subtype /Widget /FT /Tx /T (norect) >>",
                            "<< /Subtype /Widget /FT /Tx /T (short) /Rect [0 0 10] >>",
                        });
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 2u);  // listed twice: two records
    EXPECT_EQ(fields[0].name, "a");
    EXPECT_EQ(fields[0].widget, ObjectId(6, 0));
    EXPECT_EQ(fields[1].widget, ObjectId(6, 0));
}

// Flag values are sums of bits from the PDF standard: 4099 is 4096 (multiline) + 2 (required) + 1
// (read-only), 8192 is password, 98304 is 65536 (push button) + 32768 (radio), and 393216 is
// 131072 (combo) + 262144 (editable).
TEST(ReadFields, KindsFlagsAndEntries) {
    struct Case {
        // Entries spliced into the dictionary of a single widget, object 4.
        std::string widget;
        // Selects the branch below that inspects the field. A new label needs its own branch,
        // because without one the case only proves that a single field was read.
        std::string check;
    } cases[] = {
        {"/FT /Tx /Ff 4099 /MaxLen -5", "text multiline ro req max0"},
        {"/FT /Tx /Ff 8192 /MaxLen 250000", "text password max100000"},
        {"/FT /Tx /MaxLen 12.0", "text max0"},
        {"/FT /Btn /Ff 98304", "push"},
        {"/FT /Btn /Ff 32768", "radio"},
        {"/FT /Btn", "check"},
        {"/FT /Sig /V 5 0 R", "signed"},
        {"/FT /Sig /V null", "unsigned"},
        {"/FT /Ch /Ff 393216 /Opt [(a) [(x) (y)] [(z)]] /V [(x) (y)]", "choice"},
        {"/FT /Tx /PelagrinSigner -1 /PelagrinRole (r)", "nosigner"},
        {"/FT /Tx /PelagrinSigner 2 /PelagrinRole /Buyer", "signer"},
        {"/FT /Tx /F 32", "hidden"},
        {"/FT /Zz", "none"},
        {"/FT (Tx)", "none"},
    };
    for (const auto& c : cases) {
        // Object 5 exists for the signed case, whose V refers to it. A V of null counts as
        // unsigned.
        auto doc = form_doc("[4 0 R]", {"<< /Subtype /Widget /T (f) /Rect [0 0 10 10] " + c.widget + " >>",
                                        "<< /Type /Sig >>"});
        auto fields = forms::read_fields(doc);
        SCOPED_TRACE(c.widget);
        // An unknown field type, or a type given as a string instead of a name, drops the widget
        // from the list rather than giving it a default kind.
        if (c.check == "none") {
            EXPECT_TRUE(fields.empty());
            continue;
        }
        const auto& f = only(fields);
        if (c.check == "text multiline ro req max0") {
            EXPECT_EQ(f.kind, forms::FieldKind(forms::kind::Text{true, false}));
            EXPECT_TRUE(f.read_only);
            EXPECT_TRUE(f.required);
            // A negative MaxLen is raised to 0, and the next case shows 250000 cut down to 100000.
            EXPECT_EQ(f.max_len, 0u);
        } else if (c.check == "text password max100000") {
            EXPECT_EQ(f.kind, forms::FieldKind(forms::kind::Text{false, true}));
            EXPECT_EQ(f.max_len, 100000u);
        } else if (c.check == "text max0") {
            // The limit is written as the real number 12.0, which is not accepted as an integer,
            // so it reads as 0 and not 12.
            EXPECT_EQ(f.max_len, 0u);
        } else if (c.check == "push") {
            // Both the push button and radio bits are set here, and push button wins.
            EXPECT_TRUE(std::holds_alternative<forms::kind::PushButton>(f.kind));
        } else if (c.check == "radio") {
            EXPECT_TRUE(std::holds_alternative<forms::kind::RadioButton>(f.kind));
            // Without an appearance dictionary there is no state name to find, so "Yes" is the
            // fallback.
            EXPECT_EQ(f.on_state, "Yes");
        } else if (c.check == "check") {
            EXPECT_TRUE(std::holds_alternative<forms::kind::CheckBox>(f.kind));
            EXPECT_FALSE(f.checked);
        } else if (c.check == "signed" || c.check == "unsigned") {
            EXPECT_EQ(f.is_signed, c.check == "signed");
        } else if (c.check == "choice") {
            const auto& choice = std::get<forms::kind::Choice>(f.kind);
            EXPECT_TRUE(choice.combo);
            EXPECT_TRUE(choice.editable);
            // Each option is a pair. A plain string fills both halves, a two-item array gives one
            // half each, and a one-item array is repeated like a plain string.
            EXPECT_EQ(choice.options, (std::vector<std::pair<std::string, std::string>>{
                                          {"a", "a"}, {"x", "y"}, {"z", "z"}}));
            // V holds two selections, and the record keeps the first.
            EXPECT_EQ(f.value, "x");
        } else if (c.check == "nosigner") {
            // A signer of -1 is treated as absent, and a role written as a string is ignored. The
            // next case shows a role being read when it is a name.
            EXPECT_FALSE(f.signer);
            EXPECT_EQ(f.role, "");
        } else if (c.check == "signer") {
            EXPECT_EQ(f.signer, 2u);
            EXPECT_EQ(f.role, "Buyer");
        } else if (c.check == "hidden") {
            // The annotation flag 32 is NoView in the PDF standard, and it makes the field hidden.
            EXPECT_TRUE(f.hidden);
        }
    }
}

TEST(ReadFields, RadioGroupCheckStateAndInheritance) {
    // Type, flags, name, value and tooltip stand only on the group, object 4, so the kids 5, 6 and
    // 7 must inherit all of them. Objects 8 and 9 are separate check boxes without an appearance
    // dictionary.
    auto doc = form_doc(
        "[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R]",
        {
            "<< /FT /Btn /Ff 32768 /T (group) /V /b /TU (Pick one) /Kids [5 0 R 6 0 R 7 0 R] >>",
            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 0 10 10] /AS /Off /AP << /N << /Off 10 0 R /a 10 0 R >> >> >>",
            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 20 10 30] /AS /b /AP << /N << /Off 10 0 R /b 10 0 R >> >> >>",
            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 40 10 50] /AP << /N << /Off 10 0 R >> >> >>",
            // A check box without AS: on exactly when V names its on state.
            "<< /Subtype /Widget /FT /Btn /T (box) /V /Yes /Rect [0 0 5 5] >>",
            "<< /Subtype /Widget /FT /Btn /T (odd) /AS /Nope /Rect [0 0 5 5] >>",
            test::stream_object(""),
        });
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        // The field id names the group that holds the shared entries, not the kid that was listed
        // in Annots.
        EXPECT_EQ(fields[i].field, ObjectId(4, 0));
        EXPECT_EQ(fields[i].name, "group");
        EXPECT_EQ(fields[i].value, "b");
        EXPECT_EQ(fields[i].tooltip, "Pick one");
    }
    EXPECT_EQ(fields[0].on_state, "a");
    EXPECT_EQ(fields[2].on_state, "Yes");  // N holds only Off
    // The first two follow their AS entry. The third has none, and the group value "b" differs
    // from its on state "Yes", so it is off.
    EXPECT_EQ((std::vector<bool>{fields[0].checked, fields[1].checked, fields[2].checked}),
              (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(fields[3].checked);
    EXPECT_TRUE(fields[4].checked);  // any name but Off counts as on
}

TEST(ReadFields, DamagedTreesEndAndReadWhatTheyCan) {
    // Parent loops, a Kids array of numbers, a DA that does not parse, a missing FT.
    auto doc = form_doc("[4 0 R 5 0 R 8 0 R 9 0 R]",
                        {
                            "<< /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /DA (/F1 12 Tf 0 0 [ rg /x <zz>) >>",
                            "<< /Subtype /Widget /T (nokind) /Rect [0 0 10 10] >>",
                            "<< /T (x) /Parent 7 0 R /Kids [1 2 3] >>",
                            "<< /T (y) /Parent 6 0 R /FT /Tx >>",
                            "<< /Subtype /Widget /T (self) /Parent 8 0 R /Kids [8 0 R] /Rect [0 0 10 10] >>",
                            "<< /Subtype /Widget /FT /Tx /T (ref) /Parent 10 0 R /Rect [0 0 10 10] >>",
                            "10 0 R",
                        });
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<forms::kind::Text>(fields[0].kind));
    // The type comes from object 7, but the field is 6, the nearest ancestor of the widget with a
    // name.
    EXPECT_EQ(fields[0].field, ObjectId(6, 0));
    // The parent loop leaves no single right name, so the test asks only that there is one.
    EXPECT_FALSE(fields[0].name.empty());
    // The unresolvable parent costs the field nothing, since its own dictionary has both type and
    // name.
    EXPECT_EQ(fields[1].name, "ref");
    std::vector<ObjectId> widgets;
    forms::collect_widgets(doc, ObjectId(8, 0), widgets, 0);
    EXPECT_EQ(widgets, std::vector<ObjectId>{ObjectId(8, 0)});  // a self-loop ends as a leaf

    // Kids naming the node eight times would branch 8^17 ways; the walk ends all the same.
    auto bushy = form_doc("[4 0 R]", {"<< /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 9 9] /Kids [4 0 R 4 0 R 4 0 R "
                                      "4 0 R 4 0 R 4 0 R 4 0 R 4 0 R] >>"});
    std::vector<ObjectId> many;
    forms::collect_widgets(bushy, ObjectId(4, 0), many, 0);
    EXPECT_FALSE(many.empty());
    // The walk needs a limit on the number of widgets as well as on depth, since depth alone would
    // still allow the 8-way branching to explode.
    EXPECT_LE(many.size(), 10000u);
    // The font operator comes before the broken part of the DA string, so the size 12 is still
    // read.
    auto style = forms::read_widget_style(doc, ObjectId(4, 0));
    EXPECT_EQ(style.font_size, 12);
}

// A format is recognised only if both scripts agree: Percent 2 against 1 gives Scripted, and so
// does a format script alone. A keystroke script alone means a plain Number. The limits show too:
// 11 or 2.5 decimals are refused, while the time index 1.7 is cut to 1.
TEST(ReadFields, FormatsFromKeystrokeAndFormatScripts) {
    struct Case {
        std::string k, f;
        forms::FieldFormat expected;
    } cases[] = {
        {"AFNumber_Keystroke(2, 0, 0, 0, '', true)", "AFNumber_Format(2, 0, 0, 0, '', true)", forms::format::Amount{2}},
        {"AFNumber_Keystroke(2, 0, 0, 0, '\\\\u20AC', true)", "AFNumber_Format(2, 0, 0, 0, '\\\\u20AC', true)",
         forms::format::Money{"\xE2\x82\xAC", 2}},
        {"AFNumber_Keystroke(2, 0, 0, 0, '\\u20AC', false)", "AFNumber_Format(2, 0, 0, 0, '\\u20AC', false)",
         forms::format::Scripted{}},
        {"AFNumber_Keystroke(11, 0, 0, 0, '', true)", "AFNumber_Format(11, 0, 0, 0, '', true)", forms::format::Scripted{}},
        {"AFNumber_Keystroke(2.5, 0, 0, 0, '', true)", "AFNumber_Format(2.5, 0, 0, 0, '', true)", forms::format::Scripted{}},
        {"AFNumber_Keystroke(2, 0, 0, 0, '', true)", "", forms::format::Number{}},
        {"", "AFNumber_Format(2, 0, 0, 0, '', true)", forms::format::Scripted{}},
        {"AFPercent_Keystroke(2, 0)", "AFPercent_Format(1, 0)", forms::format::Scripted{}},
        {"AFPercent_Keystroke(1, 0)", "AFPercent_Format(1, 0)", forms::format::Percent{1}},
        {"AFDate_Keystroke(0)", "AFDate_Format(0)", forms::format::Scripted{}},
        {"AFDate_Keystroke(2)", "AFDate_Format(2)", forms::format::Date{"mm/dd/yy"}},
        {"AFDate_Keystroke(14)", "AFDate_Format(14)", forms::format::Scripted{}},
        {"AFDate_KeystrokeEx('dd.mm.yyyy')", "AFDate_FormatEx('dd.mm.yyyy')", forms::format::Date{"dd.mm.yyyy"}},
        {"AFDate_KeystrokeEx('dd-mmm-yyyy')", "AFDate_FormatEx('dd-mmm-yyyy')", forms::format::Scripted{}},
        {"AFTime_KeystrokeEx('HH:MM')", "AFTime_FormatEx('HH:MM')", forms::format::Time{"HH:MM"}},
        {"AFTime_KeystrokeEx('HH:mm')", "AFTime_FormatEx('HH:mm')", forms::format::Scripted{}},
        {"AFTime_Keystroke(1.7)", "AFTime_Format(1.7)", forms::format::Time{"h:MM tt"}},
        {"AFSpecial_Keystroke(1)", "AFSpecial_Format(1)", forms::format::Scripted{}},
        {"AFSpecial_Keystroke(2)", "AFSpecial_Format(2)", forms::format::Phone{}},
        {"AFSpecial_Keystroke(-1)", "AFSpecial_Format(-1)", forms::format::Scripted{}},
        {"", "", forms::format::Any{}},
    };
    for (const auto& c : cases) {
        std::string aa;
        if (!c.k.empty()) aa += "/K << /S /JavaScript /JS (" + c.k + ") >> ";
        if (!c.f.empty()) aa += "/F << /S /JavaScript /JS (" + c.f + ") >> ";
        auto doc = form_doc("[4 0 R]", {"<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 10 10] /AA << " + aa + ">> >>"});
        // The temporary vector lives until this comparison ends, which is long enough for the
        // reference that only() returns.
        EXPECT_EQ(only(forms::read_fields(doc)).format, c.expected) << c.k << " / " << c.f;
    }
}

// Day, month and year must each appear once. Day and month take one or two letters, the year two
// or four. Separators may be missing, as in ddmmyy, but a digit is not one. Case matters, because
// MM stands for minutes in these patterns.
TEST(SimpleDatePattern, Table) {
    for (auto [pattern, ok] : std::vector<std::pair<std::string, bool>>{
             {"dd.mm.yyyy", true}, {"m/d/yy", true}, {"yy-mm-dd", true}, {"d/m/y", false}, {"dd/MM/yyyy", false},
             {"dd-mmm-yyyy", false}, {"dd/mm/yyyy HH:MM", false}, {"ddmmyy", true}, {"dd/mm", false},
             {"dd/mm/dd", false}, {"dd1mm/yy", false}})
        EXPECT_EQ(forms::is_simple_date_pattern(pattern), ok) << pattern;
}

TEST(CheckedState, CheckBoxGetsAppearancesAndOnlyMatchingWidgetsTurnOn) {
    // Widget 5 has no appearance and must be given one. Widget 6 has the on state "No", so
    // switching the box to "Yes" must leave it off.
    auto doc = form_doc("[5 0 R 6 0 R]",
                        {
                            "<< /FT /Btn /T (box) /Kids [5 0 R 6 0 R] >>",
                            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 0 12 12] >>",
                            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 20 12 32] /AP << /N << /No 7 0 R /Off 7 0 R >> >> >>",
                            test::stream_object(""),
                        },
                        "/AcroForm << /Fields [4 0 R] /NeedAppearances true >>");
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_TRUE(forms::set_checked_state(doc, fields[0], true));
    // A reference to the live document, so the lookups below also see the later change back to
    // off.
    auto& q = doc.qpdf();
    EXPECT_EQ(q.getObject(4, 0).getKey("/V").getName(), "/Yes");
    EXPECT_EQ(q.getObject(5, 0).getKey("/AS").getName(), "/Yes");
    EXPECT_EQ(q.getObject(6, 0).getKey("/AS").getName(), "/Off");
    auto n = q.getObject(5, 0).getKey("/AP").getKey("/N");
    ASSERT_TRUE(n.getKey("/Yes").isStream());
    // The raw size equals the length of the plain text, which shows that the Off stream is stored
    // without compression.
    EXPECT_EQ(n.getKey("/Off").getRawStreamData()->getSize(),
              std::string("0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n0.5 0.5 11 11 re\nB\n").size());
    // All numbers follow from the 12 by 12 rectangle. The border is 1 wide, so its path is inset
    // by 0.5 and measures 11 by 11. The tick scales with the box: its line width is 0.12 * 12 =
    // 1.44, and its first point is 0.22 * 12 = 2.64 and 0.52 * 12 = 6.24.
    EXPECT_EQ(pdf::buffer_string(n.getKey("/Yes").getStreamData()),
              "0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n0.5 0.5 11 11 re\nB\n0 0 0 RG\n1.44 w\n1 J\n1 j\n2.64 6.24 m\n5.04 3.36 "
              "l\n9.36 9.12 l\nS\n");
    auto acroform = q.getRoot().getKey("/AcroForm");
    // The catalog held this dictionary inline, and the change turns it into an object of its own.
    EXPECT_TRUE(acroform.isIndirect());
    // NeedAppearances asks viewers to build appearances themselves, which could replace the
    // streams just written.
    EXPECT_FALSE(acroform.hasKey("/NeedAppearances"));

    // Reads the fields again because the earlier records still describe the box as unchecked.
    ASSERT_TRUE(forms::set_checked_state(doc, forms::read_fields(doc)[0], false));
    EXPECT_EQ(q.getObject(4, 0).getKey("/V").getName(), "/Off");
    EXPECT_EQ(q.getObject(5, 0).getKey("/AS").getName(), "/Off");
}

TEST(CheckedState, RadioTurnsTheOthersOffAndTextIsRefused) {
    // Kids 5, 6 and 7 have the on states a, b and c. Only 7 starts switched on, and 5 and 6 have
    // no AS entry at all.
    auto doc = form_doc("[5 0 R 6 0 R 7 0 R 8 0 R]",
                        {
                            "<< /FT /Btn /Ff 32768 /T (g) /Kids [5 0 R 6 0 R 7 0 R] >>",
                            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 0 9 9] /AP << /N << /a 9 0 R /Off 9 0 R >> >> >>",
                            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 0 9 9] /AP << /N << /b 9 0 R /Off 9 0 R >> >> >>",
                            "<< /Subtype /Widget /Parent 4 0 R /Rect [0 0 9 9] /AS /c /AP << /N << /c 9 0 R /Off 9 0 R >> >> >>",
                            "<< /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 9 9] >>",
                            test::stream_object(""),
                        });
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 4u);
    // Kept as text so that the comparison after the refusal catches a change to any entry of the
    // dictionary.
    const auto before = doc.qpdf().getObject(8, 0).unparse();
    auto refused = forms::set_checked_state(doc, fields[3], true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "this field is not a check box or radio button");
    EXPECT_EQ(doc.qpdf().getObject(8, 0).unparse(), before);

    ASSERT_TRUE(forms::set_checked_state(doc, fields[1], true));
    EXPECT_EQ(doc.qpdf().getObject(4, 0).getKey("/V").getName(), "/b");
    std::vector<std::string> states;
    for (int id : {5, 6, 7}) states.push_back(doc.qpdf().getObject(id, 0).getKey("/AS").getName());
    // Object 7 loses its old state c, and object 5 gets an explicit Off where it had no AS before.
    // Leaving either out could show two buttons on, or one in an undefined state.
    EXPECT_EQ(states, (std::vector<std::string>{"/Off", "/b", "/Off"}));
    EXPECT_TRUE(doc.qpdf().getObject(5, 0).getKey("/AP").getKey("/N").hasKey("/a"));  // untouched
}

namespace {

// A direct item becomes a default ObjectId, so it shows up as a mismatch in the comparison instead
// of being skipped. The array must not be null, since its length is what the tests compare.
std::vector<ObjectId> array_ids(QPDFObjectHandle array) {
    std::vector<ObjectId> out;
    for (auto& item : array.getArrayAsVector()) out.push_back(item.isIndirect() ? item.getObjGen() : ObjectId());
    return out;
}

}  // namespace

TEST(DeleteField, WidgetsAndEmptiedAncestorsGo) {
    // 4: a text field that is its own widget; 5: radio group with kids 6, 7; 8 > 9 > 10:
    // name-only levels above one widget; 11 another kid of 8.
    auto make = [] {
        // Every block below builds its own copy, since deleting changes the document. Annots lists
        // object 4 twice on purpose, and the catalog names an AcroForm object 12 that does not
        // exist.
        return form_doc("[4 0 R 6 0 R 7 0 R 10 0 R 4 0 R 11 0 R]",
                        {
                            "<< /Subtype /Widget /FT /Tx /T (text) /Rect [0 0 9 9] >>",
                            "<< /FT /Btn /Ff 32768 /T (g) /Kids [6 0 R 7 0 R] >>",
                            "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 9 9] >>",
                            "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 9 9] >>",
                            "<< /T (A) /FT /Tx /Kids [9 0 R 11 0 R] >>",
                            "<< /T (B) /Parent 8 0 R /Kids [10 0 R] >>",
                            "<< /Subtype /Widget /T (C) /Parent 9 0 R /Rect [0 0 9 9] >>",
                            "<< /Subtype /Widget /T (D) /Parent 8 0 R /Rect [0 0 9 9] >>",
                        },
                        "/AcroForm 12 0 R");
    };
    // Returns a copy of the first record with this full name. A missing name is reported but does
    // not stop the test, which then goes on with an empty record.
    auto field = [](pdf::PdfDocument& doc, const std::string& name) {
        for (auto& f : forms::read_fields(doc))
            if (f.name == name) return f;
        ADD_FAILURE() << name;
        return forms::FormField{};
    };
    {
        auto doc = make();  // no object 12: the AcroForm is made
        ASSERT_TRUE(forms::delete_field(doc, field(doc, "text")));
        // Both entries for object 4 must go, since one left behind would point at a deleted
        // object. The others keep their order.
        EXPECT_EQ(array_ids(doc.qpdf().getObject(3, 0).getKey("/Annots")),
                  (std::vector<ObjectId>{ObjectId(6, 0), ObjectId(7, 0), ObjectId(10, 0), ObjectId(11, 0)}));
        EXPECT_TRUE(doc.qpdf().getObject(4, 0).isNull());
        EXPECT_TRUE(doc.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").isArray());
    }
    {
        auto doc = make();
        // Index 1 is widget 6, the second entry of Annots. Once it is gone, the same index in a
        // new reading is its sibling 7, so the two calls delete different widgets.
        ASSERT_TRUE(forms::delete_field(doc, forms::read_fields(doc)[1]));
        // Deleting one radio button leaves the group alive with the other.
        EXPECT_EQ(array_ids(doc.qpdf().getObject(5, 0).getKey("/Kids")), std::vector<ObjectId>{ObjectId(7, 0)});
        ASSERT_TRUE(forms::delete_field(doc, forms::read_fields(doc)[1]));
        // The second deletion empties Kids, and the group goes with its last widget.
        EXPECT_TRUE(doc.qpdf().getObject(5, 0).isNull());
    }
    {
        auto doc = make();
        // The full name joins the levels with dots: A is object 8, B is 9 and C is 10. Deleting C
        // empties B, which goes too, but A still has D (object 11), so the climb stops there.
        ASSERT_TRUE(forms::delete_field(doc, field(doc, "A.B.C")));
        EXPECT_TRUE(doc.qpdf().getObject(9, 0).isNull());
        EXPECT_TRUE(doc.qpdf().getObject(10, 0).isNull());
        EXPECT_EQ(array_ids(doc.qpdf().getObject(8, 0).getKey("/Kids")), std::vector<ObjectId>{ObjectId(11, 0)});
    }
    {
        auto doc = make();
        auto f = field(doc, "text");
        // Set by hand on a plain text field, so the refusal depends on this flag of the record and
        // not on the kind of field.
        f.is_signed = true;
        auto refused = forms::delete_field(doc, f);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "a signed field cannot be deleted; signatures stay part of the document");
        // The refusal must come before any change, so the widget is still there.
        EXPECT_FALSE(doc.qpdf().getObject(4, 0).isNull());
    }
}

// Expected lines keep the order of the widgets, with one line for each, which is why the radio
// name "female" appears twice. Unchecked buttons show Off, while a push button has an empty value.
TEST(ReadFields, CorpusForms) {
    struct Case {
        std::string file;
        std::vector<std::string> lines;  // name, kind, value
    } cases[] = {
        {"010-pdflatex-forms_pdflatex-forms.pdf", {"Name|text|", "Check|check box|Off", "Submit|push button|"}},
        {"012-libreoffice-form_libreoffice-form.pdf",
         {"Last Name|text|", "First Name|text|Alice", "Birthday|text|", "female|radio button|Off",
          "female|radio button|Off", "Nationality|choice|", "gdpr|check box|Off", "other|check box|Off",
          "First Name_2|text|Bob"}},
    };
    // Stops at the first file that cannot be opened, because the loop body dereferences the
    // result.
    for (const auto& c : cases) {
        auto opened = pdf::open_pdf_file(test::corpus_dir() / "pdf" / c.file);
        ASSERT_TRUE(opened) << c.file;
        std::vector<std::string> lines;
        for (const auto& f : forms::read_fields(opened->document))
            lines.push_back(f.name + "|" + std::string(forms::kind_name(f.kind)) + "|" + f.value);
        EXPECT_EQ(lines, c.lines) << c.file;
    }
}

TEST(FormFiles, ANumberPlacedByTheDesignerIsShownAsAnAmountEverywhere) {
    test::TempDir dir;
    const auto probe = test::probe_path().string();
    ASSERT_EQ(test::run({probe, "sample-form", (dir / "form.pdf").string()}).exit_code, 0);
    // The value is given without grouping and with one decimal. The field's format must turn
    // 1234.5 into 1,234.50 in the drawn appearance, which is what both text searches below look
    // for.
    auto filled = test::run({probe, "fill", (dir / "form.pdf").string(), (dir / "out.pdf").string(), "amount=1234.5"});
    ASSERT_EQ(filled.exit_code, 0) << filled.out;
    auto opened = core::pdf::open_pdf_file(dir / "out.pdf");
    ASSERT_TRUE(opened);
    // Without this flag a file that lost the field would pass, as the loop would simply find
    // nothing to check.
    bool found = false;
    for (const auto& f : core::forms::read_fields(opened->document)) {
        if (f.name != "amount") continue;
        found = true;
        EXPECT_TRUE((std::holds_alternative<core::forms::format::Amount>(f.format)));
    }
    EXPECT_TRUE(found);
    // Both independent readers draw the field's appearance as this program wrote it.
    auto mupdf = test::run({"mutool", "draw", "-F", "txt", "-o", "-", (dir / "out.pdf").string(), "1"});
    // Needs mutool, and the check after it pdftotext, to be installed and found by name.
    EXPECT_NE(mupdf.out.find("1,234.50"), std::string::npos) << mupdf.out;
    auto poppler = test::run({"pdftotext", (dir / "out.pdf").string(), "-"});
    EXPECT_NE(poppler.out.find("1,234.50"), std::string::npos) << poppler.out;
}

TEST(FormFiles, APasswordSetByAScriptNeverReachesTheFile) {
    // "trigger" puts a value into the password field "pin" when it is filled in: while it is
    // checked (V), or while its value is shown (F, after the other changes are stored).
    const auto form = [](const std::string& action) {
        return test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R] >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pin) /Ff 8192 /Rect [10 10 150 30] /DA (/Helv 12 Tf 0 g) >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (trigger) /Rect [10 50 150 70] /DA (/Helv 12 Tf 0 g) "
             "/AA << /" + action +
                 " << /S /JavaScript /JS (this.getField\\(\"pin\"\\).value = \"Pin\" + \\(4000 + 321\\);) >> >> >>"},
            "/Root 1 0 R");
    };
    test::TempDir dir;
    const auto probe = test::probe_path().string();
    // The third case types the password in directly, with no script involved, and it must stay out
    // of the file just the same.
    for (const auto& [action, value] : {std::pair{"V", "trigger=go"}, {"F", "trigger=go"}, {"V", "pin=Pin4321"}}) {
        SCOPED_TRACE(std::string(action) + " " + value);
        test::write_file(dir / "form.pdf", form(action));
        auto filled = test::run({probe, "fill", (dir / "form.pdf").string(), (dir / "out.pdf").string(), value});
        // Leaving the password out is not an error: the fill still has to succeed and write a
        // file.
        ASSERT_EQ(filled.exit_code, 0) << filled.out;
        // Rewrites the output with streams unpacked and no object streams. In a compressed file
        // the search below could miss a stored password and pass for the wrong reason.
        ASSERT_EQ(test::run({"qpdf", "--qdf", "--object-streams=disable", (dir / "out.pdf").string(),
                             (dir / "plain.pdf").string()})
                      .exit_code,
                  0);
        const std::string plain = test::read_file(dir / "plain.pdf");
        EXPECT_EQ(plain.find("Pin4321"), std::string::npos);
        // Finding the script also proves that the search works on readable text, so the absence
        // checked above means something.
        EXPECT_NE(plain.find("4000 + 321"), std::string::npos);  // the script is there, its result is not
    }
}
