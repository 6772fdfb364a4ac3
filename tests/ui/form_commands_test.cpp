// The Forms ribbon's document commands on a whole application object.
#include "ui/form_commands.hpp"

#include "core/forms/forms.hpp"
#include "ui/app.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

// Opens a real file through a headless frame and flattens a form in which only one of the two
// fields can be drawn.
TEST(FormCommands, FlattenFormIsOneUndoableEditWithItsNotice) {
    test::TempDir dir;
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    const fs::path file = dir / "form.pdf";
    // The text field has a value to draw. "b" is a push button with neither an appearance nor a
    // caption, so there is nothing to put on the page.
    test::write_file(file, test::make_pdf(
                               {
                                   "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
                                   "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
                                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (Ann) /Rect [10 10 110 30] >>",
                                   "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [10 50 110 80] >>",
                               },
                               "/Root 1 0 R"));
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {file}));
    ASSERT_TRUE(app.active);
    ui::flatten_form(app);
    ASSERT_TRUE(app.status);
    // The notice counts both outcomes, so a field left behind is not passed over in silence.
    EXPECT_EQ(app.status->text, "1 fields flattened. 1 field could not be drawn and stays a field.");
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_TRUE(app.active->modified);
    // Read from the live model after the edit: the text field is gone as a field, and the button
    // is still one.
    auto fields = core::forms::read_fields(app.active->pdf);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, "b");
}

}  // namespace
