/*
 * Keeps the console grid as a row-major vector of cells with one dirty flag per row, and sends
 * changed rows to an optional back-end. Low-level writes go through put, which clips to the grid
 * and marks the row without flushing. Each public drawing call ends with changed(), which flushes
 * at once unless a dispBegin/dispEnd batch is open, so a whole box or text run reaches the
 * back-end as one update. Read-back helpers turn cells into Latin-1 text with ASCII approximations
 * for glyphs, or into UTF-8 with real box characters.
 */
#include "runtime/screen.h"

#include <algorithm>

namespace rt {

namespace {

// The six characters of a frame: the four corners, then the horizontal and vertical edges.
struct BoxChars {
    std::uint16_t tl, tr, bl, br, h, v;
};

// Any style other than Double gets the single-line set.
BoxChars boxChars(BoxStyle style) {
    if (style == BoxStyle::Double) return {GDTopLeft, GDTopRight, GDBottomLeft, GDBottomRight, GDHLine, GDVLine};
    return {GTopLeft, GTopRight, GBottomLeft, GBottomRight, GHLine, GVLine};
}

}  // namespace

Screen::Screen(int rows, int cols) { resize(rows, cols); }

void Screen::resize(int rows, int cols) {
    // Sizes below one are raised to one, so maxRow() and maxCol() are never negative and every
    // clamp against them stays valid.
    rows_ = std::max(1, rows);
    cols_ = std::max(1, cols);
    // Every cell becomes a blank in the current standard colour and the old contents are lost; 25
    // x 80 gives 2000 cells.
    cells_.assign(static_cast<std::size_t>(rows_ * cols_), Cell{' ', color_.standard()});
    // All rows are dirty, so the back-end redraws the whole grid on the flush below.
    dirty_.assign(static_cast<std::size_t>(rows_), true);
    curRow_ = curCol_ = 0;
    changed();
}

std::string Screen::setColor(std::string_view text) {
    // Taken before parsing, so the caller gets the colours that were in force before the change,
    // in canonical form.
    std::string old = colorText();
    // An empty string restores the default colours, as the console does.
    color_ = text.empty() ? ColorSet{} : parseColorSet(text, color_);
    return old;
}

void Screen::touch(int row) {
    // Rows outside the grid are ignored, so callers may pass a row that clipping removed.
    if (row >= 0 && row < rows_) dirty_[static_cast<std::size_t>(row)] = true;
}

void Screen::changed() {
    // Inside a batch only the dirty flags accumulate; the dispEnd that brings the depth back to
    // zero flushes them together.
    if (dispDepth_ == 0) flush();
}

void Screen::flush() {
    if (backend_) {
        backend_->present(*this, dirty_);
    }
    // Flags are cleared even with no back-end, so a back-end attached later learns of earlier
    // changes only through setBackend's full redraw.
    std::fill(dirty_.begin(), dirty_.end(), false);
}

void Screen::invalidate() {
    std::fill(dirty_.begin(), dirty_.end(), true);
    flush();
}

void Screen::dispEnd() {
    // An unmatched DISPEND leaves the depth at zero instead of going negative, and still flushes.
    if (dispDepth_ > 0) --dispDepth_;
    changed();
}

void Screen::put(int row, int col, std::uint16_t ch, Attr attr) {
    // put never flushes; loops such as box and fill call it many times and call changed() once at
    // the end.
    if (!inside(row, col)) return;
    at(row, col) = Cell{ch, attr};
    touch(row);
}

void Screen::putCell(int row, int col, std::uint16_t ch, Attr attr) {
    // The public single-cell write: put plus an immediate flush when no batch is open.
    put(row, col, ch, attr);
    changed();
}

void Screen::say(int row, int col, std::string_view text) { say(row, col, text, color_.standard()); }

void Screen::say(int row, int col, std::string_view text, Attr attr) {
    if (row >= 0 && row < rows_) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Column arithmetic is done in long, so col plus the text length cannot overflow int.
            // Characters left of column 0 are skipped and the loop stops at the right edge: say(3,
            // 75, "hello world") writes "hello" into columns 75-79.
            long c = static_cast<long>(col) + static_cast<long>(i);
            if (c >= cols_) break;
            if (c >= 0) at(row, static_cast<int>(c)) = Cell{static_cast<unsigned char>(text[i]), attr};
        }
        touch(row);
    }
    // The cursor moves to just after the text even when the row or the text was clipped, held
    // inside the grid: in the example above end is 86, so the cursor lands on (3, 79).
    long end = static_cast<long>(col) + static_cast<long>(text.size());
    curRow_ = std::clamp(row, 0, rows_ - 1);
    curCol_ = static_cast<int>(std::clamp(end, 0L, static_cast<long>(cols_ - 1)));
    changed();
}

