/*
 * Lays out a list of paragraphs, spacers and tables from top to bottom over as many pages as
 * needed, and returns the PDF bytes. render feeds each item to a Flow, which owns the cursor y_,
 * the frame inside the margins and the page count. y_ starts at the top of the frame and decreases
 * as content is placed, since PDF coordinates grow upward. Every add checks the remaining room
 * against frame_bottom_ and calls new_page, which first decorates the page being left. Tables are
 * prepared row by row into wrapped or shrunk lines, their header rows are repeated on each page
 * the table reaches, and a row taller than the room left is split into bands of lines.
 */
#include "invoicing/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "invoicing/haru_document.h"
#include "invoicing/win_ansi.h"

namespace qv::pdf_layout {

namespace {

// Room left for rounding when deciding whether something fits.
constexpr double EPSILON = 1e-6;
// Underlines sit this far below the baseline and are this thick, as fractions of the font size.
constexpr double UNDERLINE_OFFSET = 0.125;
constexpr double UNDERLINE_WIDTH = 0.05;
// Plain cells shrink their text to fit, but never below this size.
constexpr double MINIMUM_PLAIN_SIZE = 4.0;

// Accepts either letter case; any other character throws invalid_argument, which Color::hex passes
// on to its caller.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("not a hexadecimal colour");
}

// Breaks WinAnsi text into lines no wider than `width`.
std::vector<std::string> wrap(HaruDocument& doc, const std::string& text, const TextStyle& style,
                              double width) {
    std::vector<std::string> lines;
    // The EPSILON slack lets a line whose measured width matches the limit up to rounding still
    // fit.
    const auto fits = [&](std::string_view candidate) {
        return doc.text_width(candidate, style.face, style.size) <= width + EPSILON;
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view block(text.data() + start,
                                     (end == std::string::npos ? text.size() : end) - start);
        std::string line;
        std::size_t pos = 0;
        while (pos < block.size()) {
            if (block[pos] == ' ') {
                ++pos;
                continue;
            }
            std::size_t word_end = block.find(' ', pos);
            if (word_end == std::string_view::npos) {
                word_end = block.size();
            }
            std::string_view word = block.substr(pos, word_end - pos);
            pos = word_end;
            // A word joins the current line only if the joined text still fits; otherwise the line
            // is closed and the word starts a new one.
            if (!line.empty() && fits(line + " " + std::string(word))) {
                line += " ";
                line += word;
                continue;
            }
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
            // A word wider than the line is broken between characters (at least one per line).
            while (!fits(word)) {
                // Grows the slice one character at a time. A 10-character word of which 4 fit
                // gives pieces of 4 and 4, and the last 2 characters become the open line.
                std::size_t take = 1;
                while (take < word.size() && fits(word.substr(0, take + 1))) {
                    ++take;
                }
                lines.emplace_back(word.substr(0, take));
                word.remove_prefix(take);
            }
            line = std::string(word);
        }
        // Every block adds a line even when it is empty, so blank lines and a trailing '\n' keep
        // their height; an empty text gives one empty line.
        lines.push_back(std::move(line));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

double aligned_x(HaruDocument& doc, const std::string& line, const TextStyle& style, double left,
                 double width) {
    switch (style.align) {
        case Align::Center:
            // Splits the leftover width equally on both sides of the line.
            return left + (width - doc.text_width(line, style.face, style.size)) / 2;
        case Align::Right:
            return left + width - doc.text_width(line, style.face, style.size);
        case Align::Left:
            break;
    }
    return left;
}

void draw_line_of_text(HaruDocument& doc, const std::string& line, const TextStyle& style, double left,
                       double width, double baseline) {
    const double x = aligned_x(doc, line, style, left, width);
    doc.draw_text(x, baseline, line, style.face, style.size, style.color);
    if (style.underline && !line.empty()) {
        const double y = baseline - style.size * UNDERLINE_OFFSET;
        // The underline starts at the aligned x and spans the measured width, so it follows
        // centred and right-aligned text.
        doc.line(x, y, x + doc.text_width(line, style.face, style.size), y, style.size * UNDERLINE_WIDTH,
                 style.color);
    }
}

// A cell ready to draw: its lines, and the style it is drawn in (plain text may be smaller).
struct PreparedCell {
    std::vector<std::string> lines;
    TextStyle style;
    // false means a single line whose font size may have been reduced to fit the column.
    bool wrap = false;
};

struct PreparedRow {
    std::vector<PreparedCell> cells;
    bool header = false;
    // Counts body rows from 0 for the cycling backgrounds; header rows keep 0.
    std::size_t body_index = 0;
};

class Flow {
public:
    Flow(HaruDocument& doc, const PageSetup& page, const PageDecoration& decoration)
        : doc_(doc), page_(page), decoration_(decoration) {
        frame_left_ = page.margin_left;
        frame_width_ = page.width - page.margin_left - page.margin_right;
        frame_top_ = page.height - page.margin_top;
        frame_bottom_ = page.margin_bottom;
        // Margins that leave no positive width or height are refused before any page is added.
        if (frame_width_ <= 0 || frame_top_ <= frame_bottom_) {
            throw LayoutError("The page margins leave no room for content.");
        }
        // The first page is opened at construction, so every add can draw straight away.
        new_page();
    }

    void add(const Paragraph& paragraph) {
        const std::vector<std::string> lines =
            wrap(doc_, win_ansi::from_utf8(paragraph.text), paragraph.style, frame_width_);
        const TextStyle& style = paragraph.style;
        const double height = style.leading * static_cast<double>(lines.size());
        // A paragraph that fits on a page is not split; a longer one continues line by line.
        if (!at_top_ && y_ - style.space_before - height < frame_bottom_ - EPSILON &&
            height <= frame_height()) {
            new_page();
        }
        // space_before is skipped at the top of a page, so a heading that opens a page starts
        // exactly at frame_top_.
        y_ -= at_top_ ? 0 : style.space_before;
        for (const std::string& line : lines) {
            if (y_ - style.leading < frame_bottom_ - EPSILON) {
                new_page();
            }
            // The baseline sits one font size below the top of the line; leading then moves the
            // cursor to the next line.
            draw_line_of_text(doc_, line, style, frame_left_, frame_width_, y_ - style.size);
            y_ -= style.leading;
            at_top_ = false;
        }
        // space_after is clamped so the cursor never goes below frame_bottom_.
        y_ = std::max(y_ - style.space_after, frame_bottom_);
        at_top_ = false;
    }

    void add(const Spacer& spacer) {
        if (y_ - spacer.height < frame_bottom_ - EPSILON) {
            new_page();  // a spacer at a page break is dropped
            return;
        }
        y_ -= spacer.height;
    }

    void add(const Table& table);

    // Decorates the last page, which new_page never reaches; it must run once, after the final
    // add.
    void finish() { decorate(); }

private:
    double frame_height() const { return frame_top_ - frame_bottom_; }

    void decorate() {
        if (decoration_) {
            doc_.save_state();
            // The save and restore around the decoration keep its graphics state out of later
            // drawing.
            decoration_(doc_, page_number_);
            doc_.restore_state();
        }
    }

    void new_page() {
        // page_number_ 0 means no page exists yet, so nothing is decorated on the first call.
        if (page_number_ > 0) {
            decorate();
        }
        doc_.add_page(page_.width, page_.height);
        ++page_number_;
        y_ = frame_top_;
        at_top_ = true;
    }

    PreparedRow prepare(const Table& table, std::size_t row_index) const;
    double content_height(const PreparedCell& cell, std::size_t first, std::size_t count) const;
    // Draws lines [first, first + count) of every wrapped cell (plain cells only when `first`
    // is 0) as one band of `height` from y_ down.
    void draw_band(const Table& table, double left, const PreparedRow& row, std::size_t first,
                   std::size_t count, double height, bool last_row);

    // A table placed on the page: its left edge and its prepared header rows, repeated on every
    // page the table reaches.
    struct PlacedTable {
        const Table& table;
        double left = 0;
        double paddings = 0;
        std::vector<PreparedRow> headers;
        double header_height = 0;
    };
    PlacedTable place(const Table& table) const;
    // A row's height with every line of every cell.
    double full_height(const PlacedTable& placed, const PreparedRow& row) const;
    void draw_headers(const PlacedTable& placed);
    // A row taller than what a page holds, continued on the next pages line by line.
    void add_split_row(const PlacedTable& placed, const PreparedRow& row, bool last_row);

    HaruDocument& doc_;
    const PageSetup& page_;
    const PageDecoration& decoration_;
    double frame_left_ = 0;
    double frame_width_ = 0;
    double frame_top_ = 0;
    double frame_bottom_ = 0;
    double y_ = 0;
    bool at_top_ = true;
    int page_number_ = 0;
};

PreparedRow Flow::prepare(const Table& table, std::size_t row_index) const {
    const TableStyle& style = table.style;
    const auto& cells = table.rows[row_index];
    PreparedRow row;
    // Rows before header_rows are headers. With one header row, table row 3 has body_index 2.
    row.header = row_index < static_cast<std::size_t>(style.header_rows);
    row.body_index = row.header ? 0 : row_index - static_cast<std::size_t>(style.header_rows);
    for (std::size_t column = 0; column < style.column_widths.size(); ++column) {
        PreparedCell cell;
        const Cell empty;
        // A row with fewer cells than columns is padded with empty cells, and cells beyond the
        // last column are ignored, so each prepared row has one cell per column.
        const Cell& source = column < cells.size() ? cells[column] : empty;
        cell.style = source.style;
        cell.wrap = source.wrap;
        const double width = style.column_widths[column] - style.padding_left - style.padding_right;
        if (width <= 0) {
            throw LayoutError("A table column is narrower than its paddings.");
        }
        std::string text = win_ansi::from_utf8(source.text);
        if (source.wrap) {
            cell.lines = wrap(doc_, text, cell.style, width);
        } else {
            // Plain cells are single-line, so their newlines become spaces.
            std::replace(text.begin(), text.end(), '\n', ' ');
            const double natural = doc_.text_width(text, cell.style.face, cell.style.size);
            if (natural > width) {
                // Scales the font by the width ratio, but never below 4 pt. A 10 pt value 120
                // points wide in a 90-point column drops to 7.5 pt; text still too wide at the
                // floor is an error.
                cell.style.size = std::max(MINIMUM_PLAIN_SIZE, cell.style.size * width / natural);
                if (doc_.text_width(text, cell.style.face, cell.style.size) > width + EPSILON) {
                    throw LayoutError("A table value is too wide for its column.");
                }
            }
            cell.lines = {std::move(text)};
        }
        row.cells.push_back(std::move(cell));
    }
    return row;
}

double Flow::content_height(const PreparedCell& cell, std::size_t first, std::size_t count) const {
    if (!cell.wrap) {
        return first == 0 ? cell.style.leading : 0;
    }
    // Lines drawn in earlier bands are skipped, and a band past the cell's last line adds no
    // height.
    const std::size_t available = first < cell.lines.size() ? cell.lines.size() - first : 0;
    return cell.style.leading * static_cast<double>(std::min(available, count));
}

void Flow::draw_band(const Table& table, double left, const PreparedRow& row, std::size_t first,
                     std::size_t count, double height, bool last_row) {
    const TableStyle& style = table.style;
    double table_width = 0;
    for (double w : style.column_widths) {
        table_width += w;
    }
    const double top = y_;
    const double bottom = y_ - height;
    std::optional<Color> background;
    if (row.header) {
        background = style.header_background;
    } else if (!style.body_backgrounds.empty()) {
        // Backgrounds cycle by body_index: with two colours, rows 0, 2, 4 get the first and rows
        // 1, 3, 5 the second.
        background = style.body_backgrounds[row.body_index % style.body_backgrounds.size()];
    }
    if (background) {
        doc_.fill_rect(left, bottom, table_width, height, *background);
    }
    double x = left;
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
        const PreparedCell& cell = row.cells[column];
        const double inner_left = x + style.padding_left;
        const double inner_width = style.column_widths[column] - style.padding_left - style.padding_right;
        const double content = content_height(cell, first, count);
        double block_top = top - style.padding_top;
        // Bottom alignment rests each cell's block on the bottom padding, so shorter cells line up
        // with the tallest cell at the bottom.
        if (style.valign == VAlign::Bottom) {
            block_top = bottom + style.padding_bottom + content;
        }
        if (!cell.wrap) {
            if (first == 0) {
                draw_line_of_text(doc_, cell.lines.front(), cell.style, inner_left, inner_width,
                                  block_top - cell.style.size);
            }
        } else {
            const std::size_t end = std::min(cell.lines.size(), first + count);
            double baseline = block_top - cell.style.size;
            for (std::size_t i = first; i < end; ++i) {
                draw_line_of_text(doc_, cell.lines[i], cell.style, inner_left, inner_width, baseline);
                baseline -= cell.style.leading;
            }
        }
        x += style.column_widths[column];
    }
    // The grid outlines this band and every column edge, so each part of a split row gets a closed
    // box on its page.
    if (style.grid) {
        const Rule& grid = *style.grid;
        doc_.line(left, top, left + table_width, top, grid.width, grid.color);
        doc_.line(left, bottom, left + table_width, bottom, grid.width, grid.color);
        double edge = left;
        doc_.line(edge, top, edge, bottom, grid.width, grid.color);
        for (double w : style.column_widths) {
            edge += w;
            doc_.line(edge, top, edge, bottom, grid.width, grid.color);
        }
    }
    if (last_row && first == 0 && style.line_above_last_row) {
        const Rule& rule = *style.line_above_last_row;
        doc_.line(left, top, left + table_width, top, rule.width, rule.color);
    }
    if (last_row && style.line_below_last_row) {
        const Rule& rule = *style.line_below_last_row;
        doc_.line(left, bottom, left + table_width, bottom, rule.width, rule.color);
    }
    // The cursor moves to the bottom of the band; page breaks are left to the caller.
    y_ = bottom;
    at_top_ = false;
}

Flow::PlacedTable Flow::place(const Table& table) const {
    const TableStyle& style = table.style;
    PlacedTable placed{table, 0, 0, {}, 0};
    double table_width = 0;
    for (double w : style.column_widths) {
        table_width += w;
    }
    placed.left = frame_left_;
    if (style.placement == Align::Center) {
        // Centre and right placement offset the table by the frame width minus the sum of the
        // column widths.
        placed.left += (frame_width_ - table_width) / 2;
    } else if (style.placement == Align::Right) {
        placed.left += frame_width_ - table_width;
    }
    placed.paddings = style.padding_top + style.padding_bottom;
    // When a table has fewer rows than header_rows, all of its rows are treated as headers.
    const std::size_t header_count = std::min(table.rows.size(), static_cast<std::size_t>(style.header_rows));
    for (std::size_t i = 0; i < header_count; ++i) {
        placed.headers.push_back(prepare(table, i));
        // header_height is the sum of the full heights of all header rows, the space they take
        // each time they are redrawn.
        placed.header_height += full_height(placed, placed.headers.back());
    }
    return placed;
}

double Flow::full_height(const PlacedTable& placed, const PreparedRow& row) const {
    double height = 0;
    for (const PreparedCell& cell : row.cells) {
        height = std::max(height, content_height(cell, 0, cell.lines.size()));
    }
    // A row's height is its tallest cell plus the top and bottom paddings.
    return height + placed.paddings;
}

void Flow::draw_headers(const PlacedTable& placed) {
    for (const PreparedRow& header : placed.headers) {
        // Headers are never split: SIZE_MAX draws every line, and false keeps the last-row rules
        // off them.
        draw_band(placed.table, placed.left, header, 0, SIZE_MAX, full_height(placed, header), false);
    }
}

void Flow::add_split_row(const PlacedTable& placed, const PreparedRow& row, bool last_row) {
    std::size_t first = 0;
    std::size_t longest = 0;
    for (const PreparedCell& cell : row.cells) {
        longest = std::max(longest, cell.wrap ? cell.lines.size() : std::size_t{1});
    }
    while (first < longest) {
        // The paddings are reserved first, so available is the height left for lines of text in
        // this band.
        double available = y_ - frame_bottom_ - placed.paddings;
        std::size_t count = SIZE_MAX;
        for (const PreparedCell& cell : row.cells) {
            if (cell.wrap || first == 0) {
                // The lines that fit are floor((available + EPSILON) / leading), so 50 points with
                // a leading of 12 gives 4. Plain cells count only in the first band, and the
                // smallest count among the cells decides.
                const auto fit = static_cast<std::size_t>(std::floor((available + EPSILON) / cell.style.leading));
                count = std::min(count, fit);
            }
        }
        // When no line fits on a fresh page, or on a page that holds only the headers, another
        // page cannot help, so it throws; otherwise it moves on and redraws the headers.
        if (count == 0) {
            if (at_top_ || y_ >= frame_top_ - placed.header_height - EPSILON) {
                throw LayoutError("A table row cannot be placed on a page.");
            }
            new_page();
            draw_headers(placed);
            continue;
        }
        double band = 0;
        for (const PreparedCell& cell : row.cells) {
            band = std::max(band, content_height(cell, first, count));
        }
        // longest counts plain cells as one line, so the row ends once its longest wrapped cell is
        // used up.
        const bool final_band = first + count >= longest;
        draw_band(placed.table, placed.left, row, first, count, band + placed.paddings, last_row && final_band);
        first += count;
        if (!final_band) {
            new_page();
            draw_headers(placed);
        }
    }
}

void Flow::add(const Table& table) {
    const PlacedTable placed = place(table);
    // Headers that fill the whole frame would leave no room for any body line, so the table is
    // refused up front.
    if (placed.header_height >= frame_height()) {
        throw LayoutError("The table header does not fit on a page.");
    }
    const std::size_t header_count = placed.headers.size();
    // A table of headers only draws them, moving to a new page first only when they do not fit.
    if (table.rows.size() == header_count) {
        if (y_ - placed.header_height < frame_bottom_ - EPSILON) {
            new_page();
        }
        draw_headers(placed);
        return;
    }
    bool headers_on_page = false;
    for (std::size_t index = header_count; index < table.rows.size(); ++index) {
        const PreparedRow row = prepare(table, index);
        const bool last_row = index + 1 == table.rows.size();
        const double height = full_height(placed, row);
        const double needed = height + (headers_on_page ? 0 : placed.header_height);
        // Breaks before a row that does not fit, counting the headers still to be drawn. At the
        // top of a page no break is taken, because a new page would offer no more room.
        if (y_ - needed < frame_bottom_ - EPSILON && !at_top_) {
            new_page();
            headers_on_page = false;
        }
        if (!headers_on_page) {
            draw_headers(placed);
            headers_on_page = true;
        }
        // When the row still does not fit here, it is taller than the page space below the
        // headers, so it is split across pages.
        if (y_ - height >= frame_bottom_ - EPSILON) {
            draw_band(table, placed.left, row, 0, SIZE_MAX, height, last_row);
        } else {
            add_split_row(placed, row, last_row);
        }
    }
}

}  // namespace

Color Color::hex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        throw std::invalid_argument("not a hexadecimal colour");
    }
    const auto channel = [&](std::size_t at) {
        // Each pair of hex digits becomes a channel from 0 to 1: "#FF8000" gives 1.0, about 0.502,
        // and 0.
        return (hex_digit(text[at]) * 16 + hex_digit(text[at + 1])) / 255.0;
    };
    return Color{channel(1), channel(3), channel(5)};
}

std::string render(const PageSetup& page, const DocumentInfo& info, const std::vector<Flowable>& content,
                   const PageDecoration& decoration) {
    HaruDocument doc;
    doc.set_info(info);
    Flow flow(doc, page, decoration);
    for (const Flowable& flowable : content) {
        // std::visit calls the Flow::add overload that matches each variant alternative.
        std::visit([&](const auto& item) { flow.add(item); }, flowable);
    }
    // finish decorates the last page before the bytes are taken.
    flow.finish();
    return doc.bytes();
}

}  // namespace qv::pdf_layout
