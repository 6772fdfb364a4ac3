// The one modal dialog of the window: its slot, the frame every dialog is drawn in, the
// dispatcher that draws the open one each frame and reports what a confirmed one asks for,
// and the dialogs of opening and closing files.
#pragma once

#include "core/annots/comments.hpp"
#include "core/audit/audit.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "core/fonts/fonts.hpp"
#include "platform/shell/shell.hpp"
#include "core/threads/channel.hpp"
#include "ui/file_actions.hpp"
#include "ui/dialogs/id_state.hpp"
#include "ui/dialogs/marks.hpp"
#include "ui/dialogs/page_files.hpp"
#include "ui/dialogs/print_state.hpp"
#include "ui/dialogs/send_state.hpp"
#include "ui/dialogs/sign.hpp"
#include "ui/dialogs/signature.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>


namespace ui::dialogs {

struct NoDialog {};

// What a password is asked for: opening a file, or changing or removing the protection of
// one opened without its permissions password.
enum class PasswordPurpose : std::uint8_t { Open, ChangeProtection, RemoveProtection };

struct PasswordDialog {
    std::filesystem::path path;                  // as it was asked to be opened
    core::pdf::SharedBytes bytes;    // the whole file, read once
    std::string password;
    bool wrong = false;
    bool take_focus = true;  // the field takes the keyboard focus on the next frame
    PasswordPurpose purpose = PasswordPurpose::Open;
    std::optional<core::pdf::FileIdentity> identity;  // the file as `bytes` were read
    ~PasswordDialog();       // wipes the password
};

struct SaveChangesDialog {
    FileAction action;
};

// The file to be saved over is no longer the one that was opened: asked before saving.
struct ChangedFileDialog {
    std::filesystem::path target;
    std::string text;                // changed_file_text of the target
    std::optional<FileAction> then;  // run after the save, when "Save your changes?" asked for it
};

// The full rewrite of a signed, encrypted file ends its signatures: asked before saving.
struct SignaturesEndDialog {
    std::filesystem::path target;
    std::optional<FileAction> then;  // run after the save, when "Save your changes?" asked for it
};

// "Recognize text (OCR)": the pages, the skip switch and the language (see ocr.hpp).
struct RecognizerLanguage {
    std::string tag;
    std::string display_name;
};
struct TextRecognitionDialog {
    std::vector<RecognizerLanguage> languages;
    std::size_t selected = 0;  // outside the list: the languages the user's settings name
    bool all_pages = true;
    bool skip_pages_with_text = true;
    std::uint64_t current_page = 0;  // the page bar's, set by the frame
    std::uint64_t page_count = 0;
};

// "New note" at a page-space point, or "Edit note" for an existing comment.
struct NoteDialog {
    std::optional<std::array<double, 2>> position;
    std::string text;
    std::uint64_t page = 0;
    std::optional<core::pdf::ObjectId> existing;
    bool take_focus = true;
};

// "Text box" over a box in the page's upright view space (left, top, right, bottom).
struct TextBoxDialog {
    std::string text;
    std::uint64_t page = 0;
    core::pdf::Rect box{};
    float size = 11;
    bool take_focus = true;
};

// "Add link" over a page-space rectangle.
struct LinkDialog {
    std::string address;
    std::string page_text;
    std::uint64_t page = 0;
    core::pdf::Rect rect{};
    bool web = true;
};

// "Open link?" for a link's target as the page lists it.
struct OpenLinkDialog {
    std::string target;
};

// The choice dialog of a form field: the field and the value chosen so far (an export value,
// or for an editable dropdown the text typed).
struct ChoiceDialog {
    core::forms::FormField field;
    std::string value;
    bool take_focus = true;
};

// "Protect with password": the record edited in place while the dialog is open. Its
// passwords are wiped when it closes.
struct ProtectOptions {
    std::string open_password;
    std::string change_password;
    core::pdf::Permissions permissions;
    bool show_passwords = false;
    ProtectOptions() = default;
    ProtectOptions(const ProtectOptions&) = default;
    ProtectOptions(ProtectOptions&&) noexcept = default;
    ProtectOptions& operator=(const ProtectOptions&) = default;
    ProtectOptions& operator=(ProtectOptions&&) noexcept = default;
    ~ProtectOptions();
};

// "Document properties": four Info entries to edit and read-only facts (label, value).
struct PropertiesOptions {
    std::string title, author, subject, keywords;
    std::vector<std::pair<std::string, std::string>> facts;
};

// "Remove all metadata" on a signed file: its signatures end with the full rewrite it needs.
struct RemoveMetadataSignedDialog {};

// "Reduce file size": the level (0 "Light", 1 "Balanced", 2 "Strong") and whether the file
// carries signatures that a full rewrite ends.
struct ReduceSizeOptions {
    std::size_t level = 1;
    bool signed_file = false;
};
// "Apply redactions?": the marks are counted afresh each frame by the frame; a signed file
// is told first that its signatures end.
struct ApplyRedactionsDialog {
    std::size_t marks = 0;
    bool signed_file = false;
    std::vector<std::uint64_t> whole_pictures;  // pages (from 0) of pictures that cannot be repainted
};
// "Redaction record": the steps as read when it was opened.
struct RedactionRecordDialog {
    std::vector<core::audit::RedactionStep> steps;
};
// "Share this document" for a saved file; `notice` is the last action's result.
struct ShareDialog {
    std::filesystem::path path;
    std::string notice;
    // The applications for PDF files, asked for off the UI thread on the dialog's first
    // frame; none until the answer has come.
    std::optional<std::vector<platform::shell::ShareTarget>> targets;
    std::shared_ptr<core::threads::Receiver<std::vector<platform::shell::ShareTarget>>> targets_reply;
    // The notice of a button's outside program (mail, file manager, another application),
    // which runs on a worker; set while it runs.
    std::shared_ptr<core::threads::Receiver<std::optional<std::string>>> action_reply;
};

// "Export": how far the background reader of scanned pages had got when the dialog opened,
// and the chosen target (0 Word, 1 Excel, 2 plain text; above 2 counts as 2).
struct ExportChoice {
    bool reading = false;
    std::uint64_t pages_read = 0;
    std::uint64_t page_count = 0;
    std::size_t target = 0;
};

// The dialog slot's value. Writing another value drops the one there without its action.
// A struct rather than an alias, so that the App can hold one by a declaration alone; its
// copies, moves and destruction, which visit every kind of dialog, are compiled once in
// slot.cpp rather than in every file that opens a dialog.
struct Dialog : std::variant<NoDialog, PasswordDialog, SaveChangesDialog, SignaturesEndDialog, ChangedFileDialog, NoteDialog,
                            TextBoxDialog, LinkDialog, OpenLinkDialog, MergeOptions, SplitOptions, ReplaceFilesDialog,
                            TextRecognitionDialog, ProtectOptions, PropertiesOptions,
                            RemoveMetadataSignedDialog, SignatureDialogState, SignDialogState,
                            ReduceSizeOptions, ChoiceDialog, ApplyRedactionsDialog,
                            RedactionRecordDialog, PrintDialog, ShareDialog, TextLineDialog,
                            WatermarkDialog, HeaderFooterDialog, BatesDialog, ExportChoice,
                            SendDialogState, DigitalIdManagerState> {
    using variant::variant;
    Dialog() = default;
    Dialog(const Dialog&);
    Dialog(Dialog&&);
    Dialog& operator=(const Dialog&);
    Dialog& operator=(Dialog&&);
    ~Dialog();
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Dialog>)
    Dialog& operator=(T&& value) {
        return *this = Dialog(std::forward<T>(value));
    }
};

