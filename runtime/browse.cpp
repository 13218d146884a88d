/*
 * A read-only browser over the current work area. `browse` checks the rectangle and builds a
 * `Browser`, whose constructor turns each field into a column of a fixed width. `run` then loops:
 * draw the page, read a key, let `handle` move the record pointer or the first column shown, and
 * call `refresh` only when the pointer moved. `refresh` rebuilds `page_` by stepping back `row_`
 * records, reading up to `lines_` records forward, and returning to the current record. `row_` and
 * `firstCol_` are the state shared across these calls, and `browseCell` turns each field value
 * into the text of one cell.
 */
#include "runtime/browse.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/convert.h"
#include "runtime/datefuncs.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/workarea.h"

namespace rt {

namespace {

// Pads with spaces or cuts to exactly `width` characters; a negative width gives an empty string.
std::string fit(std::string text, int width) {
    text.resize(static_cast<std::size_t>(std::max(0, width)), ' ');
    return text;
}

// `field` is passed straight to `fieldGet`, hence 1-based; `width` is the larger of the value
// width and the heading length.
struct Column {
    int field = 0;  // 1-based
    std::string heading;
    int width = 0;
};

int displayWidth(const FieldInfo& f) {
    switch (f.type) {
        // As wide as the date format prints (a four-digit year in the
        // format shows whole even with the century switch off).
        case 'D': return static_cast<int>(DTOC(Date{}).size());
        // Memo cells show the six-character "<Memo>", and logicals a single T or F.
        case 'L': return 1;
        case 'M': return 6;
        case 'T': return 23;
        default: return std::max(1, f.len);
    }
}

// The browse over one area: the records on the page and the cursor.
class Browser {
public:
    // Data starts three rows below `top` (record line, headings, rule), so `lines_` is bottom -
    // top - 2; for example top 0 and bottom 10 give data rows 3 to 10, eight lines. `browse`
    // guarantees at least one.
    Browser(WorkArea& area, int top, int left, int bottom, int right)
        : top_(top), left_(left), right_(right), firstData_(top + 3), lines_(bottom - (top + 3) + 1) {
        int n = area.fieldCount();
        for (int i = 1; i <= n; ++i) {
            const FieldInfo& f = area.fields()[static_cast<std::size_t>(i - 1)];
            columns_.push_back({i, f.name, std::max<int>(displayWidth(f), static_cast<int>(f.name.size()))});
        }
        width_ = right - left + 1;
    }

    int lines() const { return lines_; }

    void run() {
        Screen& s = screen();
        const bool cursor = s.cursorVisible();
        s.setCursorVisible(false);
        if (isEof()) dbGoBottom();  // a phantom position shows the last record
        refresh();
        for (;;) {
            draw();
            int k = inkey(0);
            if (k == key::Esc) break;
            // Sideways keys answer false, so the page is not re-read, but the loop still redraws
            // it with the new first column.
            if (!handle(k)) continue;
            refresh();
        }
        s.setCursorVisible(cursor);
    }

private:
    // EOF and BOF together mean no record is visible (empty table or everything filtered out).
    bool empty() { return isEof() && isBof(); }

    // Moves; answers whether the page must be read again.
    bool handle(int k) {
        const bool none = empty();
        switch (k) {
            case key::Down:
                if (none) return false;
                dbSkip(1);
                // Stepping past the last record goes back onto it; `row_` is left alone, so the
                // cursor stays on the bottom line.
                if (isEof()) {
                    dbSkip(-1);
                    return true;
                }
                if (row_ < lines_ - 1) ++row_;
                return true;
            case key::Up:
                if (none) return false;
                dbSkip(-1);
                // At BOF the pointer stays on the first record; `refresh` then lowers `row_` to
                // the number of records actually above it.
                if (!isBof() && row_ > 0) --row_;
                return true;
            case key::PgDn:
                if (none) return false;
                // `row_` is kept, so after a full page the current record appears on the same
                // screen line.
                dbSkip(lines_);
                if (isEof()) {
                    dbGoBottom();
                    row_ = lines_ - 1;
                }
                return true;
            case key::PgUp:
                if (none) return false;
                dbSkip(-lines_);
                if (isBof()) {
                    dbGoTop();
                    row_ = 0;
                }
                return true;
            case key::CtrlPgUp:
            case key::CtrlHome:
                if (none) return false;
                dbGoTop();
                row_ = 0;
                return true;
            case key::CtrlPgDn:
            case key::CtrlEnd:
                if (none) return false;
                dbGoBottom();
                row_ = lines_ - 1;
                return true;
            case key::Right:
                // Scrolls right only while some column past the first one shown is still cut off.
                if (firstCol_ + 1 < static_cast<int>(columns_.size()) && !lastColumnShown()) ++firstCol_;
                return false;
            case key::Left:
                if (firstCol_ > 0) --firstCol_;
                return false;
            case key::Home: firstCol_ = 0; return false;
            case key::End:
                while (firstCol_ + 1 < static_cast<int>(columns_.size()) && !lastColumnShown()) ++firstCol_;
                return false;
            default: return false;
        }
    }

