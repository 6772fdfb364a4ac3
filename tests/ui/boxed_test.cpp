#include "ui/boxed.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Counted {
    static inline int alive = 0;
    std::string text;
    explicit Counted(std::string t) : text(std::move(t)) { ++alive; }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++alive; }
    Counted& operator=(Counted&& other) noexcept {
        text = std::move(other.text);
        return *this;
    }
    ~Counted() { --alive; }
};

// The canvas takes the document out of its box and puts it back every frame, and the frame's
// callers hold the document by reference across frames: the value must stay where it is.
TEST(Boxed, EmptyingAndFillingAgainKeepsTheValuesAddress) {
    ui::Boxed<Counted> box;
    EXPECT_FALSE(box);
    Counted& first = box.emplace("one");
    const Counted* where = &first;
    for (int frame = 0; frame < 3; ++frame) {
        Counted taken = std::move(*box);
        box.reset();
        EXPECT_FALSE(box.has_value());
        // Blocks of the value's sizes taken meanwhile, so that a value made anew could not
        // land where the old one was by the allocator's chance.
        std::vector<std::unique_ptr<char[]>> meanwhile;
        for (std::size_t size : {sizeof(Counted), sizeof(std::optional<Counted>)})
            meanwhile.push_back(std::make_unique<char[]>(size));
        box = std::move(taken);
        ASSERT_TRUE(box);
        EXPECT_EQ(&*box, where);
        EXPECT_EQ(box->text, "one");
    }
    box = std::optional<Counted>{};
    EXPECT_FALSE(box);
    box = std::optional<Counted>{Counted("two")};
    EXPECT_EQ(&*box, where);
    EXPECT_EQ(box->text, "two");
    box = std::nullopt;
    EXPECT_EQ(Counted::alive, 0) << "emptying the box ends its value";
}

TEST(Boxed, MovingABoxMovesTheValueIntoTheOthersSlotAndEmptiesIt) {
    {
        ui::Boxed<Counted> shown;
        const Counted* where = &shown.emplace("shown");
        ui::Boxed<Counted> parked;
        parked.emplace("parked");
        shown = std::move(parked);
        EXPECT_EQ(&*shown, where) << "as an optional, the value lands in the box assigned to";
        EXPECT_EQ(shown->text, "parked");
        EXPECT_FALSE(parked);
        EXPECT_EQ(Counted::alive, 1);

        ui::Boxed<Counted> empty;
        shown = std::move(empty);
        EXPECT_FALSE(shown);
        EXPECT_EQ(Counted::alive, 0);

        ui::Boxed<Counted> made(std::move(parked));
        EXPECT_FALSE(made);
        made.emplace("made");
        ui::Boxed<Counted> taken(std::move(made));
        EXPECT_FALSE(made);
        EXPECT_EQ(taken->text, "made");
    }
    EXPECT_EQ(Counted::alive, 0) << "a box that goes ends its value";
}

}  // namespace