// What a confirmed dialog asks the application to do.
struct InstallDocument {
    core::pdf::OpenedPdf opened;
    std::filesystem::path path;
    std::string password;
    std::optional<core::pdf::FileIdentity> identity;
};
// The permissions password was given: the restrictions are lifted, then the protection is
// changed or removed as asked.
struct UnlockProtection {
    PasswordPurpose purpose = PasswordPurpose::ChangeProtection;
    std::string password;  // as the security handler took it
};
struct SaveThenRun { FileAction action; };     // run it only when the save succeeded
struct DiscardThenRun { FileAction action; };  // clear the modified flag of the active document first
struct ShowError { std::string text; };        // an error notice (9 seconds)
// The user agreed to end the signatures: save to `target` anyway, then run `then`.
struct SaveAnyway {
    std::filesystem::path target;
    std::optional<FileAction> then;
};
// The file changed since it was opened: write over it anyway (then run `then`), or save a
// copy under another name.
struct OverwriteChanged {
    std::filesystem::path target;
    std::optional<FileAction> then;
};
struct SaveCopyInstead {
    std::optional<FileAction> then;
};
// The comment dialogs' confirmations, carried out with the tool colour and the user's name.
struct AddNote {
    std::uint64_t page = 0;
    double x = 0, y = 0;
    std::string text;
};
struct SetCommentText {
    core::pdf::ObjectId annotation;
    std::string text;
};
struct AddTextBox {
    std::uint64_t page = 0;
    core::pdf::Rect box{};
    std::string text;
    double size = 11;
};
struct AddLink {
    std::uint64_t page = 0;
    core::pdf::Rect rect{};
    core::annots::LinkTarget target;
};
struct OpenAddress {
    std::string address;
};

