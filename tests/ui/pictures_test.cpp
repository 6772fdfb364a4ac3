// Swapping a placed picture for another as one edit.
#include "ui/pictures.hpp"

#include "ui/app.hpp"
#include "ui/view/hit.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

TEST(ReplacePicture, KeepsPlaceAndSizeAndUndoes) {
    ui::App app;
    // A 4 by 4 pixel picture, placed 100 points wide and 50 high. The record has no path, as
    // nothing was read from disk.
    auto doc = ui::view::document_record(test::parse(test::make_picture_pdf(4, 4, 100, 50)), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    // Used through all the edits and the undo below, which relies on them changing the active
    // document in place.
    auto& d = *app.active;
    const auto before = ui::view::page_pictures(d, 0);
    ASSERT_EQ(before->size(), 1u);
    // A copy, so the values from before the edit are still there to compare with.
    const auto old = (*before)[0];

    // Two pixels wide and three high at four bytes each, so both size and shape differ from the
    // old picture. The corners on the page must stay the same all the same.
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

TEST(PictureActions, TurnsAndMirrorsKeepTheCentreAndTheSelection) {
    ui::App app;
    auto doc = ui::view::document_record(test::parse(test::make_picture_pdf(4, 4, 100, 50)), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    auto& d = *app.active;
    const auto first = (*ui::view::page_pictures(d, 0))[0];
    const auto centre = ui::view::picture_centre(first);
    // The actions work on the selected picture, so the selection has to survive each edit or the
    // next action would have nothing to act on.
    app.selection = ui::PictureSelection{0, 0};

    ui::apply_picture_action(app, ui::PictureAction::RotateLeft);
    auto turned = (*ui::view::page_pictures(d, 0))[0];
    EXPECT_NEAR(ui::view::picture_centre(turned).x, centre.x, 1e-6);
    EXPECT_NEAR(ui::view::picture_centre(turned).y, centre.y, 1e-6);
    // Turned a quarter: 50 wide and 100 high now.
    EXPECT_NEAR(std::abs(turned.quad[1].y - turned.quad[0].y), 100, 1e-6);
    ASSERT_NE(std::get_if<ui::PictureSelection>(&app.selection), nullptr);

    ui::apply_picture_action(app, ui::PictureAction::RotateRight);
    const auto back = (*ui::view::page_pictures(d, 0))[0];
    // Left and then right puts each corner back in its own place, not just the outline.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(back.quad[k].x, first.quad[k].x, 1e-6);
        EXPECT_NEAR(back.quad[k].y, first.quad[k].y, 1e-6);
    }
    ui::apply_picture_action(app, ui::PictureAction::MirrorLeftRight);
    const auto mirrored = (*ui::view::page_pictures(d, 0))[0];
    // Mirroring swaps the corners across the centre: corner 0 now lies where corner 1 was.
    EXPECT_NEAR(mirrored.quad[0].x, first.quad[1].x, 1e-6);
    // Turn, turn back and mirror are three steps; the two turns do not cancel each other in the
    // history.
    EXPECT_EQ(d.undo.size(), 3u);
    ASSERT_NE(std::get_if<ui::PictureSelection>(&app.selection), nullptr);

    ui::apply_picture_action(app, ui::PictureAction::Delete);
    EXPECT_TRUE(ui::view::page_pictures(d, 0)->empty());
}
