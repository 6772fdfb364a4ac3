#include "ui/app.hpp"

#include <chrono>

namespace ui {

void set_status(App& app, std::string text) { ui::set_status(app.status, app.clock, std::move(text)); }
void set_status_text(App& app, std::string_view text) { ui::set_status_text(app.status, app.clock, text); }
void set_error_status(App& app, std::string text) { ui::set_error_status(app.status, app.clock, std::move(text)); }

void undo_redo(App& app, bool redo) {
    if (!app.active) return;
    undo_redo_document(*app.active, redo ? UndoDirection::Redo : UndoDirection::Undo, app.status, app.clock);
    app.selected_pages.clear();
}

bool save_document(App& app, std::optional<std::filesystem::path> target, bool confirmed) {
    if (!app.active) return false;
    view::Document& doc = *app.active;
    if (!target) target = doc.path;
    if (!target) return false;
    SavePlan plan = plan_save(doc);
    if (plan.ends_signatures && !confirmed) {
        app.dialog = SignaturesEndDialog{*target};
        return false;
    }
    if (auto written = write_document(doc, plan, *target); !written) {
        set_error_status(app, "Could not save: " + core::core_error_text(written.error()));
        return false;
    }
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    add_recent_file(app.settings, app.settings_file, *target, now.count());
    set_status_text(app, saved_notice(plan));
    return true;
}

std::string window_title_for(const App& app) {
    if (!app.active) return "Pelagrin PDF";
    return app.active->name + (app.active->modified ? " *" : "") + " - Pelagrin PDF";
}

}  // namespace ui
