#pragma once
// The libharu calls of the PDF layout behind a small class: one document, its pages, the four
// standard Helvetica fonts with their WinAnsi width tables, drawing primitives and saving through
// a memory stream. Every status is checked; libharu's error callback only records, and failures
// surface here as PdfError. The document is freed on every path.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "invoicing/pdf_layout.h"

namespace qv::pdf_layout {

class HaruDocument final : public PageCanvas {
public:
    HaruDocument();
    ~HaruDocument() override;
    HaruDocument(const HaruDocument&) = delete;
    HaruDocument& operator=(const HaruDocument&) = delete;

    void set_info(const DocumentInfo& info);
    void add_page(double width, double height);

    // Text arguments are WinAnsi bytes (see win_ansi.h).
    double text_width(std::string_view text, Face face, double size) override;
    void draw_text(double x, double y, std::string_view text, Face face, double size, Color color) override;
    void fill_rect(double x, double y, double width, double height, Color color);
    void line(double x1, double y1, double x2, double y2, double width, Color color);
    void save_state();
    void restore_state();

    // The finished document.
    std::string bytes();

private:
    struct State;
    void check(unsigned long status, const char* step);
    void set_fill(Color color);
    std::unique_ptr<State> state_;
};

}  // namespace qv::pdf_layout