// Page files: run a confirmed merge or split, show a picker while the dialog stays open, or
// go on once replacing files was agreed.
struct MergeRequest { std::vector<std::filesystem::path> files; };
struct SplitRequest { SplitOptions options; };
struct PickMergeFiles {};
struct PickSplitFolder {};
struct ReplaceAgreed { ReplaceFilesDialog dialog; };
// "Start" in the text recognition dialog.
struct StartTextRecognition {
    std::vector<std::uint64_t> pages;
    std::optional<std::string> language;
    bool skip_pages_with_text = true;
};
// "Protect" confirmed: the document's new pending protection.
struct SetProtection { core::pdf::Protection protection; };
// "OK" with changed entries: the four (key, text) pairs written in one edit.
struct SetProperties { std::array<std::pair<std::string, std::string>, 4> entries; };
// "Remove all metadata"; `agreed` once the user accepted that signatures end.
struct RemoveMetadata { bool agreed = false; };
// "Export…" confirmed: the save dialog is asked for the target's file.
struct StartExport { ExportChoice choice; };
// "Reduce size" confirmed at that level.
struct StartReduceSize { std::size_t level = 1; };
// The signing dialogs: the sign dialog's action with its record, the look made by "Your
// signature" (none when cancelled) for the sign dialog that waits for it, a picture to choose.
struct SignDialogSubmit {
    SignDialogState state;
    SignDialogAction action;
};
struct SignatureLookChosen {
    std::optional<core::esign::SignatureLook> look;
    std::shared_ptr<SignDialogState> waiting;
};
struct PickSignaturePicture { SignatureDialogState state; };
// A value chosen in the choice dialog, for the form to take.
struct SetFieldChoice {
    core::forms::FormField field;
    std::string value;
};
// The redaction dialogs' buttons.
struct ApplyRedactions {};
struct SaveRedactionReport {};
struct RemoveRedactionRecord {};
// A struct like Dialog, for the same reason: its moves and destruction are compiled once in
// requests.cpp.
struct DialogRequest : std::variant<InstallDocument, SaveThenRun, DiscardThenRun, ShowError, SaveAnyway, AddNote,
                                   SetCommentText, AddTextBox, AddLink, OpenAddress, MergeRequest, SplitRequest,
                                   PickMergeFiles, PickSplitFolder, ReplaceAgreed, StartTextRecognition,
                                   SetProtection, SetProperties, RemoveMetadata, SignDialogSubmit,
                                   SignatureLookChosen, PickSignaturePicture, StartReduceSize, SetFieldChoice,
                                   ApplyRedactions, SaveRedactionReport, RemoveRedactionRecord, AddTextLine,
                                   ReplaceTextLine, AddWatermark, AddHeaderFooter, NumberPages, RemoveNumbers,
                                   PickWatermarkPicture, StartExport, UnlockProtection, OverwriteChanged,
                                   SaveCopyInstead> {
    using variant::variant;
    DialogRequest(DialogRequest&&);
    DialogRequest& operator=(DialogRequest&&);
    ~DialogRequest();
};

// Draws the open dialog for this frame over the dimmed window and acts on its outcome; the
// slot is left empty when the dialog closed. Nothing is drawn while the slot is empty.
// `page_count` is the active document's (0 without one).
std::optional<DialogRequest> show_dialogs(Dialog& slot, std::size_t page_count = 0);

// What splitting into no part tells.
inline constexpr std::string_view kNothingToSplit = "Nothing to split.";