void Screen::out(std::string_view text) { say(curRow_, curCol_, text); }

void Screen::fill(int row, int col, int count, std::uint16_t ch, Attr attr) {
    // Cells past an edge are dropped by put; a zero or negative count writes nothing but still
    // flushes.
    for (int i = 0; i < count; ++i) put(row, col + i, ch, attr);
    changed();
}

void Screen::clearRect(int top, int left, int bottom, int right) {
    clearRect(top, left, bottom, right, color_.standard());
}

void Screen::clearRect(int top, int left, int bottom, int right, Attr attr) {
    // The rectangle is clipped first; if it lies wholly outside, top > bottom or left > right and
    // no cell changes.
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, rows_ - 1);
    right = std::min(right, cols_ - 1);
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) at(r, c) = Cell{' ', attr};
        touch(r);
    }
    // The cursor goes to the clipped top-left corner only when at least one row was cleared.
    if (top <= bottom) setPos(top, left);
    changed();
}

void Screen::clear() {
    clearRect(0, 0, rows_ - 1, cols_ - 1);
    setPos(0, 0);
}

void Screen::box(int top, int left, int bottom, int right, BoxStyle style) {
    // An inverted rectangle draws nothing; a rectangle partly off the grid is drawn only where put
    // finds cells.
    if (bottom < top || right < left) return;
    BoxChars b = boxChars(style);
    Attr a = color_.standard();
    for (int c = left + 1; c < right; ++c) {
        put(top, c, b.h, a);
        put(bottom, c, b.h, a);
    }
    for (int r = top + 1; r < bottom; ++r) {
        put(r, left, b.v, a);
        put(r, right, b.v, a);
    }
    // Corners go last so they overwrite edge cells; for a one-row or one-column box the edge loops
    // run zero times, and where corners share a cell the later one wins.
    put(top, left, b.tl, a);
    put(top, right, b.tr, a);
    put(bottom, left, b.bl, a);
    put(bottom, right, b.br, a);
    // The cursor is left just inside the frame, clamped to the grid.
    setPos(top + 1, left + 1);
    changed();
}

void Screen::hline(int row, int left, int right, BoxStyle style) {
    // Only the horizontal glyph is used; the ends get no tee or corner.
    std::uint16_t h = style == BoxStyle::Double ? GDHLine : GHLine;
    for (int c = left; c <= right; ++c) put(row, c, h, color_.standard());
    changed();
}

ScreenRegion Screen::save(int top, int left, int bottom, int right) const {
    ScreenRegion r;
    // The stored bounds are the clipped ones, so restore writes back exactly the cells that were
    // saved.
    r.top = std::max(top, 0);
    r.left = std::max(left, 0);
    r.bottom = std::min(bottom, rows_ - 1);
    r.right = std::min(right, cols_ - 1);
    for (int row = r.top; row <= r.bottom; ++row)
        for (int c = r.left; c <= r.right; ++c) r.cells.push_back(cell(row, c));
    return r;
}

void Screen::restore(const ScreenRegion& region) {
    // i walks the saved cells in the same row-major order save used; writing stops if the list
    // runs out, and put drops any cell that now lies outside the grid, for example after a resize.
    std::size_t i = 0;
    for (int row = region.top; row <= region.bottom; ++row)
        for (int c = region.left; c <= region.right; ++c, ++i)
            if (i < region.cells.size()) {
                const Cell& saved = region.cells[i];
                put(row, c, saved.ch, saved.attr);
            }
    changed();
}

