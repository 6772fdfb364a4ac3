#include "core/pdf/error.hpp"

#include "core/content/codec.hpp"
#include "core/content/picture.hpp"
#include "core/fonts/face.hpp"
#include "core/forms/create.hpp"
#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using core::pdf::CoreError;
using core::pdf::CoreErrorKind;

// Each kind a caller tells apart has a sentence of its own, shown where a site gives none;
// a site's sentence always wins.
TEST(CoreError, EachKindHasItsOwnSentenceAndASiteSentenceWins) {
    const CoreErrorKind kinds[] = {CoreErrorKind::PasswordRequired, CoreErrorKind::WrongPassword,
                                   CoreErrorKind::Damaged,          CoreErrorKind::TooLarge,
                                   CoreErrorKind::Unsupported,      CoreErrorKind::Refused,
                                   CoreErrorKind::Invalid,          CoreErrorKind::Internal};
    std::set<std::string> sentences;
    for (CoreErrorKind kind : kinds) {
        const CoreError plain = CoreError::of(kind);
        EXPECT_FALSE(plain.text.empty()) << int(kind);
        EXPECT_EQ(core::pdf::core_error_text(plain), core::pdf::core_error_kind_text(kind)) << int(kind);
        sentences.insert(plain.text);
        const CoreError told = CoreError::of(kind, "The site says so.");
        EXPECT_EQ(told.kind, kind);
        EXPECT_EQ(core::pdf::core_error_text(told), "The site says so.");
    }
    EXPECT_EQ(sentences.size(), std::size(kinds));
    EXPECT_EQ(core::pdf::core_error_text(CoreError::too_large()),
              "This document is too large or too deeply nested to convert.");
    // An I/O failure with a sentence of its own shows it instead of the system's words.
    CoreError io = CoreError::io_error(std::error_code(ENOENT, std::generic_category()));
    io.text = "The ID could not be saved.";
    EXPECT_EQ(core::pdf::core_error_text(io), "The ID could not be saved.");
}

// A sentence written once for each part of the input: the part and the cause are fields, the
// words around them the error's own.
TEST(CoreError, APartAndItsCauseMakeTheSentence) {
    const CoreError cut = CoreError::too_large("The entry is too large.");
    const CoreError disk = CoreError::io_error(std::error_code(ENOSPC, std::generic_category()));
    struct Case {
        CoreError error;
        CoreErrorKind kind;
        std::string part, cause, shown;
    } cases[] = {
        {CoreError::damaged_part("e-book"), CoreErrorKind::Damaged, "e-book", "", "This e-book is damaged and cannot be read."},
        {CoreError::unreadable_part("archive", cut), CoreErrorKind::TooLarge, "archive", "The entry is too large.",
         "The archive cannot be read: The entry is too large."},
        {CoreError::unreadable_part("archive", disk), CoreErrorKind::Io, "archive", std::string(core::pdf::kDiskFullText),
         "The archive cannot be read: " + std::string(core::pdf::kDiskFullText)},
        // The cause's own sentence is made from its fields too.
        {CoreError::unreadable_part("archive", CoreError::damaged_part("EPUB book")), CoreErrorKind::Damaged, "archive",
         "This EPUB book is damaged and cannot be read.",
         "The archive cannot be read: This EPUB book is damaged and cannot be read."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind) << c.shown;
        EXPECT_TRUE(c.error.text.empty()) << c.shown;
        EXPECT_EQ(c.error.part, c.part);
        EXPECT_EQ(c.error.cause, c.cause);
        EXPECT_EQ(core::pdf::core_error_text(c.error), c.shown);
    }
    // The operating system's error stays for callers that tell a full disk apart.
    EXPECT_EQ(CoreError::unreadable_part("archive", disk).io, disk.io);
    // A site's own sentence still wins over the part.
    CoreError told = CoreError::damaged_part("e-book");
    told.text = "The site says so.";
    EXPECT_EQ(core::pdf::core_error_text(told), "The site says so.");
}

// A page the document does not have is named counted from 1, whichever site asked for it.
TEST(CoreError, AMissingPageIsNamedCountedFromOne) {
    const struct {
        std::size_t index;
        std::string shown;
    } cases[] = {{0, "page 1 does not exist"}, {5, "page 6 does not exist"}, {41, "page 42 does not exist"}};
    for (const auto& c : cases) {
        const CoreError missing = CoreError::no_such_page(c.index);
        EXPECT_EQ(missing.kind, CoreErrorKind::Invalid) << c.shown;
        EXPECT_EQ(missing.page, c.index) << c.shown;
        EXPECT_EQ(core::pdf::core_error_text(missing), c.shown);
    }
    // As the cause of another failure it keeps its number.
    EXPECT_EQ(core::pdf::core_error_text(CoreError::unreadable_part("archive", CoreError::no_such_page(2))),
              "The archive cannot be read: page 3 does not exist");
    CoreError told = CoreError::no_such_page(2);
    told.text = "The site says so.";
    EXPECT_EQ(core::pdf::core_error_text(told), "The site says so.");
}

