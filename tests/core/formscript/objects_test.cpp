// What scripts read and write of the host objects, and the host methods, on a small form.
#include "core/formscript/objects.hpp"

#include "core/formscript/runner.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace core::formscript;

namespace {

std::string form_bytes() {
    // Entries are numbered from 1 in list order. Object 6 is the group a; its children 10 and 11
    // are the fields b and c, with the separate widgets 5 and 7. Full names join the parts with a
    // dot, as in a.b. Object 12 is the empty appearance that gives the check box its states Yes
    // and Off.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R] >>",
            // 4: text field n with value " 007 ", hidden and printed, a blue DA and a background
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (n) /V ( 007 ) /F 6 /DA (/Helv 12 Tf 0 0 1 rg) "
            "/MK << /BG [1 0.5 0] >> /Rect [10 10 110 30] >>",
            // 5: widget of the group field a.b, whose parent a has Ff 4096 and DV
            "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 40 110 60] >>",
            "<< /T (a) /FT /Tx /Ff 4096 /DV (dflt) /Kids [10 0 R 11 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /Rect [10 70 110 90] >>",
            // 8: check box without V
            "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /Rect [10 100 24 114] "
            "/AP << /N << /Yes 12 0 R /Off 12 0 R >> >> >>",
            // 9: list box with three items
            "<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /V (2) /Opt [[(1) (One)] (2) [(3) (Three)]] "
            "/Rect [10 130 110 190] >>",
            "<< /Kids [5 0 R] /Parent 6 0 R /T (b) >>",
            "<< /Kids [7 0 R] /Parent 6 0 R /T (c) /V (12,50) >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] /Length 0 >>\nstream\n\nendstream",
        },
        "/Root 1 0 R");
}

// A form with its session and host, kept together so that several scripts can run on the same
// document and the test can then inspect it.
struct Scripted {
    // Members are initialised in this order, and each needs those before it: the session is
    // prepared from doc, and the host takes both. Reordering them would use members that are not
    // built yet.
    core::pdf::PdfDocument doc = test::parse(form_bytes());
    std::unique_ptr<FormSession> session = prepare_form_session(doc);
    FormHost host{doc, session->state};

    // Wraps the script in a function so that it can use return, and passes the result out through
    // event.value. Called this way, this is the global object, which is why scripts can write
    // this.numPages.
    std::string run(const std::string& script) {
        // "héllo" is six bytes but five characters; event.selStart is expected to be 5, so
        // positions count characters.
        FormEvent ev{0, {}, core::js::ScriptValue::from_str("h\xC3\xA9llo"), "Keystroke", "Field"};
        auto left = host.run_script(session->interpreter, "test", "event.value = (function () { " + script + " })();",
                                    ev);
        // A fixture may run several scripts, so the latest problem is the one that belongs to this
        // run.
        if (!left) return "failed: " + (session->state.problems.empty() ? "" : session->state.problems.back());
        return host.value_text(session->interpreter, left->value, "?");
    }
};

}  // namespace

