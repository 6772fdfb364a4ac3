// Swapping a placed picture for another as one edit.
#include "ui/pictures.hpp"

#include "ui/app.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

TEST(ReplacePicture, KeepsPlaceAndSizeAndUndoes) {
    ui::App app;
    auto doc = ui::view::document_record(test::parse(test::make_picture_pdf(4, 4, 100, 50)), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    auto& d = *app.active;
    const auto before = ui::view::page_pictures(d, 0);
    ASSERT_EQ(before->size(), 1u);
    const auto old = (*before)[0];

    core::pages::PicturePixels pixels{std::vector<std::uint8_t>(2 * 3 * 4, 0x80), 2, 3};
    ASSERT_TRUE(ui::apply_edit_replace_picture(app, d, pixels, 0, 0));
    const auto after = ui::view::page_pictures(d, 0);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].width, 2);
    EXPECT_EQ((*after)[0].height, 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR((*after)[0].quad[k].x, old.quad[k].x, 1e-6);
        EXPECT_NEAR((*after)[0].quad[k].y, old.quad[k].y, 1e-6);
    }
    EXPECT_EQ(d.undo.size(), 1u);

    // A placement that is not there changes nothing and says so.
    EXPECT_FALSE(ui::apply_edit_replace_picture(app, d, pixels, 0, 7));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(d.undo.size(), 1u);

    ui::undo_redo(app, false);
    EXPECT_EQ((*ui::view::page_pictures(d, 0))[0].width, old.width);
}
