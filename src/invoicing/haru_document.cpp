/*
 * Implements HaruDocument on libharu. The constructor creates the document with an error callback
 * that writes into State::errors, turns on compression and loads the four Helvetica faces, caching
 * each face's width for every single byte so text_width needs no library call. Every libharu
 * status goes through check, which reads the recorded detail, clears libharu's error and throws
 * PdfError naming the step. Drawing calls act on the page made by the latest add_page, and State
 * caches fill, stroke, line width and font to skip repeated operators; add_page and restore_state
 * clear that cache. bytes saves into libharu's memory stream and copies it out in chunks.
 */
#include "invoicing/haru_document.h"

#include <hpdf.h>

#include <cstdio>
#include <optional>
#include <utility>

namespace qv::pdf_layout {

namespace {

// face_index casts a Face straight to an index into these names and into State's fonts and widths
// arrays, so this order must follow the order of Face's values.
constexpr std::array<const char*, 4> FONT_NAMES = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                                   "Helvetica-BoldOblique"};

// What libharu reported last. The callback must never throw (it is called from C code), so it
// only records; the caller turns the record into an exception.
struct ErrorRecord {
    // check takes the status from the failing call's return value and reads only `detail` from
    // here.
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = HPDF_OK;
};

// HPDF_New registers this with the address of State::errors as user_data; each call overwrites the
// record, so only the latest error survives.
void record_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) noexcept {
    auto* record = static_cast<ErrorRecord*>(user_data);
    record->error = error;
    record->detail = detail;
}

// Uppercase hex with at least four digits: 31 becomes "0x001F".
std::string hex_code(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04lX", value);
    return buffer;
}

std::size_t face_index(Face face) {
    return static_cast<std::size_t>(face);
}

}  // namespace

// Owns the document, so it is freed on every path, a failing constructor included.
struct HaruDocument::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Runs even when the HaruDocument constructor throws after HPDF_New, because state_ is fully
    // built before the constructor body starts.
    ~State() {
        if (doc != nullptr) {
            HPDF_Free(doc);
        }
    }

    // Its address is given to libharu as the callback's user_data, so State must stay at one
    // address; copying is deleted and it lives behind a unique_ptr.
    ErrorRecord errors;
    HPDF_Doc doc = nullptr;
    HPDF_Page page = nullptr;
    std::array<HPDF_Font, 4> fonts{};
    // What the page's graphics state holds, so unchanged settings are not written again (libharu
    // spends most of its time formatting operator numbers). Unknown after a new page or a restore.
    std::optional<Color> fill;
    std::optional<Color> stroke;
    std::optional<double> line_width;
    // Font index and size as one pair, so a change of face or of size alone still rewrites both.
    std::optional<std::pair<std::size_t, double>> font;

    // A new page starts from default settings and GRestore brings back whatever was saved, neither
    // of which the cache tracks, so every setting must be written again afterwards.
    void forget_graphics_state() {
        fill.reset();
        stroke.reset();
        line_width.reset();
        font.reset();
    }
    // Advance widths of the 256 WinAnsi codes, in thousandths of the font size.
    std::array<std::array<double, 256>, 4> widths{};
};

// state_ is created before HPDF_New, so if any later check throws, State's destructor frees the
// document.
HaruDocument::HaruDocument() : state_(std::make_unique<State>()) {
    state_->doc = HPDF_New(&record_error, &state_->errors);
    if (state_->doc == nullptr) {
        throw PdfError("The PDF document could not be started.");
    }
    check(HPDF_SetCompressionMode(state_->doc, HPDF_COMP_ALL), "compression");
    for (std::size_t i = 0; i < FONT_NAMES.size(); ++i) {
        HPDF_Font font = HPDF_GetFont(state_->doc, FONT_NAMES[i], "WinAnsiEncoding");
        if (font == nullptr) {
            // When GetFont returns null without a recorded error, HPDF_INVALID_FONT_NAME is passed
            // instead; check throws on any non-OK status, so a null font is never stored.
            check(HPDF_GetError(state_->doc) != HPDF_OK ? HPDF_GetError(state_->doc) : HPDF_INVALID_FONT_NAME,
                  "font");
        }
        state_->fonts[i] = font;
        // Measuring each byte once here lets text_width sum table entries instead of calling
        // libharu.
        for (int code = 0; code < 256; ++code) {
            const auto byte = static_cast<HPDF_BYTE>(code);
            state_->widths[i][static_cast<std::size_t>(code)] = HPDF_Font_TextWidth(font, &byte, 1).width;
        }
    }
}

HaruDocument::~HaruDocument() = default;

// Clears both libharu's error and the local record before throwing, so a stale error is not seen
// by a later call on the same document.
void HaruDocument::check(unsigned long status, const char* step) {
    if (status == HPDF_OK) {
        return;
    }
    const unsigned long detail = state_->errors.detail;
    HPDF_ResetError(state_->doc);
    state_->errors = {};
    throw PdfError(std::string("The PDF could not be written (") + step + ", error " + hex_code(status) +
                   ", detail " + hex_code(detail) + ").");
}

// Empty strings are skipped, so the document info gets no empty title or creator entry.
void HaruDocument::set_info(const DocumentInfo& info) {
    if (!info.title.empty()) {
        check(HPDF_SetInfoAttr(state_->doc, HPDF_INFO_TITLE, info.title.c_str()), "title");
    }
    if (!info.creator.empty()) {
        check(HPDF_SetInfoAttr(state_->doc, HPDF_INFO_CREATOR, info.creator.c_str()), "creator");
    }
}

