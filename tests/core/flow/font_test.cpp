/*
 * Checks how bold, italic and basic metrics are read from a font face, using one real font whose
 * table bytes are patched for each case. EditedFace loads the file, its chained calls overwrite
 * bytes found through the font's table directory, and face() hands a snapshot to face_style_flags
 * or new_flow_font. Edits look a table up by its tag, so a table has to be edited before it is
 * dropped.
 */
#include "flow_fixture.hpp"

#include "core/flow/font.hpp"
#include "core/pdf/save.hpp"

#include <cmath>
#include <cstring>

namespace {

using namespace core::flow;

// A copy of DejaVu Serif with its OS/2 and post tables edited in place.
class EditedFace {
public:
    EditedFace() {
        auto bytes = core::pdf::read_file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
        if (!bytes) throw std::runtime_error("DejaVu Serif is not installed");
        data_ = std::move(*bytes);
    }
    // In OS/2 the version is at offset 0, the weight class at 4 and the selection flags at 62.
    // Among the flags 0x01 is italic, 0x20 bold, 0x40 regular and 0x200 oblique.
    EditedFace& os2(uint16_t version, uint16_t weight, uint16_t selection) {
        size_t at = table("OS/2");
        put16(at, version);
        put16(at + 4, weight);
        put16(at + 62, selection);
        return *this;
    }
    EditedFace& italic_angle(int32_t degrees) {
        size_t at = table("post");
        // The angle is 16.16 fixed point: -12 becomes -786432, which the unsigned cast keeps as
        // the bits 0xFFF40000.
        put32(at + 4, static_cast<uint32_t>(degrees * 65536));
        return *this;
    }
    // Renames the table's tag so that readers no longer find it, or shortens its length.
    EditedFace& drop(const char* tag) {
        std::memcpy(&data_[entry(tag)], "zzzz", 4);
        return *this;
    }
    EditedFace& shorten(const char* tag, uint32_t length) {
        // Only the length in the directory record changes; the table's bytes stay where they were.
        put32(entry(tag) + 12, length);
        return *this;
    }
    core::fonts::FaceData face() const {
        // Copies the bytes, so later edits to this object don't reach a face already handed out.
        return {"Edited", std::make_shared<const std::string>(data_), 0};
    }

private:
    uint32_t get32(size_t at) const {
        auto p = reinterpret_cast<const unsigned char*>(data_.data() + at);
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    void put16(size_t at, uint16_t v) { data_[at] = char(v >> 8), data_[at + 1] = char(v); }
    void put32(size_t at, uint32_t v) { put16(at, uint16_t(v >> 16)), put16(at + 2, uint16_t(v)); }
    // Returns the offset of the 16-byte directory record: tag, checksum, table offset at 8, length
    // at 12. Records follow a 12-byte header. The tag must have exactly four characters to match.
    size_t entry(const char* tag) const {
        const size_t tables = (uint8_t(data_[4]) << 8) | uint8_t(data_[5]);
        for (size_t i = 0; i < tables; ++i)
            if (data_.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
        throw std::runtime_error(std::string("no table ") + tag);
    }
    size_t table(const char* tag) const { return get32(entry(tag) + 8); }
    std::string data_;
};

TEST(FlowFont, BoldAndItalicFromTheFaceTables) {
    struct Case {
        const char* name;
        EditedFace face;
        bool bold, italic;
    };
    // The weights 500 and 600 enclose the point where weight alone makes a face bold.
    Case cases[] = {
        {"weight 500", EditedFace().os2(4, 500, 0x40).italic_angle(0), false, false},
        {"weight 600", EditedFace().os2(4, 600, 0x40).italic_angle(0), true, false},
        {"bold flag", EditedFace().os2(4, 400, 0x20).italic_angle(0), true, false},
        {"no OS/2, slanted", EditedFace().italic_angle(-12).drop("OS/2"), false, true},
        {"oblique flag in version 3", EditedFace().os2(3, 400, 0x200).italic_angle(0), false, false},
        {"oblique flag in version 4", EditedFace().os2(4, 400, 0x200).italic_angle(0), false, true},
        {"italic flag", EditedFace().os2(1, 400, 0x01).italic_angle(0), false, true},
        // Too short for the selection flags: only the weight counts.
        {"short OS/2", EditedFace().os2(4, 700, 0x21).italic_angle(0).shorten("OS/2", 10), true, false},
        {"short OS/2, light", EditedFace().os2(4, 300, 0x21).italic_angle(0).shorten("OS/2", 10), false, false},
    };
    for (auto& c : cases) {
        FaceStyleFlags flags = face_style_flags(c.face.face());
        EXPECT_EQ(flags.bold, c.bold) << c.name;
        EXPECT_EQ(flags.italic, c.italic) << c.name;
    }
}

TEST(FlowFont, NewFlowFont) {
    auto out = core::pdf::new_pdf();
    // The italic bit is clear here, so italic can only come from the angle of -10.
    auto font = new_flow_font(out.document, EditedFace().os2(1, 700, 0x20).italic_angle(-10).face());
    ASSERT_TRUE(font) << core::pdf::core_error_text(font.error());
    EXPECT_TRUE(font->bold);
    EXPECT_TRUE(font->italic);
    EXPECT_NEAR(font->ascent, font->font.ascender() / 2048.0, 1e-12);
    EXPECT_GT(font->descent, 0);
    EXPECT_GT(font->missing_advance, 0);
    // Has to be read before the first advance() call below. NaN equals nothing, itself included,
    // hence isnan.
    EXPECT_TRUE(std::isnan(font->advances[U'a']));  // nothing measured when made
    EXPECT_GT(font->advance(U'a'), 0);
    EXPECT_EQ(font->advance(U'\u4E2D'), -1);

    core::fonts::FaceData broken{"Broken", std::make_shared<const std::string>("not a font at all"), 0};
    EXPECT_FALSE(new_flow_font(out.document, broken));
}

}  // namespace
