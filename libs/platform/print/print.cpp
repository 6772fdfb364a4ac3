/*
 * Answers questions about CUPS queues (the list, status words, paper, choices) and sends a PDF to
 * one as a print job. CUPS functions are reached through a table loaded at run time, so printers()
 * and named_dest() first ask without_cups() whether it loaded. The other questions and
 * PrintJob::start go through open_queue(), which gathers a destination, a connection and its
 * settings, each freed by its owner type. A job runs start, write for the PDF's pieces, then
 * finish; cancel or the destructor ends one that was not finished. CUPS keeps only its latest
 * error, so the text is copied before further calls.
 */
#include "platform/print/print.hpp"

#include <cups/cups.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform::print {

namespace {

using util::error_text;

// The answer of write() and finish() once the document is closed, whether by finish() or by
// cancel().
WinError job_ended() { return WinError{"The print job has already ended."}; }

// The printing service's library, opened at the first question about printers.
#define PELAGRIN_CUPS_CALLS(X) X(cupsAddOption) X(cupsCancelDestJob) X(cupsCheckDestSupported) X(cupsCopyDestInfo) X(cupsCreateDestJob) X(cupsEncryption) X(cupsFindDestDefault) X(cupsFindDestSupported) X(cupsFinishDestDocument) X(cupsFreeDestInfo) X(cupsFreeDests) X(cupsFreeOptions) X(cupsGetDestMediaByName) X(cupsGetDestMediaDefault) X(cupsGetDests2) X(cupsGetNamedDest) X(cupsGetFd) X(cupsGetOption) X(cupsLastError) X(cupsLastErrorString) X(cupsLocalizeDestValue) X(cupsServer) X(cupsSetUser) X(cupsStartDestDocument) X(cupsWriteRequestData) X(httpClose) X(httpConnect2) X(ippFindAttribute) X(ippGetCollection) X(ippGetCount) X(ippGetInteger) X(ippGetRange) X(ippGetString) X(ippGetValueTag) X(ippPort)

// The CUPS functions used below are called as members of this table, so a new one has to be added
// to the list above first. A listed name is also a required one: a library lacking it counts as
// not installed.
PELAGRIN_CALL_TABLE(CupsCalls, PELAGRIN_CUPS_CALLS)

// Null when the library or one of its calls is missing.
PELAGRIN_OPEN_CALLS(CupsCalls, cups_calls, "libcups.so.2", PELAGRIN_CUPS_CALLS)

// Only reached after an entry point found the library.
const CupsCalls& cups() { return *cups_calls(); }

// Nothing means the table is there and cups() may be dereferenced; an entry point has to ask this
// before its first CUPS call.
std::optional<WinError> without_cups() {
    if (cups_calls()) return std::nullopt;
    return WinError{"Printing is not available: the printing service's library (libcups) is not installed."};
}

// Holds the array cupsGetDests2 allocates. Count and pointer belong together, as the free call
// needs both; with 0 and null it does nothing, so an unfilled owner may be destroyed. Copying is
// off because two owners would free the same array.
struct DestsOwner {
    int count = 0;
    cups_dest_t* dests = nullptr;
    DestsOwner() = default;
    DestsOwner(const DestsOwner&) = delete;
    ~DestsOwner() { cups().cupsFreeDests(count, dests); }
};

// cupsGetNamedDest returns one destination in its own allocation, so it is freed as an array of
// length 1.
struct FreeDest {
    void operator()(cups_dest_t* dest) const { cups().cupsFreeDests(1, dest); }
};
struct CloseHttp {
    void operator()(http_t* http) const { cups().httpClose(http); }
};
struct FreeInfo {
    void operator()(cups_dinfo_t* info) const { cups().cupsFreeDestInfo(info); }
};
using DestOwner = std::unique_ptr<cups_dest_t, FreeDest>;
using HttpOwner = std::unique_ptr<http_t, CloseHttp>;
using InfoOwner = std::unique_ptr<cups_dinfo_t, FreeInfo>;

// An option list that grows through add(). cupsAddOption may move the array and returns the new
// count, so both are stored back at each call; a name added twice keeps the later value.
struct OptionsOwner {
    int count = 0;
    cups_option_t* options = nullptr;
    OptionsOwner() = default;
    OptionsOwner(const OptionsOwner&) = delete;
    ~OptionsOwner() { cups().cupsFreeOptions(count, options); }
    void add(const std::string& name, const std::string& value) {
        count = cups().cupsAddOption(name.c_str(), value.c_str(), count, &options);
    }
};

// CUPS overwrites this text with its next failing or succeeding request. Callers that go on to
// connect or cancel have to take their copy first. Empty when CUPS has no text.
std::string last_error() {
    const char* text = cups().cupsLastErrorString();
    return text ? text : "";
}

// Each reason group in the order the status words are chosen; a reason matches with or
// without its "-error", "-warning" or "-report" suffix.
struct ReasonWord {
    // Unused places are empty strings, which status_word() skips.
    std::array<std::string_view, 3> reasons;
    std::string_view word;
};
// The first matching row wins, so the order is a ranking: a queue reporting both "toner-empty" and
// "media-jam" reads "Paper jam". The "Paused" row is last and is found by its word in
// status_word(), so renaming it there means renaming it here.
constexpr std::array<ReasonWord, 12> REASON_WORDS{{
    {{"deleting", "", ""}, "Being removed"},
    {{"offline", "shutdown", ""}, "Offline"},
    {{"media-jam", "", ""}, "Paper jam"},
    {{"media-empty", "media-needed", ""}, "Out of paper"},
    {{"input-tray-missing", "media-path-failure", ""}, "Paper problem"},
    {{"door-open", "cover-open", "interlock-open"}, "Door open"},
    {{"toner-empty", "marker-supply-empty", ""}, "Out of toner"},
    {{"output-area-full", "output-tray-missing", ""}, "Output tray full"},
    {{"spool-area-full", "", ""}, "Out of memory"},
    {{"other", "", ""}, "Needs attention"},
    {{"fuser-over-temp", "fuser-under-temp", ""}, "Error"},
    {{"paused", "moving-to-paused", ""}, "Paused"},
}};

// Takes off at most one suffix: "media-empty-error" becomes "media-empty". A reason that is
// nothing but a suffix stays whole, so the result is empty only for an empty reason.
std::string_view strip_suffix(std::string_view reason) {
    for (std::string_view suffix : {"-error", "-warning", "-report"})
        if (reason.size() > suffix.size() && reason.ends_with(suffix)) return reason.substr(0, reason.size() - suffix.size());
    return reason;
}

// Goes through a comma-separated list and compares whole entries, not parts of them. In
// "toner-low-warning, media-jam" the second entry loses its leading space and matches "media-jam",
// while "media" alone matches nothing.
bool has_reason(std::string_view reasons, std::string_view wanted) {
    while (!reasons.empty()) {
        auto comma = reasons.find(',');
        std::string_view one = reasons.substr(0, comma);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        if (strip_suffix(one) == wanted) return true;
        // The last entry has no comma after it; without this stop, npos + 1 would wrap to 0 and
        // the same entry would be read forever.
        if (comma == std::string_view::npos) break;
        reasons.remove_prefix(comma + 1);
    }
    return false;
}

// Null when the destination does not carry the option. The text belongs to the destination and
// lives no longer than it.
const char* option_of(const cups_dest_t* dest, const char* name) {
    return cups().cupsGetOption(name, dest->num_options, dest->options);
}

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }
std::string cannot_open_printer(std::string_view name) { return "Could not open the printer " + in_quotes(name); }
constexpr const char* kJobNotStarted = "Could not start the print job";

