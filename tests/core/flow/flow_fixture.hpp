// The pinned font set of the flow tests (tests/fixtures/flow/fonts.conf: DejaVu Serif,
// Liberation Sans, Noto Sans CJK) and small builders of flow paragraphs.
#pragma once

#include "core/flow/breaking.hpp"
#include "core/flow/fallback.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace flow_test {

// PELAGRIN_FIXTURES_DIR is a string macro that the build has to define.
inline std::string pinned_fonts_conf() { return std::string(PELAGRIN_FIXTURES_DIR) + "/flow/fonts.conf"; }

// Loaded on the first call and then shared by the whole test program. The environment variable
// points to the pinned configuration just while the two lists are read.
inline const core::flow::FontSource& pinned_fonts() {
    static const core::flow::FontSource source = [] {
        const char* old = std::getenv("FONTCONFIG_FILE");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        std::string kept = old ? old : "";
        setenv("FONTCONFIG_FILE", pinned_fonts_conf().c_str(), 1);
        // Neither list is ever deleted: the source holds plain pointers to them, and layouts point
        // to the source.
        auto* db = new core::fonts::FontDatabase(core::fonts::FontDatabase::from_system());
        auto* faces = new std::vector<core::flow::FallbackFace>(core::flow::system_fallback_faces());
        // An unset variable is removed again rather than set to an empty string, so later lookups
        // of installed fonts see the environment as it was.
        if (old)
            setenv("FONTCONFIG_FILE", kept.c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        return core::flow::FontSource{db, faces};
    }();
    return source;
}

// Returns a fresh layout by value, so tests share the loaded faces but no layout state.
inline core::flow::FlowLayout pinned_layout(const core::flow::FlowDocument& doc = {}) {
    auto layout = core::flow::start_layout(doc, pinned_fonts());
    if (!layout) throw std::runtime_error("no layout");
    return std::move(*layout);
}

inline core::flow::FlowRun run(std::string text, double size = 10, std::string family = "DejaVu Serif") {
    core::flow::FlowRun r;
    r.text = std::move(text);
    r.size = size;
    r.font_family = std::move(family);
    return r;
}

inline core::flow::FlowParagraph paragraph(std::vector<core::flow::FlowRun> runs) {
    core::flow::FlowParagraph p;
    p.runs = std::move(runs);
    return p;
}

// The texts of a line's Text items, joined.
inline std::string line_text(const core::flow::FlowLine& line) {
    std::string out;
    for (const auto& item : line.items)
        if (const auto* t = std::get_if<core::flow::TextItem>(&item)) out += t->text;
    return out;
}

// Gives one string for each line, so a line without text counts as an empty string.
inline std::vector<std::string> line_texts(const std::vector<core::flow::FlowLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line_text(line));
    return out;
}

}  // namespace flow_test