void Screen::setPos(int row, int col) {
    // Moving the cursor alone marks no row and does not flush; a back-end sees the new position at
    // the next flush.
    curRow_ = std::clamp(row, 0, rows_ - 1);
    curCol_ = std::clamp(col, 0, cols_ - 1);
}

void Screen::setCursorVisible(bool on) {
    cursorOn_ = on;
    changed();
}

void Screen::tone(double frequency, double ticks) {
    Tone t{frequency, ticks};
    // Each tone is recorded even when a back-end plays it, so tones() can be read after a run.
    tones_.push_back(t);
    if (tones_.size() > 1000) tones_.erase(tones_.begin());  // a long run keeps only the recent ones
    if (backend_) backend_->tone(t);
}

const Cell& Screen::cell(int row, int col) const {
    // Reads outside the grid return one shared blank cell with the default attribute.
    static const Cell outside{};
    if (!inside(row, col)) return outside;
    return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

namespace {
// Values not listed, such as corners and tees, read as '+'.
char glyphAscii(std::uint16_t ch) {
    switch (ch) {
        case GHLine: return '-';
        case GVLine: return '|';
        case GDHLine: return '=';
        case GDVLine: return '"';
        case GBlock: return '#';
        case GShade: return ':';
        default: return '+';
    }
}
}  // namespace

std::string Screen::textAt(int row, int col, int len) const {
    std::string out;
    for (int c = col; c < col + len; ++c) {
        std::uint16_t ch = cell(row, c).ch;
        // Cells up to 255 are Latin-1 bytes copied as they are; glyph cells go through glyphAscii,
        // and columns outside the grid read as spaces.
        out += ch < 256 ? static_cast<char>(ch) : glyphAscii(ch);
    }
    return out;
}

std::string Screen::rowText(int row) const { return textAt(row, 0, cols_); }

std::string cellUtf8(std::uint16_t ch) {
    char32_t cp = ch;
    switch (ch) {
        case GHLine: cp = U'\u2500'; break;
        case GVLine: cp = U'\u2502'; break;
        case GTopLeft: cp = U'\u250C'; break;
        case GTopRight: cp = U'\u2510'; break;
        case GBottomLeft: cp = U'\u2514'; break;
        case GBottomRight: cp = U'\u2518'; break;
        case GDHLine: cp = U'\u2550'; break;
        case GDVLine: cp = U'\u2551'; break;
        case GDTopLeft: cp = U'\u2554'; break;
        case GDTopRight: cp = U'\u2557'; break;
        case GDBottomLeft: cp = U'\u255A'; break;
        case GDBottomRight: cp = U'\u255D'; break;
        case GBlock: cp = U'\u2588'; break;
        case GShade: cp = U'\u2591'; break;
        case GLeftTee: cp = U'\u251C'; break;
        case GRightTee: cp = U'\u2524'; break;
        case GDLeftTee: cp = U'\u2560'; break;
        case GDRightTee: cp = U'\u2563'; break;
        default:
            if (ch < 32 || ch == 127) cp = U' ';  // control bytes never reach a terminal
            break;
    }
    std::string out;
    // UTF-8: one byte below 0x80, two below 0x800 (Latin-1 0xE9 becomes C3 A9), three otherwise; a
    // 16-bit cell value never needs four.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string Screen::dumpUtf8() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        std::string line;
        for (int c = 0; c < cols_; ++c) line += cellUtf8(cell(r, c).ch);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

std::unique_ptr<ScreenBackend> Screen::setBackend(std::unique_ptr<ScreenBackend> backend) {
    auto old = std::move(backend_);
    backend_ = std::move(backend);
    // Every row is marked dirty, so the new back-end receives the full grid on the flush that
    // follows, at once or when an open batch ends.
    std::fill(dirty_.begin(), dirty_.end(), true);
    changed();
    return old;
}

Screen& screen() {
    // Built on first use with the default 25 x 80 size and no back-end.
    static Screen s;
    return s;
}

}  // namespace rt