TEST(HostObjects, Reads) {
    struct Case {
        const char* script;
        // " 007 " reads as the number 7 while valueAsString keeps the text, and "12,50" stays a
        // string. /F 6 sets the hidden and print bits, 2 and 4, yet display 1 makes print false.
        // List positions outside the range give the last item, so -1 and 99 both yield "3".
        // numFields is 5 because the group a is not counted. Writing zoom has no effect, whereas
        // the unknown name foo becomes a global.
        const char* result;
    } cases[] = {
        {"var v = getField('n').value; return typeof v + ' ' + v;", "number 7"},
        {"return '[' + getField('n').valueAsString + ']';", "[ 007 ]"},
        {"var v = getField('a.c').value; return typeof v + ' ' + v;", "string 12,50"},
        {"return getField('box').value;", "Off"},
        {"var f = getField('a.b'); return f.multiline + ' ' + f.readonly + ' ' + f.defaultValue;", "true false dflt"},
        {"var f = getField('n'); return f.display + ' ' + f.hidden + ' ' + f.print;", "1 true false"},
        {"var f = getField('n'); return f.textSize + ' ' + f.textColor + ' ' + f.bgColor;", "12 RGB,0,0,1 RGB,1,0.5,0"},
        {"return getField('a.b').textColor + ' ' + getField('a.b').textSize;", "G,0 0"},
        {"var f = getField('list'); return f.type + ' ' + f.numItems + ' ' + f.currentValueIndices;", "listbox 3 1"},
        {"var f = getField('list'); return f.getItemAt(-1) + f.getItemAt(99) + f.getItemAt(0, false);", "33One"},
        {"return getField('n').rect.join(' ') + ' / ' + getField('n').page;", "10 30 110 10 / 0"},
        {"return getField('a').getArray().length + ' ' + (getField('a') == getField('a'));", "2 true"},
        {"return getField('a.') + ' ' + getField('zz') + ' ' + getField('b');", "null null null"},
        {"return numPages + ' ' + this.numPages + ' ' + this.numFields;", "1 1 5"},
        {"this.zoom = 50; this.foo = 1; return this.zoom + ' ' + foo;", "100 1"},
        {"return event.selStart + ' ' + event.change.length + ' ' + event.source;", "5 0 null"},
        {"return app.alert('x') + ' ' + app.alert('y', 0, 2) + ' ' + app.alert({cMsg: 'z', nType: 3});", "1 4 4"},
        {"return app.response('Name?') + ' ' + typeof app.setTimeOut('f()', 10);", "null object"},
        {"return this.getPageBox().join(' ') + ' ' + this.getPageRotation(5);", "0 400 300 0 0"},
        {"try { this.getPageBox('Crop', 5); } catch (e) { return e.message; }", "there is no such page"},
        {"return this.getNthFieldName(-1) + ' ' + this.getNthFieldName(1) + '|' + this.getNthFieldName(99) + '|';",
         "n a.b||"},
        {"return color.convert(['CMYK', 0, 0, 0, 1], 'RGB') + ' ' + color.convert(color.red, 'G');", "RGB,0,0,0 G,0.3"},
        {"return color.equal(color.black, ['RGB', 0, 0, 0]) + ' ' + display.hidden + ' ' + font.HelvB;",
         "true 1 Helvetica-Bold"},
        {"return util.printx('(999) 999-9999', '5551234567') + ' ' + util.printf('%,0.2f', 1234.5);",
         "(555) 123-4567 1,234.50"},
        {"return typeof app.alert + ' ' + (this.resetForm === this.resetForm);", "function false"},
        {"console.println('x'); return String(console.anything);", "undefined"},
    };
    for (const auto& c : cases) {
        // Built inside the loop because some scripts set globals or fields that later cases must
        // not see.
        Scripted s;
        EXPECT_EQ(s.run(c.script), c.result) << c.script;
    }
}

