// The open document of a tab: its object model, its byte snapshots with the generation, the
// undo and redo lists, the one road by which its bytes change, the per-page caches with the
// requests that fill them, and the painting of a page with its page-to-screen transforms.
//
#pragma once

#include "core/annots/listing.hpp"
#include "core/esign/request.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"
#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/paragraph/placement.hpp"
#include "core/threads/channel.hpp"
#include "ui/reader/reader.hpp"
#include "ui/shell/shell.hpp"
#include "ui/view/signature_checks.hpp"
#include "ui/view/texture_cache.hpp"
#include "ui/worker/worker.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace core::formscript {
struct FormSession;
}

namespace ui::view {

// One complete serialisation, never changed once made; shared, never copied, between the
// undo lists, the workers and the jobs. Two snapshots are the same only as the same buffer.
using Snapshot = core::pdf::SharedBytes;

Snapshot make_snapshot(std::string bytes);

// What the page images and the thumbnails of one document may hold on the GPU: at most two
// full screens of a 4K display (the view lowers it to what its own size needs, see
// `page_image_budget`), and the thumbnails of a few screens of the page strip or grid.
inline constexpr std::size_t kPageImageBudget = 32u << 20;
inline constexpr std::size_t kThumbnailBudget = 4u << 20;

// The page images a view of this many pixels keeps: those in view, the one read ahead and the
// one before, about five times the view's own area, within [8 MiB, kPageImageBudget].
std::size_t page_image_budget(float width_pixels, float height_pixels);

// The thumbnails a strip or grid of this many pixels keeps: about three times those it shows,
// within [1 MiB, kThumbnailBudget].
std::size_t thumbnail_budget(float width_pixels, float height_pixels);

// One comment or link of a page, as the view, the comments list and the hit tests use it.
// Form-field widgets and comment popups are not among them.
using PageAnnotation = core::annots::ListedAnnotation;

// Shared and read-only: the cache entry can be replaced while an older list is drawn.
using AnnotationList = std::shared_ptr<const std::vector<PageAnnotation>>;
using worker::PendingRequest;
using worker::RequestKind;
using worker::TextLayer;

// One picture placement on a page (an image or a placed handwritten signature): its matrix
// and its four corners in page space.
using PagePicture = core::paragraph::PlacedPicture;
using PagePictures = std::shared_ptr<const std::vector<PagePicture>>;

// A page's paragraphs in reading order with the text layer they were found in.
using ParagraphList = std::shared_ptr<const std::vector<core::paragraph::PageParagraph>>;
struct PageParagraphs {
    TextLayer source;
    ParagraphList paragraphs;
};

// The document's form fields as the view shows them (hidden widgets left out), in the order
// of forms::read_fields; shared and read-only.
using FormFieldList = std::shared_ptr<const std::vector<core::forms::FormField>>;

using SignatureRequest = core::esign::SignatureRequest;

struct RedactionArea {
    core::pdf::Rect rect;
    std::uint64_t page = 0;
};

// What opening a document learns from the document alone (`opening_facts`).
struct OpeningFacts {
    core::pdf::PageList pages;  // as `Document::pages`
    std::vector<core::pdf::ObjectId> page_objects; // as `Document::page_objects`; empty when provisional
    std::vector<std::string> script_problems;      // the form's scripts that cannot run
    // The form fields as `form_fields` gives them, read on that worker's parse: on the window's
    // thread the read parses every page again. None when not read.
    FormFieldList form_fields;
};

// What the page-list worker hands back: the facts, and a parse of the same bytes that has
// read nothing, for the tab to keep (`adopt_unread_model`).
struct PageListRead {
    std::optional<OpeningFacts> facts;
    std::optional<core::pdf::PdfDocument> unread_model;
};

// The view reads of these bytes whose results it keeps as plain values (the page list, the
// form fields, each page's comments) go through a model of their own. qpdf keeps every
// object it has parsed, so read through the editing model a long file would hold every page
// ever shown for as long as it is open. The copy is let go once it has read
// `kPagesPerReadingCopy` pages and parsed again when next needed. Once an edit has written
// the editing model out whole, that model is read instead: it holds every object already.
// The copy also goes once the view has rested `kReadingCopyRest` without reading through it
// (`receive_rendered`): an idle window holds no second parse.
struct ReadingCopy {
    std::optional<core::pdf::PdfDocument> model;
    std::size_t pages_read = 0;
    bool use_editing_model = false;
    std::chrono::steady_clock::time_point last_read{};
    std::chrono::steady_clock::time_point let_go_asked{};  // the frame asked for at that time
};
inline constexpr std::size_t kPagesPerReadingCopy = 32;
inline constexpr std::chrono::milliseconds kReadingCopyRest{2000};

// The background reader's answers by page: the words found, or none. Nearly all pages of a
// long file are answered without words: those are a bit each rather than an entry.
class ScanAnswers {
public:
    bool contains(std::uint64_t page) const { return page < answered_.size() && answered_[page]; }
    // The page's words; null when none were found or it is not answered.
    core::ocr::SharedScanWords words(std::uint64_t page) const;
    // The answer for the page, in place of any before.
    void set(std::uint64_t page, core::ocr::SharedScanWords words);
    std::size_t size() const { return count_; }  // pages answered
    void clear();
    // The pages with words.
    const std::unordered_map<std::uint64_t, core::ocr::SharedScanWords>& found() const { return found_; }

private:
    std::vector<bool> answered_;
    std::size_t count_ = 0;
    std::unordered_map<std::uint64_t, core::ocr::SharedScanWords> found_;
};

struct Document {
    core::pdf::PdfDocument pdf;
    std::string name;
    std::optional<std::filesystem::path> path;
    // The file at `path` as it was read or last saved: a save onto it first checks it is still
    // that file. None: not read from a file, or not looked at.
    std::optional<core::pdf::FileIdentity> on_disk;
    // The file as it was when the tab last said another program changed it, and when it last
    // looked (`tabs::notice_changed_on_disk`).
    std::optional<core::pdf::FileIdentity> change_told_for;
    double disk_looked_at = -1e9;
    Snapshot bytes;
    std::uint64_t generation = 1;
    std::vector<Snapshot> undo;  // oldest first
    std::vector<Snapshot> redo;  // most recently undone last
    bool modified = false;
    core::pdf::PageList pages;
    // After a fast open, `pages` is only the page tree's own word (see
    // `core::pages::provisional_pages`) until `tabs::confirm_page_list` reads it in full, in
    // the frame after the first page was shown.
    bool pages_provisional = false;
    std::uint32_t provisional_frames = 0;
    // Something needs the full list: input, a find, an export, a form drawn over the pages.
    // Until then a long file left alone keeps the tree's word and reads none of its pages.
    bool page_list_wanted = false;
    // The pages whose own geometry `read_shown_geometry` has put in the provisional list.
    std::unordered_set<std::uint64_t> geometry_read;
    // The full page list being read from `bytes` of this generation off the window's thread;
    // none when it could not be read there.
    std::optional<core::threads::Receiver<PageListRead>> page_list_read;
    std::uint64_t page_list_generation = 0;
    std::vector<RedactionArea> redaction_marks;
    // The glyphs the marks take by the engine's overlap rule, shown with them; worked out
    // for the marks and bytes named here.
    struct RedactionPreview {
        std::vector<RedactionArea> marks;
        core::pdf::SharedBytes bytes;
        std::vector<RedactionArea> glyphs;
    } redaction_preview;
    // New protection set by the Protect tool: the next save is a full one with it.
    std::optional<core::pdf::Protection> protection;
    // A protected file as opened: saves without new protection keep its encryption as it
    // was, passwords and permissions included.
    std::optional<core::pdf::KeptEncryption> kept_encryption;
    // The file's permissions, while it is open without its permissions password; the right
    // password lifts them.
    std::optional<core::pdf::Permissions> restrictions;
    // The file as opened, kept when it carries signatures (a protected one as it is, encrypted).
    Snapshot opened_bytes;
    bool signed_file = false;
    // A long file's signature check waits until its first page is on screen: until
    // `check_signatures`, `signed_file` and `opened_bytes` say nothing, and the file's bytes
    // wait here (unencrypted files only) for the answer.
    bool signatures_unchecked = false;
    Snapshot unchecked_bytes;
    // Opened on the renderer's word for its page tree (`core::render::page_tree_word`): until
    // `check_page_tree`, the object model has not said whether the tree needs rebuilding, or
    // whether reading it finds damage that rewrites the file. When it does, the tab must be
    // opened again as such a file opens, before anything acts on it (`tree_reopen`).
    bool tree_unchecked = false;
    bool tree_reopen = false;
    // The Signatures panel's checks of these bytes; absent until the panel first draws.
    std::optional<SignaturesPanelState> signatures_panel;
    worker::RenderChannel render_channel;
    // The first page drawn while the window started, until it is taken in.
    std::optional<core::threads::Receiver<worker::EarlyPageImage>> early_page;
    // The frame that first shows it is being drawn: see `render_requests_held`.
    bool early_page_showing = false;
    // Past this time (the shell's clock) the render thread is asked as usual while the early
    // page is still being drawn: a first page slow to draw holds back no other page for long.
    double early_page_deadline = 0;
    bool early_page_overdue = false;
    // The background reader of scanned pages, while the setting is on.
    std::optional<reader::ReaderChannel> reader;
    // The reader is started but not yet given the bytes: see `set_reader`.
    bool reader_held = false;
    // Its answers for this generation by page, and the pages asked of it.
    ScanAnswers scan_words;
    std::size_t scan_words_found = 0;  // answers in `scan_words` that hold words: asked every frame
    std::unordered_set<std::uint64_t> scan_requested;
    // Every page's words are wanted for these bytes (an export writes them all).
    bool scan_whole = false;
    // Why scanned pages are not read.
    std::optional<std::string> scan_notice;
    // The render thread could not read these bytes: nothing more is asked of it until the
    // bytes change, and the view shows the message.
    std::optional<std::string> render_error;
    // Render requests of this generation not answered yet; its size is the one count the
    // request limits compare with.
    std::unordered_set<PendingRequest, worker::PendingRequestHash> pending;
    TextureCache page_textures{kPageImageBudget};
    TextureCache thumbnails{kThumbnailBudget};
    // The pages in view and since when (the App's clock): their text is read ahead only once
    // the view has stopped on them, not for every page paged past.
    std::pair<std::uint64_t, std::uint64_t> pages_in_view{0, 0};
    double in_view_since = 0;
    // The view has been placed once: a later change of its pages is a move. Once it has
    // moved, `in_view_since` is when it last did.
    bool view_placed = false;
    bool view_moved = false;
    // The view moved again before it had rested from its last move (a key held or pressed
    // repeatedly): the pages it passes get no thumbnails until it stops.
    bool paging_on = false;
    // Pages read ahead without their thumbnail, and at what scale their image was drawn: when
    // the strip shows one, it is drawn at that scale and shrunk, as it would have been with
    // the image. The newest few (`kOwedThumbnails`).
    struct OwedThumbnail {
        std::uint64_t page = 0;
        std::uint64_t generation = 0;
        float drawn_at = 0;
    };
    std::deque<OwedThumbnail> owed_thumbnails;
    // The page read ahead, drawn but kept as the render thread's pixels until it comes into
    // view (`show_held_page`): made into a texture at once, it would be a second page's storage
    // beside the one shown for as long as the pages turn, where the pixels are the buffer the
    // render thread draws the next page into anyway.
    struct HeldPage {
        std::uint64_t page = 0;
        std::uint64_t generation = 0;
        float scale = 1;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> pixels;
    };
    std::optional<HeldPage> held_page;
    std::optional<std::uint64_t> read_ahead_asked;  // the page `read_ahead_page` last asked for
    std::unordered_map<std::uint64_t, AnnotationList> annotations;
    // The page objects in page order, found with `pages` (empty while those are provisional):
    // every new page paged to reads its comments, and finding its object would walk the page
    // tree. With the index of each, which links are told by; made when first needed.
    std::vector<core::pdf::ObjectId> page_objects;
    core::annots::PageIndexMap page_numbers;
    ReadingCopy reading;
    // Text layers as extracted, and as the view, find and selection use them (the same
    // handle until recognised words are merged in).
    std::unordered_map<std::uint64_t, TextLayer> raw_text_layers;
    std::unordered_map<std::uint64_t, TextLayer> text_layers;
    std::unordered_map<std::uint64_t, PagePictures> pictures;
    std::unordered_map<std::uint64_t, PageParagraphs> paragraphs;
    // The form fields, read on first use (null: not read yet).
    FormFieldList form_field_list;
    // The order Tab visits that list in, as indices into it (null: not read yet).
    std::shared_ptr<const std::vector<std::size_t>> field_tab_order;
    // The signature request: not read yet (none), read and absent, or read.
    std::optional<std::optional<SignatureRequest>> signature_request_cache;
    // What was typed into password fields, by field: kept in memory only, never written into
    // the file. It lives as long as the document is open.
    std::map<core::pdf::ObjectId, std::string> password_values;
    // The model no longer matches `bytes` (a failed edit whose reload failed too): the next
    // edit or save first reloads from `bytes`, never building on the half-changed model.
    bool model_stale = false;
    // The form's scripts, prepared at the first form action and kept between actions.
    std::shared_ptr<core::formscript::FormSession> form_session;
};

// The record alone, without workers: serialises the document, reads its pages, generation 1.
// view::new_document builds on it; tests use it to hold the render channel themselves.
core::pdf::CoreResult<Document> document_record(core::pdf::PdfDocument pdf, std::string name,
                                           std::optional<std::filesystem::path> path);
// The same with the document's serialisation (or its failure), and its pages when given,
// made beforehand.
core::pdf::CoreResult<Document> document_record(core::pdf::PdfDocument pdf, std::string name,
                                           std::optional<std::filesystem::path> path,
                                           core::pdf::CoreResult<Snapshot> bytes,
                                           std::optional<core::pdf::PageList> pages = std::nullopt);

// Read on the worker that parsed the file, while the window starts, rather than on the UI
// thread before the first page.
OpeningFacts opening_facts(core::pdf::PdfDocument& pdf);
// Makes `model`, a fresh parse of `doc.bytes`, the tab's model when the one in hand is a
// plain parse of those very bytes that nothing has changed: the opening checks resolved its
// page tree's root, a reference for every page that qpdf would hold while the file is open.
// False when the model in hand is kept.
bool adopt_unread_model(Document& doc, core::pdf::PdfDocument model);
// While the window rests, what the tab keeps only to answer the next frames quickly goes: the
// pages' index for links, and the model's parse when the model is still a plain parse of
// `doc.bytes` that nothing has changed (as `adopt_unread_model` asks); its next use reads
// the bytes again. On a long file its table of objects is most of what the tab holds beyond
// the page list. True when the parse went.
bool let_document_rest(Document& doc);

// While the page list is provisional, the shown pages [first, last] get their own geometry in
// it, each read once from its page object alone. True when one changed: the layout then moves.
bool read_shown_geometry(Document& doc, std::uint64_t first, std::uint64_t last);

// The displayed size of a page: its crop box, turned when the rotation is a quarter turn.
std::pair<double, double> displayed_size(const core::pdf::PageGeometry& page);

// Makes `bytes` (which already match `pdf`) current, raises the generation and resets all
// that was derived from the old bytes. Cannot fail.
void install_document_bytes(Document& doc, Snapshot bytes);

// Reopens the model from a snapshot and installs it (undo and redo).
core::pdf::CoreResult<void> restore_snapshot(Document& doc, Snapshot snapshot);

// Back to a snapshot that may lie anywhere in the undo list (form test and form actions).
core::pdf::CoreResult<void> rewind_to_snapshot(Document& doc, Snapshot snapshot, bool modified);

// The comments and links of a page in the order of its Annots array, read on first use and
// kept until the bytes change. Never fails: an unreadable page gives an empty list.
AnnotationList page_annotations(Document& doc, std::uint64_t page);
// Reads the lists of the pages [first, end) not read yet, walking the page tree only once.
void read_annotations_of_pages(Document& doc, std::uint64_t first, std::uint64_t end);

// The Contents of that annotation of the page; nothing when it is not listed there.
std::optional<std::string> annotation_text(Document& doc, std::uint64_t page, std::uint32_t object_number,
                                           std::uint16_t generation_number);

// The cached form fields, read on first use and kept until the bytes change. Never fails: a
// document without a form gives an empty list.
FormFieldList form_fields(Document& doc);
// The fields a reader shows (hidden widgets left out), as `form_fields` keeps them.
FormFieldList shown_fields(std::vector<core::forms::FormField> fields);
// The cached list's indices in the pages' tab order, read with the list and kept as long.
std::shared_ptr<const std::vector<std::size_t>> field_tab_order(Document& doc);
// The field whose widget is this object, from the cached list.
std::optional<core::forms::FormField> field_by_widget(Document& doc, std::uint32_t object, std::uint16_t generation);
// A copy of the cached signature request, read on first use; none without one.
std::optional<SignatureRequest> signature_request(Document& doc);

// Parses bytes the program made itself: no password.
core::pdf::CoreResult<core::pdf::PdfDocument> reopen(std::string_view bytes);
// The same for a snapshot, which the model then reads from rather than from a copy.
core::pdf::CoreResult<core::pdf::PdfDocument> open_snapshot(const Snapshot& snapshot);

// The model for the reads `ReadingCopy` describes: the copy, parsed from `doc.bytes` when
// missing, or the editing model after an edit (unless stale) or when the copy cannot be had.
core::pdf::PdfDocument& reading_model(Document& doc);
// Counts pages read through `reading_model`; the copy goes once it has read enough.
void count_pages_read(Document& doc, std::size_t pages);

// Answers a pending signature check from the model (see `signatures_unchecked`); nothing
// when none is pending. Whatever acts on the document (input, an edit, a save) asks first.
// The page tree's check (`check_page_tree`) comes with it.
void check_signatures(Document& doc);

// Reads the page tree of a document opened with `tree_unchecked` as opening would have: false
// (with `tree_reopen` set) when it leads to no page, or reading it met damage. True otherwise.
bool check_page_tree(Document& doc);
// What an edit or a save says while such a document waits to be opened again.
inline constexpr std::string_view kStillOpening = "The document is still being opened. Try again in a moment.";

// ---- Per-page caches and render requests ---------------------------------------------------
// Nothing here waits: what is not cached is asked for (within the limits) and the caller
// draws without it this frame; the answer asks for a repaint.

// Requests the view itself makes (page images, thumbnails, its text layers) wait while this
// many are outstanding; the find and the jobs may have more in flight.
inline constexpr std::size_t kViewRequestLimit = 2;
inline constexpr std::size_t kScanRequestLimit = 6;
// How long the view must rest on its pages before their text layers are asked for ahead of
// use (a selection or a find asks at once).
inline constexpr double kTextReadAheadDelay = 0.3;
// The same for the page strip's thumbnails of pages not shown yet: while the view pages on,
// each page's thumbnail comes cheaply from its own image instead of a drawing of its own.
inline constexpr double kStripThumbnailDelay = 0.3;
// The next page is read ahead, and the one left kept, only while the pages turn: until the
// view has rested this long after its last move. At rest the window holds only what it shows,
// a page image being as large as all the rest of an idle window's own memory.
inline constexpr double kPageTurnRest = 5.0;

// No page images, thumbnails or text layers are asked of the render thread while the first
// page drawn at start-up is awaited (until `early_page_deadline`), nor in the frame that first
// shows it: drawing beside the window's first picture, the render thread would only slow it
// down.
inline constexpr double kEarlyPageHold = 1.0;  // seconds
bool render_requests_held(const Document& doc);

// Asks the reader for the page's words unless answered or asked already.
void request_scan_words(Document& doc, std::uint64_t page);
// Asks the reader to read every page of these bytes, not only those asked for and around them.
void request_all_scan_words(Document& doc);
// The layer the view and the find use: the extracted one with the recognised words added.
TextLayer merge_scan_words(const Document& doc, std::uint64_t page, const TextLayer& raw);
// Starts a reader for the document and gives it the current bytes; stops one with `on` off,
// and the text layers go back to those extracted.
// With `after_first_answer` the bytes wait (`release_reader`) for the render thread's first
// answer: the reader's parse of the file would otherwise compete with the first page.
void set_reader(Document& doc, bool on, shell::RepaintHandle repaint,
                reader::ThreadStarter start = core::threads::spawn, bool after_first_answer = false);
// Gives a held reader the current bytes; nothing when none is held.
void release_reader(Document& doc);
// The request that gives the reader the document's bytes as they now are, with the page list
// the window already has for them (and every page to read when all are wanted).
reader::ReaderRequest reader_version_request(const Document& doc);

// The page's text layer for the page view; null when not extracted yet (then asked for).
// With a reader, also until the reader has answered for the page.
TextLayer view_text_layer(Document& doc, std::uint64_t page);
// The same for the find and the jobs, with the larger limit.
TextLayer page_text_layer(Document& doc, std::uint64_t page);
// The text layer if cached; never asks.
TextLayer cached_text_layer(const Document& doc, std::uint64_t page);

// Asks for the page's thumbnail unless one of this generation exists, whatever its scale.
void request_thumbnail(Document& doc, std::uint64_t page, float scale);
// How many pages read ahead without their thumbnail are remembered: more than the strip
// keeps thumbnails of.
inline constexpr std::size_t kOwedThumbnails = 48;

// The longer side of a thumbnail image, in screen units, and the pixels per point of one.
inline constexpr float kThumbnailImageSide = 200;
float thumbnail_scale(const core::pdf::PageGeometry& page, float pixels_per_point);

// The pictures placed on the page, read once per generation; empty when they cannot be read.
PagePictures page_pictures(Document& doc, std::uint64_t page);

// The page's paragraphs, found once per text layer; null while the layer is not extracted yet
// (then asked for).
ParagraphList page_paragraphs(Document& doc, std::uint64_t page);

// Drops the page images more than two pages outside the range [first, last] (a tab put
// aside keeps only those around its current page). Thumbnails stay.
void evict_far_textures(Document& doc, std::uint64_t first, std::uint64_t last);

// Drops the page images other than those of the pages in view, [first, last], and, while its
// pages are turning, the one read ahead after them and the one above, unless the view has
// just moved down past it.
void keep_textures_of_view(Document& doc, std::uint64_t first, std::uint64_t last, bool moved_down, bool turning);
// The pages whose images `keep_textures_of_view` keeps, lowest and highest.
std::pair<std::uint64_t, std::uint64_t> kept_pages(std::uint64_t first, std::uint64_t last, bool moved_down,
                                                   bool turning);

// The held page's pixels back to the render thread: the page is neither in view nor next.
void let_held_page_go(Document& doc);
// Every page image, the held page's too: they are of other bytes or other pages now.
void forget_page_textures(Document& doc);

// ---- Page painting and page-to-screen transforms -------------------------------------------

// The largest texture side assumed of the graphics back end (the window layer does not
// report one; every driver we draw with takes at least this much).
inline constexpr double kMaxTextureSide = 8192;
// At most this many pixels in one page image.
inline constexpr double kMaxImagePixels = 24'000'000;

struct ScreenRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct ScreenPoint {
    float x = 0, y = 0;
};

// Where one page is drawn this frame.
struct PagePlacement {
    ScreenRect rect;
    core::pdf::PageGeometry geometry;
    float scale = 1;  // screen units per point: the zoom × 4/3
    std::uint64_t page = 0;
};

// The pixels per point a page image is wanted at: the view's scale on this display, at most
// kMaxImagePixels in the image and `max_side` on a side, at least 0.05.
float render_scale(double width, double height, float scale, float pixels_per_point,
                   double max_side = kMaxTextureSide);

// The grey behind the pages.
inline constexpr ImU32 kDocumentBackground = IM_COL32(233, 238, 245, 255);

// Fills `area` with `colour` except where the `holes` lie (opaque pages drawn later): with a
// software rasteriser a layer under the whole page costs as much as the page itself. Holes
// may overlap each other and reach past the area.
void fill_around(ImDrawList& painter, const ScreenRect& area, std::span<const ScreenRect> holes, ImU32 colour);

// Paints the page's shadow, its white sheet and its image when one has arrived; asks for a
// new image when it is missing, of an older generation or 2 % or more off the wanted scale.
// `scale` is in screen units per point; the page index is below the page count.
void paint_page(ImDrawList& painter, Document& doc, std::uint64_t page, const ScreenRect& rect, float scale,
                float pixels_per_point);

// While nothing else is asked of the render thread: the image of a page not yet in view
// (the next one) and, `with_thumbnail`, its thumbnail, so that paging on shows both in the
// first frame. A page flown past needs none: the strip asks for those it shows once the view
// rests.
void read_ahead_page(Document& doc, std::uint64_t page, float scale, float pixels_per_point, bool with_thumbnail = true);

// A page-space point on the screen, for any of the four rotations (others count as none).
ScreenPoint page_point_to_screen(const PagePlacement& placement, double x, double y);
// Four page-space points (x0, y0, x1, y1, ...) to the screen, in the given order.
std::array<ScreenPoint, 4> page_rect_to_screen(const PagePlacement& placement, const std::array<double, 8>& points);
// The smallest screen rectangle holding the page-space rectangle.
ScreenRect page_box_to_screen(const PagePlacement& placement, const core::pdf::Rect& box);

}  // namespace ui::view
