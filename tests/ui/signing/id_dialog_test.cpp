/*
 * Follows the form for a self-made digital ID from typed fields to a saved file. The form's state
 * decides whether creation is offered and which sentence explains a refusal; the same state is
 * then turned into a certificate request, written as a password-protected file and remembered in
 * the settings. The saving tests read the result back from disk, both with the program's own
 * reader and with openssl. Times are passed in as fixed seconds, so the results don't depend on
 * the clock.
 */
#include "ui/signing/id_dialog.hpp"

#include "pki/pkcs12.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace ui::signing;

namespace {

// A form that can be saved, with untidy input on purpose: blanks around the name and an e-mail of
// blanks alone, so trimming and leaving out show in the results.
DigitalIdDialogState filled() {
    DigitalIdDialogState state;
    state.mode = 1;
    state.name = "  Ada Lovelace ";
    state.email = "   ";
    state.organisation = "Analytical Engines";
    state.password = state.repeat_password = "secret";
    state.years = 2;
    return state;
}

// The form with a name and the two passwords typed.
DigitalIdDialogState typed(const char* name, const char* password, const char* repeat) {
    DigitalIdDialogState state;
    state.name = name;
    state.password = password;
    state.repeat_password = repeat;
    return state;
}

}  // namespace

// The minimum of four counts characters, not bytes: the last row's password is three two-byte
// UTF-8 characters, so its six bytes would pass a byte count.
TEST(SelfMadeIds, CreateIsOfferedOnlyForANameAndTheSamePasswordTwice) {
    struct Case {
        const char* name;
        const char* password;
        const char* repeat;
        bool offered;
    } cases[] = {
        {"Ada", "abcd", "abcd", true},     {"Ada", "abc", "abc", false},  {"Ada", "abcd", "abce", false},
        {"   ", "abcd", "abcd", false},    {"Ada", "\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(can_create_id(typed(c.name, c.password, c.repeat)), c.offered) << c.name << " " << c.password;
}

TEST(SelfMadeIds, AGreyedCreateSaysWhy) {
    struct Case {
        const char* name;
        const char* password;
        const char* repeat;
        const char* problem;
    } cases[] = {
        {"Ada", "", "", ""},  // nothing typed yet
        {"Ada", "abcd", "", ""},
        {"Ada", "abcd", "abce", "The two passwords differ."},
        {"Ada", "abc", "abc", "The password needs at least 4 characters."},
        {"  ", "abcd", "abcd", "Enter your name."},
        {"Ada", "abcd", "abcd", ""},
    };
    for (const auto& c : cases) {
        const DigitalIdDialogState state = typed(c.name, c.password, c.repeat);
        EXPECT_EQ(create_id_problem(state), c.problem) << c.password << " / " << c.repeat;
        // A sentence exactly when something typed keeps the button grey.
        if (!state.repeat_password.empty()) {
            // An empty repeat is left out of this rule: "abcd" with nothing repeated gives no
            // sentence although the two passwords differ, so nobody is scolded halfway through
            // typing.
            EXPECT_EQ(create_id_problem(state).empty(), can_create_id(state));
        }
    }
}

TEST(SelfMadeIds, TheRequestTrimsAndLeavesOutEmptyTexts) {
    const auto request = self_id_request(filled(), 1'700'000'000);
    EXPECT_EQ(request.name, "Ada Lovelace");
    EXPECT_FALSE(request.email);
    EXPECT_EQ(request.organisation, "Analytical Engines");
    EXPECT_FALSE(request.country);
    EXPECT_EQ(request.not_before, 1'700'000'000);
    // Years count as 365 days without leap days: 2 * 365 = 730.
    EXPECT_EQ(request.validity_days, 730u);
}

TEST(SelfMadeIds, SaveNamesGetPfxOnlyWithoutAnExtension) {
    EXPECT_EQ(id_file_path("/tmp/my id"), "/tmp/my id.pfx");
    EXPECT_EQ(id_file_path("/tmp/my.p12"), "/tmp/my.p12");
    EXPECT_EQ(id_file_path("/tmp/my.key"), "/tmp/my.key");
    // A leading dot belongs to the name and starts no extension, so this path still gets one.
    EXPECT_EQ(id_file_path("/tmp/.hidden"), "/tmp/.hidden.pfx");
}

TEST(SelfMadeIds, TheSavedFileIsAPasswordProtectedIdOthersRead) {
    test::TempDir dir;
    const auto path = id_file_path(dir / "ada");
    auto saved = save_self_made_id(filled(), 1'700'000'000, path);
    ASSERT_TRUE(saved) << saved.error().text;
    const std::string on_disk = test::read_file(path);
    EXPECT_EQ(on_disk, std::string(saved->begin(), saved->end()));

    auto read = pki::pkcs12::read_pkcs12(pki::view(on_disk), "secret");
    ASSERT_TRUE(read);
    auto certificate = pki::x509::parse_certificate(pki::view(read->certificate));
    ASSERT_TRUE(certificate);
    const auto summary = pki::x509::summarize_certificate(*certificate);
    EXPECT_EQ(summary.subject_name, "Ada Lovelace");
    EXPECT_TRUE(summary.self_signed);
    // The 730 days in seconds, 63,072,000, must survive the trip through the encoded certificate.
    EXPECT_EQ(summary.not_after - summary.not_before, 730 * 86400);

    const auto openssl = test::run({"openssl", "pkcs12", "-in", path.string(), "-passin", "pass:secret", "-nokeys"});
    EXPECT_EQ(openssl.exit_code, 0) << openssl.out;
    EXPECT_NE(openssl.out.find("Ada Lovelace"), std::string::npos);
    // The same command with another password has to fail, which shows that the success above
    // depended on the password.
    const auto wrong = test::run({"openssl", "pkcs12", "-in", path.string(), "-passin", "pass:other", "-nokeys"});
    EXPECT_NE(wrong.exit_code, 0);
}

TEST(SelfMadeIds, RefusalsAndWriteFailuresBecomeTheFormsError) {
    auto state = filled();
    state.email = "not an address";
    test::TempDir dir;
    auto refused = save_self_made_id(state, 1'700'000'000, dir / "x.pfx");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "The e-mail address is not valid.");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pfx"));
    // The input is valid here, so it is the missing parent folder that makes the write fail.
    auto unwritable = save_self_made_id(filled(), 1'700'000'000, dir / "no such folder" / "x.pfx");
    ASSERT_FALSE(unwritable);
    EXPECT_NE(unwritable.error().text.find("could not be saved"), std::string::npos);
}

TEST(SelfMadeIds, SettingsAreFilledOnlyWhileEmpty) {
    ui::Settings settings;
    settings.my_name = "Someone Else";
    // The name already set is kept, the blank e-mail leaves its setting empty, and the empty file
    // setting takes the new path.
    remember_new_id(settings, filled(), "/ids/ada.pfx");
    EXPECT_EQ(settings.my_name, "Someone Else");
    EXPECT_EQ(settings.my_email, "");
    EXPECT_EQ(settings.last_id_file, "/ids/ada.pfx");
}
