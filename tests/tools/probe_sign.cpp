// Probe commands of signing: a visible signature or a seal written into a copy of a PDF
// with a digital-ID file or a key of a certificate database, the digital-ID list, and the
// transparent paper of a signature picture.
#include "core/content/picture.hpp"
#include "core/esign/sign.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"
#include "tools/probe_sign.hpp"
#include "ui/signing/ids.hpp"

#include <png.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace probe_sign {

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The ID named on the command line: a .p12 file with --password, or nss:NICKNAME in the
// database of --nssdb, unlocked with --pin when its token wants one.
std::expected<ui::signing::DigitalId, std::string> digital_id(const probe::Args& args, const std::string& name) {
    ui::signing::DigitalIdList list;
    list.store_dir = args.option("nssdb").value_or("");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Any name without the prefix is taken as a file path.
    if (name.rfind("nss:", 0) == 0) {
        ui::signing::list_store_certificates(list, now());
        for (auto& id : list.ids) {
            // Position 4 is just past "nss:". Names have to match exactly, and the first match is
            // used.
            if (id.store_name != name.substr(4)) continue;
            // Only the chosen ID is unlocked, and a PIN is asked for only when its key is locked.
            // It happens before the ID is handed out, because the callers go straight on to sign
            // with its credentials.
            if (ui::signing::locked_store_key(id)) {
                auto pin = args.option("pin");
                if (!pin) return std::unexpected(std::string("PIN required"));
                if (auto unlocked = ui::signing::unlock_digital_id(id, *pin); !unlocked)
                    return std::unexpected(core::pdf::core_error_text(unlocked.error()));
            }
            // The list is local and ends with this function, so the ID is moved out of it. The
            // move has to be written out, because id is a reference to an element and would
            // otherwise be copied.
            return std::move(id);
        }
        return std::unexpected("no signing certificate named " + name.substr(4) + " in the certificate database");
    }
    auto bytes = core::pdf::read_file_bytes(name);
    if (!bytes) return std::unexpected(core::pdf::core_error_text(bytes.error()));
    // The opened ID lands in the list and its index comes back. A missing password is passed as an
    // empty one, and the file's name without its folders goes along with it.
    auto index = ui::signing::open_digital_id_file(list.ids, pki::view(*bytes), args.option("password").value_or(""),
                                                   std::filesystem::path(name).filename().string());
    if (!index) return std::unexpected(core::pdf::core_error_text(index.error()));
    return std::move(list.ids[*index]);
}

// There are three outcomes: an error for an unknown form or an unreadable picture, an empty
// optional when --look is absent, and otherwise the look. Callers have to test for the error
// before using the optional inside.
std::expected<std::optional<core::esign::SignatureLook>, std::string> look_of(const probe::Args& args) {
    auto text = args.option("look");
    if (!text) return std::nullopt;
    core::esign::SignatureLook look;
    // The number given to substr is the length of the prefix, 6 here and 8 for "picture:", so
    // "typed:AB" leaves "AB".
    if (text->rfind("typed:", 0) == 0) {
        look.value = core::esign::SignatureLook::Typed{
            text->substr(6), core::fonts::load_family_font(core::fonts::FamilyKind::Handwriting, false,
                                                           core::fonts::FaceStyle::Italic)};
    } else if (text->rfind("picture:", 0) == 0) {
        auto picture = core::content::read_picture_file(text->substr(8));
        if (!picture) return std::unexpected(core::pdf::core_error_text(picture.error()));
        look.value = core::esign::SignatureLook::Picture{std::move(*picture)};
    } else {
        return std::unexpected(std::string("--look takes typed:NAME or picture:FILE"));
    }
    return look;
}

}  // namespace probe_sign