// Uses the same fallback status as the font loading when AddPage returns null without a recorded
// error.
void HaruDocument::add_page(double width, double height) {
    state_->page = HPDF_AddPage(state_->doc);
    if (state_->page == nullptr) {
        check(
            HPDF_GetError(state_->doc) != HPDF_OK ? HPDF_GetError(state_->doc) : HPDF_PAGE_CANNOT_FIND_OBJECT,
            "page");
    }
    state_->forget_graphics_state();
    check(HPDF_Page_SetWidth(state_->page, static_cast<HPDF_REAL>(width)), "page width");
    check(HPDF_Page_SetHeight(state_->page, static_cast<HPDF_REAL>(height)), "page height");
}

// Sums per-byte widths with no kerning: "AB" at size 10 is (width of A + width of B) × 10 / 1000.
// The cast to unsigned char keeps codes 128–255 from becoming negative indexes.
double HaruDocument::text_width(std::string_view text, Face face, double size) {
    const auto& table = state_->widths[face_index(face)];
    double total = 0;
    for (char c : text) {
        total += table[static_cast<unsigned char>(c)];
    }
    return total * size / 1000.0;
}

// Empty text returns before any operator, so it changes neither the fill colour nor the cached
// font.
void HaruDocument::draw_text(double x, double y, std::string_view text, Face face, double size, Color color) {
    if (text.empty()) {
        return;
    }
    HPDF_Page page = state_->page;
    // A string_view need not end in a null byte, so the text is copied into a std::string first.
    const std::string bytes(text);  // libharu wants a terminated string
    // Text is painted with the fill colour, so that colour is set before the text object begins.
    set_fill(color);
    check(HPDF_Page_BeginText(page), "text");
    const std::pair<std::size_t, double> font{face_index(face), size};
    if (state_->font != font) {
        check(HPDF_Page_SetFontAndSize(page, state_->fonts[font.first], static_cast<HPDF_REAL>(size)),
              "font");
        state_->font = font;
    }
    check(HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), bytes.c_str()),
          "text");
    check(HPDF_Page_EndText(page), "text");
}

void HaruDocument::fill_rect(double x, double y, double width, double height, Color color) {
    HPDF_Page page = state_->page;
    set_fill(color);
    check(HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                              static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height)),
          "rectangle");
    // Fill paints the rectangle path and ends it, so each call starts a new path.
    check(HPDF_Page_Fill(page), "fill");
}

// Stroke colour and width are cached apart from the fill colour, so lines and fills can alternate
// without rewriting each other's settings.
void HaruDocument::line(double x1, double y1, double x2, double y2, double width, Color color) {
    HPDF_Page page = state_->page;
    if (state_->line_width != width) {
        check(HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(width)), "line width");
        state_->line_width = width;
    }
    if (state_->stroke != color) {
        check(HPDF_Page_SetRGBStroke(page, static_cast<HPDF_REAL>(color.red),
                                     static_cast<HPDF_REAL>(color.green), static_cast<HPDF_REAL>(color.blue)),
              "line colour");
        state_->stroke = color;
    }
    check(HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y1)), "line");
    check(HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(y2)), "line");
    check(HPDF_Page_Stroke(page), "line");
}

// Shared by draw_text and fill_rect, since both paint with the fill colour.
void HaruDocument::set_fill(Color color) {
    if (state_->fill != color) {
        check(HPDF_Page_SetRGBFill(state_->page, static_cast<HPDF_REAL>(color.red),
                                   static_cast<HPDF_REAL>(color.green), static_cast<HPDF_REAL>(color.blue)),
              "colour");
        state_->fill = color;
    }
}

// The cache stays valid here because GSave does not change the current settings.
void HaruDocument::save_state() {
    check(HPDF_Page_GSave(state_->page), "save state");
}

void HaruDocument::restore_state() {
    check(HPDF_Page_GRestore(state_->page), "restore state");
    state_->forget_graphics_state();
}

// SaveToStream writes into libharu's memory stream and ResetStream rewinds it for reading.
// ReadFromStream sets `chunk` to the bytes actually read: with a 5000-byte stream, one call may
// return 5000 with HPDF_STREAM_EOF, which ends the loop.
std::string HaruDocument::bytes() {
    check(HPDF_SaveToStream(state_->doc), "save");
    const HPDF_UINT32 size = HPDF_GetStreamSize(state_->doc);
    check(HPDF_ResetStream(state_->doc), "save");
    std::string result(size, '\0');
    HPDF_UINT32 done = 0;
    while (done < size) {
        HPDF_UINT32 chunk = size - done;
        const HPDF_STATUS status =
            HPDF_ReadFromStream(state_->doc, reinterpret_cast<HPDF_BYTE*>(result.data() + done), &chunk);
        done += chunk;
        // The memory stream reports its end as an error even when everything was read.
        if (status == HPDF_STREAM_EOF && done == size) {
            HPDF_ResetError(state_->doc);
            break;
        }
        check(status, "save");
        // A read that succeeds but moves nothing would otherwise loop forever.
        if (chunk == 0) {
            throw PdfError("The PDF could not be written (save, no progress).");
        }
    }
    return result;
}

}  // namespace qv::pdf_layout