// The queue by name, with the failure texts of opening a printer.
Result<DestOwner> named_dest(const std::string& name) {
    // open_queue() starts here, so this one check covers all the functions that go through it.
    if (auto missing = without_cups()) return std::unexpected(*missing);
    DestOwner owner(cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr));
    if (owner) return owner;
    // An unreachable server also answers "not found": ask it directly before blaming the queue.
    HttpOwner server(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(), 1, 10000, nullptr));
    if (!server) {
        // Kept at once, since building the message may change errno.
        int why = errno;
        return std::unexpected(WinError{util::errno_text(cannot_open_printer(name), why)});
    }
    ipp_status_t status = cups().cupsLastError();
    // The server answers, so the queue is blamed when CUPS says "not found" or reports no error at
    // all. Other statuses are passed on with CUPS's own text.
    if (status == IPP_STATUS_ERROR_NOT_FOUND || status <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::unexpected(WinError{printer_not_found_text(name)});
    return std::unexpected(WinError{error_text(cannot_open_printer(name), last_error())});
}

// A connection of its own to the server the queues come from (CUPS_SERVER or the local one);
// a connection made from the queue's URI names the host differently and the server then
// refuses the queue's attributes.
Result<HttpOwner> connect(const std::string& name) {
    // Blocking, with 10000 milliseconds to connect, over IPv4 or IPv6.
    HttpOwner owner(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(), 1, 10000, nullptr));
    if (!owner)
        return std::unexpected(WinError{error_text("Could not connect to the printer " + in_quotes(name), last_error())});
    return owner;
}

