#pragma once
// A small flowing layout on top of libharu: paragraphs that wrap, spacers and tables with fixed
// column widths, paddings, grid lines, alternating row backgrounds and header rows repeated on
// every page, flowed down the pages of one frame with a page decoration (the footer) drawn
// after each page's content. Text is UTF-8 and is drawn literally in the four standard Helvetica
// fonts (WinAnsi encoding, not embedded); nothing is read as markup.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/errors.h"

namespace qv::pdf_layout {

// libharu failed; the message names its error codes.
class PdfError final : public Error {
public:
    using Error::Error;
    const char* type_name() const noexcept override { return "PdfError"; }
};

// Content that cannot be placed on the page.
class LayoutError final : public Error {
public:
    using Error::Error;
    const char* type_name() const noexcept override { return "LayoutError"; }
};

inline constexpr double POINTS_PER_INCH = 72.0;
constexpr double inches(double value) {
    return value * POINTS_PER_INCH;
}

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    // "#rrggbb"; throws std::invalid_argument for anything else.
    static Color hex(std::string_view text);
    bool operator==(const Color&) const = default;
};

inline constexpr Color BLACK{0, 0, 0};
inline constexpr Color WHITE{1, 1, 1};

enum class Face { Helvetica, Bold, Oblique, BoldOblique };
enum class Align { Left, Center, Right };
enum class VAlign { Top, Bottom };

struct TextStyle {
    Face face = Face::Helvetica;
    double size = 10;
    double leading = 12;
    Align align = Align::Left;
    Color color = BLACK;
    double space_before = 6;  // dropped at the top of a page
    double space_after = 0;
    bool underline = false;
};

// Wraps at blanks; a word wider than the line is broken between characters. Line breaks in the
// text start new lines. An empty text still takes one line.
struct Paragraph {
    std::string text;
    TextStyle style;
};

struct Spacer {
    double height = 0;
};

struct Cell {
    std::string text;
    TextStyle style;  // space before and after do not apply in cells
    // Plain cells hold one line that never wraps; a text wider than the cell is drawn smaller
    // until it fits. Wrapped cells are paragraphs.
    bool wrap = false;
};

struct Rule {
    double width = 0;
    Color color;
};

struct TableStyle {
    std::vector<double> column_widths;
    double padding_left = 6;
    double padding_right = 6;
    double padding_top = 3;
    double padding_bottom = 3;
    VAlign valign = VAlign::Bottom;
    Align placement = Align::Center;  // of a table narrower than the frame
    std::optional<Rule> grid;         // around and between all cells
    std::optional<Rule> line_below_last_row;
    std::optional<Rule> line_above_last_row;
    int header_rows = 0;  // repeated at the top of every page the table runs on
    std::optional<Color> header_background;
    std::vector<Color> body_backgrounds;  // cycled over the rows after the header
};

struct Table {
    TableStyle style;
    std::vector<std::vector<Cell>> rows;
};

using Flowable = std::variant<Paragraph, Spacer, Table>;

struct PageSetup {
    double width = inches(8.5);
    double height = inches(11);
    double margin_left = inches(1);
    double margin_right = inches(1);
    double margin_top = inches(1);
    double margin_bottom = inches(1);
};

// Drawing on a finished page, for decorations such as the footer.
class PageCanvas {
public:
    virtual ~PageCanvas() = default;
    virtual double text_width(std::string_view text, Face face, double size) = 0;
    // Draws one line of text with its baseline at (x, y), measured from the bottom left corner.
    virtual void draw_text(double x, double y, std::string_view text, Face face, double size,
                           Color color) = 0;
};

// Called after each page's content, with the page number counted from 1; the canvas state is
// saved before and restored after.
using PageDecoration = std::function<void(PageCanvas& canvas, int page_number)>;

struct DocumentInfo {
    std::string title;
    std::string creator;
};

// Lays the flowables out and returns the bytes of the PDF. Throws LayoutError when something
// cannot be placed (a cell whose paddings leave no room) and PdfError when libharu fails.
std::string render(const PageSetup& page, const DocumentInfo& info, const std::vector<Flowable>& content,
                   const PageDecoration& decoration = {});

}  // namespace qv::pdf_layout
