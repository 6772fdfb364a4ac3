// File dialogs that remember what they were asked and answer when the test says so: the
// purpose of the dialog shown and its details, and an answer given through `reply`.
#pragma once

#include "ui/native/dialog.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_dialogs {

class ScriptedDialogs final : public ui::native::FileDialogs {
public:
    bool show_open(const std::vector<ui::native::FileFilter>& filters,
                   const std::optional<std::filesystem::path>& folder) override {
        shown = ui::native::DialogPurpose::Open;
        filter_count = filters.size();
        start_folder = folder;
        return true;
    }
    bool show_save(const ui::native::FileFilter&, const std::string& preset,
                   const std::optional<std::filesystem::path>& folder) override {
        shown = ui::native::DialogPurpose::SaveAs;
        preset_name = preset;
        start_folder = folder;
        return true;
    }
    bool show_with(ui::native::DialogPurpose purpose, const std::vector<std::string>& args) override {
        shown = purpose;
        arguments = args;
        return true;
    }
    std::optional<ui::native::DialogAnswer> poll() override {
        if (!shown || !reply) return std::nullopt;
        ui::native::DialogAnswer answer{*shown, std::move(*reply)};
        shown.reset();
        reply.reset();
        return answer;
    }
    bool is_open() const override { return shown.has_value(); }

    std::optional<ui::native::DialogPurpose> shown;
    std::optional<std::vector<std::filesystem::path>> reply;  // empty: cancelled
    std::size_t filter_count = 0;
    std::string preset_name;
    std::optional<std::filesystem::path> start_folder;
    std::vector<std::string> arguments;
};

}  // namespace test_dialogs