Result<InfoOwner> dest_info(http_t* http, cups_dest_t* dest, const std::string& name) {
    InfoOwner owner(cups().cupsCopyDestInfo(http, dest));
    if (!owner) return std::unexpected(WinError{error_text("Could not read the printer's settings", last_error())});
    return owner;
}

// A queue opened for questions and jobs: its destination, a connection and its settings.
struct Queue {
    // Members are destroyed in reverse order, so the settings go before the connection and the
    // destination they were read with.
    DestOwner dest;
    HttpOwner http;
    InfoOwner info;
};
// The order is fixed: the settings can only be asked for with both a destination and a connection.
// The first failure is returned, and what was already opened is released by its owner.
Result<Queue> open_queue(const std::string& name) {
    auto dest = named_dest(name);
    if (!dest) return std::unexpected(dest.error());
    auto http = connect(name);
    if (!http) return std::unexpected(http.error());
    auto info = dest_info(http->get(), dest->get(), name);
    if (!info) return std::unexpected(info.error());
    return Queue{std::move(*dest), std::move(*http), std::move(*info)};
}

// The driver's own copy limit. The server offers its global limit (MaxCopies) as every
// queue's copies-supported, while a driver's *cupsMaxCopies is what the printer takes.
// The destination API leaves it out, so it is read from the driver file the server hands
// out for the queue. Nothing for a queue without one.
std::optional<int> driver_max_copies(http_t* http, const std::string& name) {
    // cupsGetFd writes into a file descriptor, so a file in memory receives the driver file and
    // nothing is left on disk. Failing to make one only means that no driver limit is known.
    const int fd = ::memfd_create("ppd", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    // The download leaves the file position at the end; without going back to 0 the read below
    // would find nothing.
    if (cups().cupsGetFd(http, ("/printers/" + name + ".ppd").c_str(), fd) == HTTP_STATUS_OK &&
        ::lseek(fd, 0, SEEK_SET) == 0) {
        char buffer[8192];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Only a line that begins with the key counts, and the first such line decides.
    // "*cupsMaxCopies: 99" leaves " 99", which atoi reads as 99; text that is no number gives 0
    // and so no limit.
    constexpr std::string_view key = "*cupsMaxCopies:";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (line.starts_with(key)) {
            const int value = std::atoi(std::string(line.substr(key.size())).c_str());
            return value >= 1 ? std::optional<int>(value) : std::nullopt;
        }
        // Steps over the line break. After a last line without one, at becomes size + 1 and the
        // loop ends.
        at = end + 1;
    }
    return std::nullopt;
}

bool supports_value(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* option, const char* value) {
    return cups().cupsCheckDestSupported(http, dest, info, option, value) != 0;
}

// The paper of a media-col collection: size and margins in hundredths of a millimetre.
bool paper_from_collection(ipp_t* col, PrinterCaps& caps) {
    ipp_attribute_t* size = cups().ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
    if (!size) return false;
    ipp_t* size_col = cups().ippGetCollection(size, 0);
    ipp_attribute_t* x = cups().ippFindAttribute(size_col, "x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = cups().ippFindAttribute(size_col, "y-dimension", IPP_TAG_INTEGER);
    // All checks come before the first write to caps, so a false result leaves it untouched and
    // printer_caps() can try its next source.
    if (!x || !y || cups().ippGetInteger(x, 0) <= 0 || cups().ippGetInteger(y, 0) <= 0) return false;
    // A4 is reported as 21000 by 29700, which gives 210 by 297 mm.
    caps.paper_width_mm = static_cast<float>(cups().ippGetInteger(x, 0)) / 100.0f;
    caps.paper_height_mm = static_cast<float>(cups().ippGetInteger(y, 0)) / 100.0f;
    // A missing margin counts as 0, and so does a negative one.
    auto margin = [&](const char* name) {
        ipp_attribute_t* a = cups().ippFindAttribute(col, name, IPP_TAG_INTEGER);
        return a ? static_cast<float>(std::max(0, cups().ippGetInteger(a, 0))) / 100.0f : 0.0f;
    };
    caps.margin_left_mm = margin("media-left-margin");
    caps.margin_right_mm = margin("media-right-margin");
    caps.margin_top_mm = margin("media-top-margin");
    caps.margin_bottom_mm = margin("media-bottom-margin");
    return true;
}

// The counterpart of paper_from_collection() for sizes CUPS has already looked up, in the same
// hundredths of a millimetre. It also fills in the media name, which the collection version leaves
// to its caller.
void paper_from_size(const cups_size_t& size, PrinterCaps& caps) {
    caps.media = size.media;
    caps.paper_width_mm = static_cast<float>(size.width) / 100.0f;
    caps.paper_height_mm = static_cast<float>(size.length) / 100.0f;
    caps.margin_left_mm = static_cast<float>(size.left) / 100.0f;
    caps.margin_right_mm = static_cast<float>(size.right) / 100.0f;
    caps.margin_top_mm = static_cast<float>(size.top) / 100.0f;
    caps.margin_bottom_mm = static_cast<float>(size.bottom) / 100.0f;
}

// Points into the given settings, so it must not outlive them. The first entry of that name
// counts; null when there is none, which callers tell apart from an empty value.
const std::string* setting(const PrinterSettings& settings, std::string_view name) {
    for (const auto& [key, value] : settings)
        if (key == name) return &value;
    return nullptr;
}

struct SheetOption {
    const char* option;
    const char* label;
};
// Printer choices are offered in this order, and an option the queue does not support is left out.
constexpr std::array<SheetOption, 4> SHEET_OPTIONS{{
    {"media", "Paper"},
    {"media-source", "Paper source"},
    {"media-type", "Paper type"},
    {"print-quality", "Print quality"},
}};

// Numbers and enums become digits, so a print quality of 4 is "4", the form in which it is saved
// and sent back as an option. A value that CUPS cannot give as a string becomes empty.
std::string value_text(ipp_attribute_t* attr, int i) {
    switch (cups().ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM: return std::to_string(cups().ippGetInteger(attr, i));
    default: {
        const char* s = cups().ippGetString(attr, i, nullptr);
        return s ? s : "";
    }
    }
}

}  // namespace

std::string printer_not_found_text(std::string_view name) {
    return "The printer " + in_quotes(name) + " was not found. It may have been removed or renamed.";
}

// Weighs the state number against the reasons. Rows of the table come first, so a stopped queue
// (state 5) with "media-empty-error" reads "Out of paper"; it reads "Paused" only when no earlier
// row matched. Low toner ranks below those rows but above "Printing" and "Ready", because the
// printer can still work.
std::string status_word(int state, std::string_view reasons) {
    for (const auto& row : REASON_WORDS) {
        bool stopped_row = row.word == "Paused";
        if (stopped_row && state == IPP_PSTATE_STOPPED) return std::string(row.word);
        for (std::string_view reason : row.reasons)
            if (!reason.empty() && has_reason(reasons, reason)) return std::string(row.word);
    }
    if (has_reason(reasons, "toner-low") || has_reason(reasons, "marker-supply-low")) return "Toner low";
    if (state == IPP_PSTATE_PROCESSING) return "Printing";
    if (has_reason(reasons, "connecting-to-device")) return "Busy";
    if (state == IPP_PSTATE_IDLE) return "Ready";
    return "Unknown";
}

// Brings the default printer to the front; the stable sort leaves the others in the order CUPS
// listed them.
void sort_printers(std::vector<PrinterInfo>& printers) {
    std::stable_sort(printers.begin(), printers.end(),
                     [](const PrinterInfo& a, const PrinterInfo& b) { return a.is_default && !b.is_default; });
}

Result<std::vector<PrinterInfo>> printers() {
    if (auto missing = without_cups()) return std::unexpected(*missing);
    DestsOwner owner;
    // Null puts the user name for the requests back to CUPS's default.
    cups().cupsSetUser(nullptr);
    owner.count = cups().cupsGetDests2(CUPS_HTTP_DEFAULT, &owner.dests);
    // A count of 0 is not a failure in itself: with an OK status or "not found" the list is simply
    // empty.
    if (owner.count == 0 && cups().cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        // Without a running service CUPS reports the failed socket ("Bad file descriptor"):
        // say what the user can act on.
        const std::string why = last_error();
        // This connection is only a test of whether the service is up. The error text is copied
        // before it, as connecting may replace it.
        HttpOwner server(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                             cups().cupsEncryption(), 1, 10000, nullptr));
        if (!server) return std::unexpected(WinError{std::string(kServiceDown)});
        return std::unexpected(WinError{error_text("Could not list the printers", why)});
    }
    std::vector<PrinterInfo> list;
    for (int i = 0; i < owner.count; ++i) {
        const cups_dest_t& dest = owner.dests[i];
        if (dest.instance || !dest.name || !*dest.name) continue;  // lpoptions instances are one printer
        const char* state = option_of(&dest, "printer-state");
        const char* reasons = option_of(&dest, "printer-state-reasons");
        // Both options arrive as text: state "3" with reasons "none" reads "Ready". A missing
        // state becomes 0, which matches no state, so without a known reason the word is
        // "Unknown".
        list.push_back({dest.name, status_word(state ? std::atoi(state) : 0, reasons ? reasons : ""),
                        dest.is_default != 0});
    }
    sort_printers(list);
    return list;
}

