/*
 * Draws the share dialog one frame at a time and does the work of its buttons on worker threads. A
 * worker sends its result through a channel whose receiver is kept in the ShareDialog, and
 * share_dialog polls those receivers at the start of a frame, so the drawing thread does not wait
 * for an outside program. A click wraps a route function in start_route; the text it returns comes
 * back through take_route_answer as the dialog's notice. The route functions use only their
 * arguments and draw nothing, which is what lets them run off the drawing thread.
 */
#include "ui/print/share.hpp"

#include "core/threads/threads.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/page_files.hpp"
#include "ui/files/files.hpp"
#include "ui/icons/icons.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>

#include <functional>

namespace ui::print {

namespace {

constexpr ImU32 PATH_GREY = IM_COL32(90, 102, 118, 255);
constexpr ImU32 LINK_BLUE = IM_COL32(13, 110, 253, 255);
constexpr ImU32 NOTICE_TEXT = IM_COL32(44, 62, 90, 255);

// Strips full stops from the end so that an error text can stand in brackets inside a sentence:
// "Not found." becomes "Not found". A text of nothing but stops becomes empty.
std::string unwrap(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

void line(ImFont* font, float size, ImU32 colour, std::string_view text) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The font must be pushed first, since GetFontSize reads the current one, global scale
    // included. With a 16 pixel font and a global scale of 2 it gives 32; a size of 12 then scales
    // by 12 / 32 * 2 = 0.75 and is drawn at 24, which is 12 times the global scale. This holds
    // only while the window's own scale is 1, hence the reset below.
    ImGui::SetWindowFontScale(size / ImGui::GetFontSize() * ImGui::GetIO().FontGlobalScale);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
    // Unformatted, so a percent sign in a file name or path is printed as it stands.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::SetWindowFontScale(1);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

using ShareTargets = std::vector<platform::shell::ShareTarget>;

// The list of applications: asked for on a worker the first time, taken once it has come
// (a worker that could not start gives none).
void take_share_targets(App& app, dialogs::ShareDialog& d) {
    // Three states: neither field set means not asked yet, targets_reply set means waiting,
    // targets set means finished. An empty list counts as finished too, so the worker is not
    // started again every frame.
    if (d.targets) return;
    if (!d.targets_reply) {
        auto [sender, receiver] = core::threads::make_channel<ShareTargets>();
        d.targets_reply = std::make_shared<core::threads::Receiver<ShareTargets>>(std::move(receiver));
        (void)app.start_thread(core::threads::ThreadKind::Plain, "share targets",
                               [sender = std::move(sender), repaint = app.repaint]() mutable {
                                   sender.send(platform::shell::share_targets());
                                   // Must follow the send: a frame drawn before the reply is in
                                   // the channel would find it empty, and nothing would then wake
                                   // the window for it.
                                   repaint.request_repaint();
                               });
    }
    std::optional<ShareTargets> reply;
    // Anything but Empty ends the wait. A closed channel leaves `reply` unset, which becomes the
    // empty list below.
    if (d.targets_reply->try_receive(reply) == core::threads::Received::Empty) return;
    d.targets_reply.reset();
    d.targets = reply ? std::move(*reply) : ShareTargets{};
}

using ActionReply = std::optional<std::string>;

// Runs a button's route on a worker: an outside program may take its time (xdg-email waits
// for the mail program) and the window must draw on meanwhile.
void start_route(App& app, dialogs::ShareDialog& d, std::function<ActionReply()> route) {
    auto [sender, receiver] = core::threads::make_channel<ActionReply>();
    // While this receiver exists, send_panel keeps its row disabled; it is what limits the dialog
    // to one route at a time.
    d.action_reply = std::make_shared<core::threads::Receiver<ActionReply>>(std::move(receiver));
    auto started = app.start_thread(core::threads::ThreadKind::Plain, "share action",
                                    [sender = std::move(sender), route = std::move(route), repaint = app.repaint]() mutable {
                                        sender.send(route());
                                        repaint.request_repaint();
                                    });
    if (!started) {
        // Enables the row again, and keeps take_route_answer from finding a dead channel on the
        // next frame and replacing the notice set here.
        d.action_reply.reset();
        d.notice = "That could not be started: " + core::threads::thread_error_text(started.error()) + ".";
    } else {
        d.notice = "Working\xE2\x80\xA6";
    }
}

void take_route_answer(dialogs::ShareDialog& d) {
    if (!d.action_reply) return;
    // Two layers of optional: the outer one says whether a message arrived, the inner one whether
    // the route has something to tell. An inner nothing is a success that clears the "Working"
    // notice.
    std::optional<ActionReply> reply;
    const auto state = d.action_reply->try_receive(reply);
    if (state == core::threads::Received::Empty) return;
    d.action_reply.reset();
    if (state == core::threads::Received::Closed || !reply) d.notice = "That stopped before it could say how it went.";
    else if (*reply) d.notice = std::move(**reply);
    else d.notice.clear();  // done, nothing to say
}

// The send row: "E-mail", "Share…" (the applications for PDF files) and "Show in folder".
void send_panel(App& app, const ShareRoutes& routes, dialogs::ShareDialog& d, const std::string& path,
                const std::string& name) {
    ImGui::BeginDisabled(d.action_reply != nullptr);  // one outside program at a time
    // The route runs after this frame has ended, so the lambdas in this row hold copies of the
    // routes, path, name and target rather than references to the dialog or to share_dialog's
    // locals.
    if (widgets::primary_button(45, "E-mail", LINK_BLUE).clicked)
        start_route(app, d, [routes, path, name]() -> ActionReply { return mail_route(routes, path, name); });
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open a new message in your mail program with this file attached");
    ImGui::SameLine();
    if (widgets::button(69, "Share\xE2\x80\xA6").clicked) ImGui::OpenPopup("share targets");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the file in another application");
    if (ImGui::BeginPopup("share targets")) {
        // No list yet means that the worker is still looking. The popup is rebuilt each frame, so
        // an open one fills in by itself once take_share_targets has the reply.
        if (!d.targets) ImGui::TextDisabled("Looking for applications\xE2\x80\xA6");
        else if (d.targets->empty()) ImGui::TextDisabled("No application for PDF files is installed.");
        else
            for (const auto& target : *d.targets)
                if (ImGui::Selectable(target.name.c_str()))
                    start_route(app, d, [routes, target, path]() -> ActionReply {
                        return open_with_route(routes, target, path);
                    });
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (widgets::button(29, "Show in folder").clicked)
        start_route(app, d, [routes, path]() -> ActionReply { return folder_route(routes, path); });
    // Needed when the row was enabled as well: BeginDisabled(false) also pushes a state.
    ImGui::EndDisabled();
}

}  // namespace

std::string mail_route(const ShareRoutes& routes, const std::string& path, const std::string& name) {
    auto sent = routes.send_file_by_mail({}, name, "", path);
    // The mail program never says whether its message opened: only the hand-over is known.
    if (sent) return "The file was handed to your mail program: a new message with it attached should open there.";
    if (sent.error().kind == platform::util::ErrorKind::UserCancelled) return "The message was cancelled.";
    // Only a missing mail program leads on to the fallback; other errors are reported and end
    // here.
    if (sent.error().kind != platform::util::ErrorKind::NoMailProgram)
        return "The mail program could not be opened: " + sent.error().text;
    // No mail program: a blank message and the file's folder, so the file can be dragged in.
    // What did not open is said, never claimed.
    auto link = routes.open_mail_link({}, name, "");
    // Asked for even when the link failed, as the two results are independent; the four returns
    // below cover their combinations.
    auto folder = routes.show_in_folder(path);
    std::string text = "No desktop mail program is set up. ";
    // The test of `folder` guards the dereference. When the folder failed, `shown` gets the second
    // wording, but the branches that use it all require `folder`.
    const std::string shown = folder && *folder == platform::shell::HandOff::Done
                                  ? "the file is shown in its folder"
                                  : "the file's folder was handed to the file manager";
    if (link && folder)
        return text + "A blank message was asked for and " + shown + ": drag the file into the message.";
    if (folder)
        return text + "A blank message could not be asked for (" + unwrap(link.error().text) + "); " + shown +
               ": attach the file from there.";
    // The full path is spelled out here because no folder window will help to find the file.
    if (link)
        return text + "A blank message was asked for, but the file's folder could not be shown (" +
               unwrap(folder.error().text) + "): attach " + path + " to it.";
    return text + "A blank message could not be asked for (" + unwrap(link.error().text) +
           ") and the file's folder could not be shown (" + unwrap(folder.error().text) + ").";
}

std::optional<std::string> folder_route(const ShareRoutes& routes, const std::string& path) {
    auto shown = routes.show_in_folder(path);
    if (!shown) return shown.error().text;
    // Done gives nothing, since the file manager's window is answer enough; another hand-off
    // result is told to the user.
    if (*shown == platform::shell::HandOff::Done) return std::nullopt;
    return std::string(kFolderHandedOn);
}

std::string open_with_route(const ShareRoutes& routes, const platform::shell::ShareTarget& target,
                            const std::string& path) {
    auto opened = routes.open_with(target.id, path);
    if (opened) return "The file is open in " + target.name + ".";
    return "Sharing is not available here: " + opened.error().text;
}

void open_share_dialog(App& app) {
    if (!app.active) return;
    // A document without a path counts as unsaved even when unmodified. A save that returns false
    // leaves the dialog closed.
    if ((app.active->modified || !app.active->path) && !files::save_document(app)) return;
    // Checked anew because save_document works on the whole App; the path is dereferenced just
    // below.
    if (!app.active || !app.active->path) return;
    std::error_code error;
    // The error_code form does not throw for a file system error; the path is then used as it was.
    // Otherwise dot parts are folded: "/a/b/../c.pdf" becomes "/a/c.pdf".
    auto path = std::filesystem::absolute(*app.active->path, error);
    app.dialog() = dialogs::ShareDialog{error ? *app.active->path : path.lexically_normal(), ""};
}

// The temporary ends with this call, which is enough because the workers' lambdas hold their own
// copy of the routes.
bool share_dialog(App& app) { return share_dialog(app, ShareRoutes{}); }

bool share_dialog(App& app, const ShareRoutes& routes) {
    auto* d = std::get_if<dialogs::ShareDialog>(&app.dialog());
    if (!d) return false;
    // Both replies are taken before drawing, so that this frame already shows the new list, the
    // notice and the enabled row.
    take_share_targets(app, *d);
    take_route_answer(*d);
    // Set from inside the drawing lambda, whose own outcome is always to stay; closing is reported
    // only through the return value.
    bool close = false;
    std::string name = dialogs::display_name(d->path);
    std::string shown_path = d->path.string();
    dialogs::show_modal([&]() -> std::uint8_t {
        dialogs::dialog_title(440, "Share this document");
        line(widgets::semibold_font(), 13.5f, ImGui::GetColorU32(ImGuiCol_Text), name);
        line(widgets::regular_font(), 12, PATH_GREY, shown_path);
        // ImGui puts its item spacing on both sides of the Dummy. With a spacing of 4 the gap is 4
        // + 6 + 4 = 14, 10 more than the usual one.
        ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
        send_panel(app, routes, *d, shown_path, name);
        ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
        ImGui::PushStyleColor(ImGuiCol_Text, LINK_BLUE);
        ImGui::PushStyleColor(ImGuiCol_Button, 0);
        // Outside the disabled row, so it works while a route is running; that route's answer
        // later overwrites or clears this notice.
        if (ImGui::SmallButton("Copy the file's location")) {
            ImGui::SetClipboardText(shown_path.c_str());
            d->notice = "Location copied.";
        }
        ImGui::PopStyleColor(2);
        if (!d->notice.empty()) {
            ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
            line(widgets::regular_font(), 12.5f, NOTICE_TEXT, d->notice);
        }
        ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
        // The false turns key repeat off, so a held Escape counts once.
        if (widgets::button(icons::NO_ICON, "Close").clicked || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            close = true;
        return widgets::OUTCOME_STAY;
    });
    return !close;
}

}  // namespace ui::print