    // Adds the column widths from `firstCol_`, with three characters between columns. For example,
    // widths 6 and 6 in a 14-wide box use 6 + 3 + 6 = 15 and answer false.
    bool lastColumnShown() const {
        int used = 0;
        for (int c = firstCol_; c < static_cast<int>(columns_.size()); ++c) {
            used += (c > firstCol_ ? 3 : 0) + columns_[static_cast<std::size_t>(c)].width;
            if (used > width_) return false;
        }
        return true;
    }

    // Reads the page so that the current record stands on row_ (or higher
    // when there are not enough records above it).
    void refresh() {
        page_.clear();
        if (empty()) {
            row_ = 0;
            return;
        }
        const std::int64_t current = recNo();
        int above = 0;
        // Walks back at most `row_` records to find the page's top record, stopping early at BOF.
        while (above < row_) {
            dbSkip(-1);
            if (isBof()) break;
            ++above;
        }
        // dbSkip(-1) on the first record leaves it there with BOF set, so a
        // page near the top simply starts higher.
        row_ = above;
        // Now on the top record of the page.
        for (int i = 0; i < lines_; ++i) {
            if (isEof()) break;
            Line line;
            line.recno = recNo();
            line.deleted = isDeleted();
            for (const Column& c : columns_) line.cells.push_back(browseCell(fieldGet(c.field), c.width));
            page_.push_back(std::move(line));
            dbSkip(1);
        }
        // Returns to the remembered record, so reading the page never moves the pointer the caller
        // sees.
        dbGoTo(current);
        // Keeps `row_` on a line that holds a record when the page came out shorter than expected.
        if (row_ >= static_cast<int>(page_.size())) row_ = std::max(0, static_cast<int>(page_.size()) - 1);
    }

    void draw() {
        Screen& s = screen();
        const Attr normal = s.color().standard();
        const Attr lit = s.color().enhanced();
        s.dispBegin();
        // Clears the three header rows and every data row, including the lines the page does not
        // fill.
        s.clearRect(top_, left_, top_ + 2 + lines_, right_, normal);

        std::string status;
        if (empty()) {
            status = "Registro: 0/" + std::to_string(lastRec()) + "  <sem registros>";
        } else {
            status = "Registro: " + std::to_string(recNo()) + "/" + std::to_string(lastRec());
            if (isDeleted()) status += "  <Deletado>";
        }
        s.say(top_, left_, fit(status, width_), normal);

        std::string heading, rule;
        std::vector<int> seps;
        for (int c = firstCol_; c < static_cast<int>(columns_.size()); ++c) {
            const Column& col = columns_[static_cast<std::size_t>(c)];
            if (c > firstCol_) {
                // The separator goes on the middle of the three spaces, one past the heading text
                // built so far.
                seps.push_back(static_cast<int>(heading.size()) + 1);
                heading += "   ";
            }
            heading += fit(col.heading, col.width);
        }
        s.say(top_ + 1, left_, fit(heading, width_), normal);
        s.hline(top_ + 2, left_, right_, BoxStyle::Single);

        for (int i = 0; i < static_cast<int>(page_.size()); ++i) {
            std::string text;
            for (int c = firstCol_; c < static_cast<int>(columns_.size()); ++c) {
                if (c > firstCol_) text += "   ";
                text += page_[static_cast<std::size_t>(i)].cells[static_cast<std::size_t>(c)];
            }
            s.say(firstData_ + i, left_, fit(text, width_), i == row_ ? lit : normal);
        }
        for (int sep : seps) {
            // Offsets grow column by column, so the first one outside the box ends the loop.
            if (sep >= width_) break;
            for (int r = top_ + 1; r < firstData_ + static_cast<int>(page_.size()); ++r)
                if (r != top_ + 2) s.putCell(r, left_ + sep, GVLine, r - firstData_ == row_ ? lit : normal);
        }
        s.dispEnd();
    }

    struct Line {
        std::int64_t recno = 0;
        bool deleted = false;
        std::vector<std::string> cells;
    };

    int top_, left_, right_, firstData_, lines_;
    int width_ = 0;
    std::vector<Column> columns_;
    std::vector<Line> page_;
    int row_ = 0;       // screen line of the current record
    int firstCol_ = 0;  // first column shown
};

}  // namespace

// Numbers are padded on the left, so "12.50" in width 8 becomes "   12.50". A number longer than
// the width loses its right end in `fit`, and nil gives a cell of spaces.
std::string browseCell(const Value& value, int width) {
    std::string text;
    if (value.isMemo()) {
        text = "<Memo>";
    } else if (value.isLogical()) {
        text = value.logical() ? "T" : "F";
    } else if (value.isNumber()) {
        text = displayText(value);
        if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    } else if (value.isNil()) {
        text.clear();
    } else {
        text = value.isString() ? value.str() : toText(value);
    }
    return fit(std::move(text), width);
}

bool browse(int top, int left, int bottom, int right) {
    WorkArea* area = currentArea();
    // Refuses when no area is current, when there is no room for a data line below the three
    // header rows, or when the box has no width.
    if (!area || bottom < top + 3 || right < left) return false;
    Browser(*area, top, left, bottom, right).run();
    return true;
}

}  // namespace rt