// The page-file dialogs' frames (page_files.cpp): draw, and put the record back while open.
std::optional<DialogRequest> merge_frame(Dialog& slot, MergeOptions options);
std::optional<DialogRequest> split_frame(Dialog& slot, SplitOptions options);
std::optional<DialogRequest> replace_files_frame(Dialog& slot, ReplaceFilesDialog dialog);

// The signing dialogs' frames (signature.cpp).
std::optional<DialogRequest> signature_frame(Dialog& slot, SignatureDialogState state);
std::optional<DialogRequest> sign_dialog_frame(Dialog& slot, SignDialogState state);

// The contents: each returns confirm, cancel or stay, and reports a picker click.
std::uint8_t merge_dialog(std::string_view title, bool document_open, std::vector<std::filesystem::path>& files,
                          bool& add_files);
std::uint8_t split_dialog(std::string_view title, SplitOptions& options, bool& choose_folder);

// The modal frame: a veil over the whole window and the white frame centred on it with the
// content inside; returns what the content returned.
std::uint8_t show_modal(const std::function<std::uint8_t()>& content);
// A dialog of another kind took the slot: it is centred when shown, then keeps its top.
void centre_next_dialog();

// The opening of every dialog content: its width, then the title.
void dialog_title(float width, std::string_view title);

// The contents; each draws the whole dialog inside the frame.
std::uint8_t password_form(float width, std::string_view title, PasswordDialog& dialog);
void save_changes_form(float width, std::string_view title, std::uint8_t& choice);
void save_changes_buttons(std::uint8_t& choice);
std::uint8_t signatures_end_form(float width, std::string_view title);
// The question of a ChangedFileDialog: choice 1 "Save as a copy", 2 "Overwrite", 3 "Cancel".
void changed_file_form(float width, std::string_view text, std::uint8_t& choice);
inline constexpr std::string_view kChangedFileAdvice =
    "Overwriting it loses what the other program wrote. Saving a copy keeps both.";

// The comment dialogs' bodies: the button row's outcome (1 confirm, 0 close, 2 stay).
std::uint8_t note_dialog_body(NoteDialog& dialog);
std::uint8_t text_box_dialog_body(TextBoxDialog& dialog);
std::uint8_t add_link_dialog_body(LinkDialog& dialog, std::size_t page_count);
std::uint8_t open_link_dialog_body(OpenLinkDialog& dialog);

// The choice dialog's body: the field's options to pick from (and, for an editable dropdown,
// a text of one's own); the button row's outcome.
// One selectable line per option, marked when its export value is the current value; a click
// on another makes its export value current. True when the value changed.
bool choice_list(const std::vector<std::pair<std::string, std::string>>& options, std::string& value);
std::uint8_t choice_dialog_body(ChoiceDialog& dialog);
std::optional<DialogRequest> choice_dialog_frame(Dialog& slot, ChoiceDialog dialog);

// One frame of a comment dialog taken out of the slot; it goes back while it stays open.
std::optional<DialogRequest> comment_dialog_frame(Dialog& slot, Dialog dialog, std::size_t page_count);

// One frame of a page-mark dialog taken out of the slot (marks.cpp); nothing for another kind.
std::optional<DialogRequest> marks_dialog_frame(Dialog& slot, Dialog& dialog, std::size_t page_count, bool& handled);

// What a confirmed dialog hands on; nothing when it changes nothing.
std::optional<DialogRequest> note_request(const NoteDialog& dialog);
std::optional<DialogRequest> add_link_request(const LinkDialog& dialog, std::size_t page_count);

// The page number typed in "Add link", when it names one of the pages (1-based).
std::optional<std::uint64_t> link_page_number(std::string_view text, std::size_t page_count);

// True when the text holds a character other than white space.
bool has_text(std::string_view text);

// The font names the text dialogs offer: the three default families, then every installed one.
inline constexpr std::string_view SANS_CHOICE = "Sans serif (default)";
inline constexpr std::string_view SERIF_CHOICE = "Serif (default)";
inline constexpr std::string_view MONO_CHOICE = "Monospace (default)";
std::vector<std::string> font_choices();
// The face a choice names; a family that is not installed gives the default sans face.
core::fonts::FaceData font_for_choice(std::string_view choice, bool bold, bool italic);

// "12 KB" below a mebibyte (at least 1), "4.8 MB" from there on.
std::string file_size_text(std::uint64_t bytes);

}  // namespace ui::dialogs