namespace {

using probe::Args;
using probe_sign::digital_id;
using probe_sign::look_of;
using probe_sign::now;

// No value means that the option was absent, which lets cmd_seal keep its own level.
std::optional<std::uint8_t> certify_level(const Args& args) {
    auto text = args.option("certify");
    if (!text) return std::nullopt;
    return static_cast<std::uint8_t>(std::stoul(*text));
}

int write_output(const std::string& path, const std::string& bytes) {
    if (auto w = core::pdf::write_file_atomically(path, bytes); !w) return probe::fail(w.error());
    std::printf("bytes: %zu\n", bytes.size());
    return 0;
}

// IN OUT ID [--page N --rect x0,y0,x1,y1 | --field NAME] ...
int cmd_sign(const Args& args) {
    if (args.positional.size() != 3) return probe::usage();
    auto input = core::pdf::read_file_bytes(args.positional[0]);
    if (!input) return probe::fail(input.error());
    auto id = digital_id(args, args.positional[2]);
    if (!id) return probe::fail(id.error());
    // Used when neither --field nor --rect is given: a box of 200 by 50 units on the first page,
    // from 36 to 236 and from 36 to 86.
    core::esign::SignPlace place = core::esign::NewBox{0, {36, 36, 236, 86}};
    // --field wins over --rect when both are given, and --page counts only together with --rect.
    if (auto field = args.option("field")) {
        place = *field;
    } else if (auto rect = args.option("rect")) {
        core::pdf::Rect r{};
        if (std::sscanf(rect->c_str(), "%lf,%lf,%lf,%lf", &r.x0, &r.y0, &r.x1, &r.y1) != 4)
            return probe::fail("--rect takes x0,y0,x1,y1");
        // Pages count from 1 on the command line and from 0 in NewBox, so a missing --page becomes
        // index 0.
        place = core::esign::NewBox{static_cast<std::size_t>(std::stoul(args.option("page").value_or("1")) - 1), r};
    }
    auto look = look_of(args);
    if (!look) return probe::fail(look.error());
    // The clock is read once, so the visible lines and the signature carry the same moment; two
    // readings could fall in different seconds.
    const std::int64_t time = now();
    core::esign::SignatureOptions options;
    options.name = ui::signing::signer_name(*id);
    options.reason = args.option("reason").value_or("");
    options.location = args.option("place").value_or("");
    options.certify = certify_level(args);
    // The lines are built from the same options that go into the signature, so the name, reason
    // and location shown agree with those signed.
    core::esign::VisibleLook visible{std::move(*look),
                                     core::esign::signature_lines(options.name, time, options.reason, options.location)};
    auto signed_bytes = core::esign::sign_field(*input, place, visible, options, *id->credentials, time);
    if (!signed_bytes) return probe::fail(signed_bytes.error());
    return write_output(args.positional[1], *signed_bytes);
}

// IN OUT ID [--finishing yes] ...
int cmd_seal(const Args& args) {
    if (args.positional.size() != 3) return probe::usage();
    auto input = core::pdf::read_file_bytes(args.positional[0]);
    if (!input) return probe::fail(input.error());
    auto id = digital_id(args, args.positional[2]);
    if (!id) return probe::fail(id.error());
    const bool finishing = args.option("finishing") == "yes";
    core::esign::SignatureOptions options;
    options.name = ui::signing::signer_name(*id);
    options.reason = args.option("reason").value_or("");
    // The sender certifies (filling in and signing stay allowed); a finishing signer approves.
    options.certify = finishing ? std::nullopt : std::optional<std::uint8_t>(2);
    // A level given on the command line replaces either default, also for a finishing signer.
    if (auto level = certify_level(args)) options.certify = level;
    // No signer index is passed, because this command takes none; cmd_request_send passes one when
    // a signer finishes.
    auto sealed = core::esign::sign_document(*input, {finishing, std::nullopt}, options, *id->credentials, now());
    if (!sealed) return probe::fail(sealed.error());
    return write_output(args.positional[1], *sealed);
}

// [--nssdb DIR] [FILE PASSWORD]...
int cmd_ids(const Args& args) {
    // Files and passwords come in pairs. Refusing an odd count here is what makes reading argument
    // i + 1 in the loop valid.
    if (args.positional.size() % 2) return probe::usage();
    ui::signing::DigitalIdList list;
    list.store_dir = args.option("nssdb").value_or("");
    ui::signing::list_store_certificates(list, now());
    for (std::size_t i = 0; i < args.positional.size(); i += 2) {
        auto bytes = core::pdf::read_file_bytes(args.positional[i]);
        if (!bytes) return probe::fail(bytes.error());
        auto index = ui::signing::open_digital_id_file(list.ids, pki::view(*bytes), args.positional[i + 1],
                                                       std::filesystem::path(args.positional[i]).filename().string());
        if (!index) return probe::fail(index.error());
    }
    // Trouble with the certificate store is reported but does not end the command, so IDs from
    // files are still listed. A file that cannot be opened does end it, before anything is
    // printed.
    if (!list.store_problem.empty()) std::printf("store: %s\n", list.store_problem.c_str());
    for (const auto& id : list.ids) std::printf("id: %s\n", ui::signing::digital_id_label(id).c_str());
    return 0;
}

// IN OUT.png [--opaque yes]
int cmd_look_picture(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto picture = core::content::read_picture_file(args.positional[0]);
    if (!picture) return probe::fail(picture.error());
    std::optional<core::content::PicturePixels> pixels;
    // A picture holds either pixels or a kept JPEG. With --opaque yes the pixels are taken as they
    // are and a JPEG is decoded; otherwise the paper is made transparent. If no pixels result, the
    // test below refuses the picture.
    if (args.option("opaque") == "yes") {
        if (const auto* p = std::get_if<core::content::PicturePixels>(&*picture)) pixels = *p;
        else if (auto decoded = core::content::jpeg_pixels(std::get<core::content::KeptJpeg>(*picture).bytes)) pixels = std::move(*decoded);
    } else {
        pixels = core::esign::make_paper_transparent(*picture);
    }
    if (!pixels) return probe::fail("that picture cannot be used");
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels->width;
    image.height = pixels->height;
    image.format = PNG_FORMAT_RGBA;
    // Made in memory, then written as every output is: through a temporary and a rename.
    png_alloc_size_t size = 0;
    std::string png;
    // The first call has no buffer and only reports the size needed; the second writes into the
    // buffer of that size. The row stride of 0 lets libpng work it out from the width and the RGBA
    // format.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels->rgba.data(), 0, nullptr)) {
        png.resize(size);
        // A failed write sets the size to 0, so the resize below empties the string. The one test
        // after it then covers a failure of either call, with libpng's own message.
        if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels->rgba.data(), 0, nullptr)) size = 0;
        png.resize(size);
    }
    if (png.empty()) return probe::fail(std::string("cannot write the picture: ") + image.message);
    if (auto w = core::pdf::write_file_atomically(args.positional[1], png); !w) return probe::fail(w.error());
    std::printf("size: %u x %u\n", pixels->width, pixels->height);
    return 0;
}

const probe::Registration registrations[] = {
    probe::Registration({"sign", "IN OUT ID [--password P] [--nssdb DIR] [--pin PIN] [--page N --rect x0,y0,x1,y1 | --field NAME] [--reason R] [--place L] [--certify P] [--look typed:NAME|picture:FILE]", cmd_sign}),
    probe::Registration({"seal", "IN OUT ID [--password P] [--nssdb DIR] [--pin PIN] [--finishing yes] [--reason R]", cmd_seal}),
    probe::Registration({"ids", "[--nssdb DIR] [FILE PASSWORD]...", cmd_ids}),
    probe::Registration({"look-picture", "IN OUT.png [--opaque yes]", cmd_look_picture}),
};

}  // namespace