TEST(HostObjects, WritesChangeTheDocument) {
    Scripted s;
    // Object 10 has none of these keys at first: flags come from its parent and the /DA from the
    // form. Writing copies the inherited value, changes it and stores it on the field, so a.c is
    // not affected.
    EXPECT_EQ(s.run("var f = getField('a.b'); f.readonly = true; f.textSize = 2000; f.charLimit = 12.9;"
                    "f.alignment = 'center'; f.fillColor = ['RGB', 1, 0.5, 0]; return 'ok';"),
              "ok");
    auto b = s.doc.qpdf().getObject(10, 0);
    EXPECT_EQ(b.getKey("/Ff").getIntValue(), 4097);  // the parent's bits, on the field itself
    // 2000 is held at the limit of 1000. The font and colour come from the form's default /DA.
    EXPECT_EQ(b.getKey("/DA").getStringValue(), "/Helv 1000 Tf 0 g");
    // The fraction is cut off, not rounded: 12.9 gives 12.
    EXPECT_EQ(b.getKey("/MaxLen").getIntValue(), 12);
    EXPECT_EQ(b.getKey("/Q").getIntValue(), 1);
    // The fill colour belongs to the look of the widget, object 5, and not to the field, object
    // 10.
    auto bg = s.doc.qpdf().getObject(5, 0).getKey("/MK").getKey("/BG");
    ASSERT_EQ(bg.getArrayNItems(), 3);
    // Whole components are stored as integers and 0.5 as a real.
    EXPECT_TRUE(bg.getArrayItem(0).isInteger());
    EXPECT_TRUE(bg.getArrayItem(1).isReal());
    EXPECT_EQ(s.doc.qpdf().getObject(6, 0).getKey("/Ff").getIntValue(), 4096);  // the parent is left alone

    Scripted t;
    // CMYK 0, 1, 1, 0 is converted to RGB red before it is stored. Setting print does not lift the
    // hidden flag, so display still reads 1.
    EXPECT_EQ(t.run("var f = getField('n'); f.textColor = ['CMYK', 0, 1, 1, 0]; f.print = true; "
                    "return f.display;"),
              "1");
    EXPECT_EQ(t.doc.qpdf().getObject(4, 0).getKey("/DA").getStringValue(), "/Helv 12 Tf 1 0 0 rg");
    // 7 is no display value and is treated as 0, visible.
    EXPECT_EQ(t.run("var f = getField('n'); f.display = 7; return f.display + ' ' + f.print;"), "0 true");

    Scripted u;
    // Position -1 appends, giving four items, and deleting the first leaves three, so e is now at
    // index 2.
    EXPECT_EQ(u.run("var f = getField('list'); f.insertItemAt('L', 'e', -1); f.deleteItemAt(0);"
                    "return f.numItems + ' ' + f.getItemAt(2);"),
              "3 e");
    auto opt = u.doc.qpdf().getObject(9, 0).getKey("/Opt");
    ASSERT_EQ(opt.getArrayNItems(), 3);
    EXPECT_EQ(opt.getArrayItem(0).getStringValue(), "2");
    // An item with its own label is stored as a pair, export value first and label second; "2" has
    // none and stays a plain string.
    EXPECT_EQ(opt.getArrayItem(2).getArrayItem(1).getStringValue(), "L");

    Scripted v;
    // Writing to the group a sets the value of both fields below it.
    EXPECT_EQ(v.run("getField('a').value = 'both'; return getField('a.b').value + getField('a.c').value;"),
              "bothboth");
    // The checked value is "Yes" because that is the box's state name in its appearance
    // dictionary.
    EXPECT_EQ(v.run("var f = getField('box'); f.checkThisBox(0); return f.value + ' ' + f.isBoxChecked(0);"),
              "Yes true");
}

TEST(HostObjects, BudgetsAndRequests) {
    Scripted s;
    EXPECT_EQ(s.run("this.pageNum = 0; this.pageNum = 1; this.pageNum = -1; app.execMenuItem('Print');"
                    "this.submitForm('MAILTO:a@b'); this.submitForm('mail:x'); app.launchURL('https://x');"
                    "return 'ok';"),
              "ok");
    const auto& r = s.host.outcome.requests;
    // Eight statements give five requests: of the three page changes just one counts, as the form
    // has a single page.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, ViewerRequest::Kind::GoToPage);
    EXPECT_EQ(r[1].kind, ViewerRequest::Kind::Print);
    // The scheme is matched without regard to case, so MAILTO: mails the form, while "mail:x" is
    // an ordinary submit target.
    EXPECT_EQ(r[2].kind, ViewerRequest::Kind::MailForm);
    EXPECT_EQ(r[3].kind, ViewerRequest::Kind::Submit);
    EXPECT_EQ(r[3].text, "mail:x");
    EXPECT_EQ(r[4].text, "https://x");
    // Twenty-one requests keep twenty; equal messages in a row keep one.
    s.run("for (var i = 0; i < 30; i++) this.print(); app.alert('a'); app.alert('a'); app.alert('b'); return 1;");
    EXPECT_EQ(s.host.outcome.requests.size(), 20u);
    // Only neighbours are compared: a, a, b gives a, b.
    EXPECT_EQ(s.host.outcome.messages, (std::vector<std::string>{"a", "b"}));
    // A read in a loop reaches the step budget instead of running on.
    EXPECT_EQ(s.run("while (true) getField('zz'); return 1;"),
              "failed: test did not finish: the script ran for too long and was stopped.");
}
