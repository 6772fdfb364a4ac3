/*
 * Checks the decisions made at start-up on plain strings and enum values, with no window or
 * display. Arguments go through parse_command_line, and the options it returns feed the later
 * steps: choose_backend weighs them against the saved setting and the back end that worked before,
 * startup_args builds what the first try is given, and relaunch_arguments builds the command line
 * of a second try. The remaining tests pin the failure texts and the names of the back ends.
 */
#include "startup/startup.hpp"

#include <gtest/gtest.h>

namespace {

using ui::shell::GraphicsBackend;
using Args = std::vector<std::string>;
constexpr auto GL = GraphicsBackend::OpenGl;
// Options and settings call this one directx, while texts for the user call it Vulkan.
constexpr auto DX = GraphicsBackend::DirectX12;

// The name is trimmed and then compared whole, so "open gl" is refused for its inner space, and
// "directx12" is refused although "dx12" is accepted.
TEST(RendererName, NamesInAnyCaseWithSpacesAround) {
    struct Case { std::string text; std::optional<GraphicsBackend> want; };
    const Case cases[] = {
        {"gl", GL}, {"opengl", GL}, {" OpenGL\t", GL}, {"GL", GL},
        {"dx", DX}, {"dx12", DX}, {"directx", DX}, {"  Directx ", DX}, {"DX12", DX},
        {"", std::nullopt}, {"   ", std::nullopt}, {"vulkan", std::nullopt}, {"open gl", std::nullopt},
        {"dx11", std::nullopt}, {"directx12", std::nullopt},
    };
    // The quotes make leading and trailing spaces visible in a failure.
    for (const auto& c : cases) EXPECT_EQ(startup::parse_renderer_name(c.text), c.want) << '"' << c.text << '"';
}

TEST(CommandLine, OptionsAndFiles) {
    struct Case {
        Args args;
        std::optional<GraphicsBackend> backend;
        bool log, second_try;
        Args files;
    };
    // Options may stand between files without disturbing their order. When no back end is named
    // the field stays empty, so choose_backend can tell silence from a choice.
    const Case cases[] = {
        {{}, std::nullopt, false, false, {}},
        {{"a.pdf"}, std::nullopt, false, false, {"a.pdf"}},
        // The last recognised choice wins, wherever it stands.
        {{"--opengl", "--renderer=dx"}, DX, false, false, {}},
        {{"--renderer=dx", "--opengl"}, GL, false, false, {}},
        {{"--directx", "x.pdf", "--opengl"}, GL, false, false, {"x.pdf"}},
        {{"--renderer= Directx "}, DX, false, false, {}},
        // An unknown or empty name leaves the earlier choice.
        {{"--opengl", "--renderer=vulkan"}, GL, false, false, {}},
        {{"--directx", "--renderer="}, DX, false, false, {}},
        // Only exact spellings are options; the rest are files, passed on as they are.
        {{"--renderer", "--LOG", "--Opengl", "--second-try=1"}, std::nullopt, false, false,
         {"--renderer", "--LOG", "--Opengl", "--second-try=1"}},
        {{"--log", "a.pdf", "--second-try", "b.pdf", "c.pdf"}, std::nullopt, true, true, {"a.pdf", "b.pdf", "c.pdf"}},
        // Not UTF-8: a file, even when it looks like an option.
        {{"--log\xff"}, std::nullopt, false, false, {"--log\xff"}},
    };
    for (const auto& c : cases) {
        auto o = startup::parse_command_line(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(o.backend, c.backend);
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.second_try, c.second_try);
        EXPECT_EQ(o.files, c.files);
    }
}

TEST(BackendChoice, CommandLineThenSettingThenWhatWorked) {
    struct Case {
        Args args;
        std::string renderer, worked;
        GraphicsBackend first, fallback;
    };
    // A source counts only when those before it give no usable name: with the setting "nonsense"
    // and "opengl" having worked, OpenGL goes first, and with nothing given DirectX12 does.
    const Case cases[] = {
        {{}, "", "", DX, GL},
        {{}, "", "opengl", GL, DX},
        {{}, "directx", "opengl", DX, GL},
        {{}, "nonsense", "opengl", GL, DX},
        {{}, " OpenGL ", "directx", GL, DX},
        {{"--directx"}, "opengl", "opengl", DX, GL},
        {{"--renderer=gl"}, "directx", "", GL, DX},
    };
    for (const auto& c : cases) {
        auto choice = startup::choose_backend(startup::parse_command_line(c.args), c.renderer, c.worked);
        EXPECT_EQ(choice.first, c.first) << c.renderer << '/' << c.worked;
        EXPECT_EQ(choice.fallback, c.fallback) << c.renderer << '/' << c.worked;
    }
}

// The new back end is the opposite of the one tried. The original --opengl is not passed on,
// because after --renderer=directx it would win as the later choice and bring back the back end
// that failed.
TEST(Relaunch, CarriesTheOtherBackEndTheLogAndEveryFile) {
    struct Case { Args args; GraphicsBackend tried; Args want; };
    const Case cases[] = {
        {{}, DX, {"--renderer=opengl", "--second-try"}},
        {{"--opengl"}, GL, {"--renderer=directx", "--second-try"}},
        {{"--log", "a.pdf", "b.pdf", "c.pdf"}, DX, {"--renderer=opengl", "--second-try", "--log", "a.pdf", "b.pdf", "c.pdf"}},
        {{"--renderer", "--LOG"}, DX, {"--renderer=opengl", "--second-try", "--renderer", "--LOG"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startup::relaunch_arguments(startup::parse_command_line(c.args), c.tried), c.want);
}

TEST(Relaunch, TheCreatorSeesOnlyTheFirstTwoFiles) {
    auto options = startup::parse_command_line(Args{"--log", "a.pdf", "b.pdf", "c.pdf"});
    auto args = startup::startup_args(options, GL);
    EXPECT_EQ(args.first_file, std::filesystem::path("a.pdf"));
    EXPECT_EQ(args.second_file, std::filesystem::path("b.pdf"));
    EXPECT_EQ(args.backend, GL);
    EXPECT_TRUE(args.log);

    // Absent files are empty optionals, not empty paths.
    auto none = startup::startup_args(startup::parse_command_line(Args{}), DX);
    EXPECT_FALSE(none.first_file);
    EXPECT_FALSE(none.second_file);
    EXPECT_FALSE(none.log);
}

TEST(Relaunch, FailureTexts) {
    EXPECT_EQ(startup::start_failure_line(DX, "no driver"), "Vulkan could not be started: no driver");
    EXPECT_EQ(startup::start_failure_line(GL, "x"), "OpenGL could not be started: x");
    // The details name the back end whose error is quoted, here the one passed in.
    EXPECT_EQ(startup::final_failure_message(GL, "no display"),
              "Pelagrin PDF could not open its window.\n\n"
              "Neither Vulkan nor OpenGL could be started on this PC. "
              "Installing or updating the graphics driver normally fixes this.\n\n"
              "Details (OpenGL): no display");
}

// The user's name cannot stand in for the settings word: parse_renderer_name refuses "vulkan", so
// a setting saved that way would be passed over.
TEST(BackEndNames, SettingsWordsUserNamesAndFallbacks) {
    EXPECT_EQ(ui::shell::settings_value(GL), "opengl");
    EXPECT_EQ(ui::shell::settings_value(DX), "directx");
    EXPECT_EQ(ui::shell::user_name(GL), "OpenGL");
    EXPECT_EQ(ui::shell::user_name(DX), "Vulkan");
    EXPECT_EQ(ui::shell::fallback_of(GL), DX);
    EXPECT_EQ(ui::shell::fallback_of(DX), GL);
    // What is written is read back as the same back end.
    for (auto b : {GL, DX}) EXPECT_EQ(startup::parse_renderer_name(ui::shell::settings_value(b)), b);
}

}  // namespace