// A fault several sites report is made by its module's one constructor: each has its kind and
// a sentence of its own, and as a cause it keeps that sentence.
TEST(CoreError, EachNamedFaultHasItsKindAndOneSentence) {
    namespace content = core::content;
    namespace fonts = core::fonts;
    namespace forms = core::forms;
    namespace pages = core::pages;
    const CoreError broken = CoreError::damaged("premature end of data");
    const CoreError refused = CoreError::unsupported("two components");
    const CoreError cut = CoreError::too_large("the picture is too large");
    const struct {
        CoreError error;
        CoreErrorKind kind;
        std::string shown;
    } cases[] = {
        {fonts::unknown_font_format(), CoreErrorKind::Damaged, "unknown magic"},
        {fonts::malformed_font(), CoreErrorKind::Damaged, "malformed font"},
        {fonts::font_subsetting_failed(), CoreErrorKind::Damaged, "subsetting of font failed"},
        {forms::field_takes_no_text(), CoreErrorKind::Invalid, "this field does not take text"},
        {forms::field_is_no_toggle(), CoreErrorKind::Invalid, "this field is not a check box or radio button"},
        {forms::unplaceable_field_kind(), CoreErrorKind::Unsupported, "this kind of field cannot be placed"},
        {pages::page_listed_twice(), CoreErrorKind::Invalid, "a page was listed twice"},
        {pages::no_page_left(), CoreErrorKind::Invalid, "a document needs at least one page"},
        {CoreError::unreadable_part("font Broken", fonts::unknown_font_format()), CoreErrorKind::Damaged,
         "The font Broken cannot be read: unknown magic"},
        // A failed step keeps its cause's kind and puts the cause's sentence after its own.
        {CoreError::unembeddable_part("font Broken", refused), CoreErrorKind::Unsupported,
         "font Broken cannot be embedded: two components"},
        {fonts::font_embedding_failed(fonts::font_subsetting_failed()), CoreErrorKind::Damaged,
         "font embedding failed: subsetting of font failed"},
        {fonts::font_embedding_failed(cut), CoreErrorKind::TooLarge, "font embedding failed: the picture is too large"},
        {content::unreadable_jpeg(broken), CoreErrorKind::Damaged, "cannot read JPEG: premature end of data"},
        {content::undecodable_jpeg(refused), CoreErrorKind::Unsupported, "cannot decode JPEG: two components"},
        {content::undecodable_jpeg(cut), CoreErrorKind::TooLarge, "cannot decode JPEG: the picture is too large"},
        {content::undecodable_image(broken), CoreErrorKind::Damaged, "cannot decode image: premature end of data"},
        {CoreError::not_a_dictionary("the widget"), CoreErrorKind::Pdf, "PDF error: the widget is not a dictionary"},
        {CoreError::not_a_dictionary(12, 3), CoreErrorKind::Pdf, "PDF error: object 12 3 is not a dictionary"},
        {CoreError::unreadable_catalog(), CoreErrorKind::Pdf, "PDF error: the document catalog cannot be read"},
    };
    std::set<std::string> sentences;
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind) << c.shown;
        EXPECT_EQ(core::pdf::core_error_text(c.error), c.shown);
        sentences.insert(core::pdf::core_error_text(c.error));
    }
    EXPECT_EQ(sentences.size(), std::size(cases));
    // A failed step's cause keeps the operating system's error, and its own sentence as it shows.
    const CoreError disk = CoreError::io_error(std::error_code(ENOSPC, std::generic_category()));
    const CoreError stepped = fonts::font_embedding_failed(disk);
    EXPECT_EQ(stepped.io, disk.io);
    EXPECT_EQ(core::pdf::core_error_text(stepped), "font embedding failed: " + std::string(core::pdf::kDiskFullText));
    const CoreError unembeddable = CoreError::unembeddable_part("font Broken", disk);
    EXPECT_EQ(unembeddable.kind, CoreErrorKind::Io);
    EXPECT_EQ(unembeddable.part, "font Broken");
    EXPECT_EQ(core::pdf::core_error_text(unembeddable),
              "font Broken cannot be embedded: " + std::string(core::pdf::kDiskFullText));
}

// A placeholder error left unfilled reads as this program's failure, never as nothing.
TEST(CoreError, ADefaultMadeErrorIsInternal) {
    const CoreError unfilled;
    EXPECT_EQ(unfilled.kind, CoreErrorKind::Internal);
    EXPECT_EQ(core::pdf::core_error_text(unfilled), core::pdf::core_error_kind_text(CoreErrorKind::Internal));
    EXPECT_FALSE(core::pdf::core_error_text(unfilled).empty());
}

TEST(CoreError, GuardedEndsWhatTheObjectModelThrows) {
    auto thrown = core::pdf::guarded([]() -> core::pdf::CoreResult<int> { throw std::runtime_error("bad xref"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().kind, CoreErrorKind::Pdf);
    EXPECT_EQ(core::pdf::core_error_text(thrown.error()), "PDF error: bad xref");
    auto kept = core::pdf::guarded([]() -> core::pdf::CoreResult<int> {
        return std::unexpected(CoreError::invalid("page 9 does not exist"));
    });
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind, CoreErrorKind::Invalid);
    auto value = core::pdf::guarded([]() -> core::pdf::CoreResult<int> { return 7; });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
}

// A site that throws its fault ends as the very error a site that returns it gives.
TEST(CoreError, AThrownFaultEndsAsTheSameError) {
    for (const CoreError& fault : {CoreError::not_a_dictionary("the page"), CoreError::unreadable_catalog()}) {
        auto thrown = core::pdf::guarded([&]() -> core::pdf::CoreResult<int> { core::pdf::throw_pdf_error(fault); });
        ASSERT_FALSE(thrown);
        EXPECT_EQ(thrown.error().kind, fault.kind);
        EXPECT_EQ(core::pdf::core_error_text(thrown.error()), core::pdf::core_error_text(fault));
    }
}

TEST(CoreError, RequireDictionaryGivesTheObjectModelsOwnWords) {
    EXPECT_TRUE(core::pdf::require_dictionary(QPDFObjectHandle::newDictionary()));
    auto refused = core::pdf::require_dictionary(QPDFObjectHandle::newInteger(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::Pdf);
    EXPECT_EQ(refused.error().text, "operation for dictionary attempted on object of type integer");
}

}  // namespace