Result<PrinterCaps> printer_caps(const std::string& name, const PrinterSettings& settings) {
    // A name of blanks counts as no selection and is answered without contacting the server.
    if (util::trim(name).empty()) return std::unexpected(WinError{std::string(kNoPrinterSelected)});
    auto queue = open_queue(name);
    if (!queue) return std::unexpected(queue.error());
    http_t* http = queue->http.get();
    cups_dest_t* dest = queue->dest.get();
    cups_dinfo_t* info = queue->info.get();
    PrinterCaps caps;
    if (ipp_attribute_t* copies = cups().cupsFindDestSupported(http, dest, info, "copies")) {
        // Copies come as a range such as 1 to 9999, of which only the upper end matters, or as a
        // single number. The limit is at least 1 either way.
        int upper = 1;
        if (cups().ippGetValueTag(copies) == IPP_TAG_RANGE) cups().ippGetRange(copies, 0, &upper);
        else upper = cups().ippGetInteger(copies, 0);
        caps.max_copies = std::max(1, upper);
    }
    // The driver's limit can only lower the server's: 9999 offered with a driver limit of 99 gives
    // 99.
    if (auto limit = driver_max_copies(http, name)) caps.max_copies = std::min(caps.max_copies, *limit);
    caps.two_sided = supports_value(http, dest, info, CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT);
    // A queue that does not offer the colour option at all leaves caps.colour at its default,
    // which keeps "not known" apart from the 0 of a queue without colour.
    if (cups().cupsFindDestSupported(http, dest, info, CUPS_PRINT_COLOR_MODE))
        caps.colour = supports_value(http, dest, info, CUPS_PRINT_COLOR_MODE, CUPS_PRINT_COLOR_MODE_COLOR)
                          ? 1 : 0;
    // The paper: the saved choice, else media-col-default (cupsGetDestMediaDefault answers
    // Letter for a queue without a "media" option, whatever its real default).
    bool found = false;
    // A saved paper that the queue no longer knows leaves found false, so the queue's default is
    // used instead.
    if (const std::string* media = setting(settings, "media")) {
        cups_size_t size{};
        if (cups().cupsGetDestMediaByName(http, dest, info, media->c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
            paper_from_size(size, caps);
            found = true;
        }
    }
    if (!found) {
        if (ipp_attribute_t* col = cups().cupsFindDestDefault(http, dest, info, "media-col"))
            found = paper_from_collection(cups().ippGetCollection(col, 0), caps);
        if (found) {
            if (ipp_attribute_t* media = cups().cupsFindDestDefault(http, dest, info, "media"))
                caps.media = value_text(media, 0);
        }
    }
    // The last resort. If this fails too, the paper fields keep the defaults of PrinterCaps and
    // the call still succeeds.
    if (!found) {
        cups_size_t size{};
        if (cups().cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            paper_from_size(size, caps);
    }
    return caps;
}

Result<std::vector<SettingChoice>> printer_choices(const std::string& name, const PrinterSettings& saved) {
    auto queue = open_queue(name);
    if (!queue) return std::unexpected(queue.error());
    http_t* http = queue->http.get();
    cups_dest_t* dest = queue->dest.get();
    cups_dinfo_t* info = queue->info.get();
    std::vector<SettingChoice> sheet;
    for (const auto& [option, label] : SHEET_OPTIONS) {
        ipp_attribute_t* supported = cups().cupsFindDestSupported(http, dest, info, option);
        // An option with a single value leaves nothing to choose.
        if (!supported || cups().ippGetCount(supported) < 2) continue;
        SettingChoice choice{option, label, {}, {}};
        for (int i = 0; i < cups().ippGetCount(supported); ++i) {
            std::string value = value_text(supported, i);
            if (value.empty()) continue;
            const char* shown = cups().cupsLocalizeDestValue(http, dest, info, option, value.c_str());
            choice.values.emplace_back(value, shown && *shown ? shown : value);
        }
        // Counted again because empty values were dropped: of three values with two empty, one
        // remains.
        if (choice.values.size() < 2) continue;
        // The saved value is shown as current even if it is not among the values just listed.
        // Without one the queue's default is taken, and current stays empty when there is no
        // default either.
        if (const std::string* kept = setting(saved, option)) choice.current = *kept;
        else if (ipp_attribute_t* def = cups().cupsFindDestDefault(http, dest, info, option))
            choice.current = value_text(def, 0);
        sheet.push_back(std::move(choice));
    }
    return sheet;
}

// Keeps, in their order, the saved settings that the queue still accepts and drops the others
// without an error. An error means the queue could not be opened, not that a setting was refused.
Result<PrinterSettings> check_saved_settings(const std::string& name, const PrinterSettings& saved) {
    // Nothing to check, so the server is not asked and even a missing printer causes no error.
    if (saved.empty()) return saved;
    auto queue = open_queue(name);
    if (!queue) return std::unexpected(queue.error());
    http_t* http = queue->http.get();
    cups_dest_t* dest = queue->dest.get();
    cups_dinfo_t* info = queue->info.get();
    PrinterSettings checked;
    for (const auto& [option, value] : saved)
        if (cups().cupsCheckDestSupported(http, dest, info, option.c_str(), value.c_str()))
            checked.emplace_back(option, value);
    return checked;
}

// ---- The job ------------------------------------------------------------------------------

struct PrintJob::State {
    std::string printer;
    DestOwner dest;
    HttpOwner http;
    InfoOwner info;
    // 0 until the server has given the job a number; cancel() asks the server only when it is
    // above 0.
    int job_id = 0;
    // True from a successful start until finish() or cancel(); only then may write() use the
    // connection.
    bool document_open = false;
    // Set once nothing is left to cancel, after a completed finish() or at the beginning of
    // cancel().
    bool finished = false;
};

PrintJob::PrintJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A job that was moved from has a null state_. The destructor and cancel() allow for that;
// job_id(), write() and finish() need a job that still has its state.
PrintJob::PrintJob(PrintJob&&) noexcept = default;
PrintJob& PrintJob::operator=(PrintJob&&) noexcept = default;
// A job dropped halfway, for example on an early return after a failed write(), is withdrawn from
// the queue.
PrintJob::~PrintJob() {
    if (state_ && !state_->finished) cancel();
}

int PrintJob::job_id() const { return state_->job_id; }

Result<PrintJob> PrintJob::start(const std::string& printer, const std::string& title, const PrinterSettings& options) {
    auto state = std::make_unique<State>();
    state->printer = printer;
    auto queue = open_queue(printer);
    if (!queue) return std::unexpected(queue.error());
    state->dest = std::move(queue->dest);
    state->http = std::move(queue->http);
    state->info = std::move(queue->info);

    OptionsOwner opts;
    for (const auto& [name, value] : options) opts.add(name, value);
    // A blank title is replaced; any other is passed on as given, with its spaces.
    std::string job_title = util::trim(title).empty() ? "Document" : title;
    ipp_status_t status = cups().cupsCreateDestJob(state->http.get(), state->dest.get(), state->info.get(), &state->job_id,
                                            job_title.c_str(), opts.count, opts.options);
    // Checked before the general failure below, so that callers can tell a cancelled job from a
    // broken one by its error kind.
    if (status == IPP_STATUS_ERROR_JOB_CANCELED)
        return std::unexpected(WinError{"The print job was cancelled.", util::ErrorKind::UserCancelled});
    // An OK status without a job number is a failure too, since the document and a later cancel
    // are addressed by that number.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE || state->job_id <= 0)
        return std::unexpected(WinError{error_text(kJobNotStarted, last_error())});
    // Opens the request that write() then feeds. The options went with the creation of the job, so
    // none are passed here; the final 1 marks this as the job's only document.
    http_status_t started = cups().cupsStartDestDocument(state->http.get(), state->dest.get(), state->info.get(), state->job_id,
                                                  job_title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1);
    // "Continue" means the server is waiting for the data. With anything else the job already
    // exists without a document, so it has to be cancelled and not just forgotten.
    if (started != HTTP_STATUS_CONTINUE) {
        std::string why = last_error();
        // Taking over the state gives cancel() the job number and printer name it needs. It also
        // marks the job finished, so the destructor does not cancel it again.
        PrintJob failed(std::move(state));
        failed.cancel();
        return std::unexpected(WinError{error_text(kJobNotStarted, why)});
    }
    state->document_open = true;
    return PrintJob(std::move(state));
}

// May be called repeatedly; the pieces are joined in call order into one PDF. A failure leaves the
// job open, to be ended by cancel() or the destructor.
Result<void> PrintJob::write(std::string_view bytes) {
    if (!state_->document_open) return std::unexpected(job_ended());
    if (cups().cupsWriteRequestData(state_->http.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
        return std::unexpected(WinError{error_text("The printer did not accept the page image", last_error())});
    return {};
}

Result<void> PrintJob::finish() {
    if (!state_->document_open) return std::unexpected(job_ended());
    // Cleared before the request, so that a second finish() or a late write() is refused whatever
    // the outcome.
    state_->document_open = false;
    ipp_status_t status = cups().cupsFinishDestDocument(state_->http.get(), state_->dest.get(), state_->info.get());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::string why = last_error();
        // Has to run while finished is still false, as cancel() returns at once otherwise.
        cancel();
        return std::unexpected(WinError{error_text("Could not finish the print job", why)});
    }
    state_->finished = true;
    return {};
}

// May be called at any time and more than once. It reports nothing: if the new connection fails,
// the job is still over for this object.
void PrintJob::cancel() {
    if (!state_ || state_->finished) return;
    // Set first, so that later calls and the destructor do nothing.
    state_->finished = true;
    // The document's connection is mid-request: closing it abandons the document, and the
    // cancel goes over a fresh one.
    state_->http.reset();
    // With the connection gone, this makes write() and finish() return before they would use the
    // null pointer.
    state_->document_open = false;
    if (state_->job_id <= 0) return;
    auto fresh = connect(state_->printer);
    if (fresh) cups().cupsCancelDestJob(fresh->get(), state_->dest.get(), state_->job_id);
}

}  // namespace platform::print
