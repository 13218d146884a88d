#pragma once
// The console screen: a grid of cells (25 rows x 80 columns unless resized),
// each a character and a colour attribute, with the current colour, the
// cursor and the drawing operations the program uses (say, clear, boxes,
// save/restore of regions, tones).
//
// The grid is the truth.  A back-end shows it: the terminal back-end
// (terminal.h) draws it through ncursesw, the memory back-end (no back-end
// at all) just keeps it, which is what tests and unattended runs use.
// Every write is clipped to the grid: text or shadows running past an edge
// are cut, never written out of bounds.
//
// Text is single-byte Latin-1.  Line-drawing characters are not bytes of
// the text; they are glyph cells (Glyph), so boxes look right on any
// terminal and read back as ASCII in rowText().
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen_color.h"

namespace rt {

// Cell characters above 255 are line-drawing glyphs.
enum Glyph : std::uint16_t {
    GHLine = 0x100,  // single horizontal
    GVLine,          // single vertical (the code page's 0xB3)
    GTopLeft,
    GTopRight,
    GBottomLeft,
    GBottomRight,
    GDHLine,  // double horizontal
    GDVLine,  // double vertical
    GDTopLeft,
    GDTopRight,
    GDBottomLeft,
    GDBottomRight,
    GBlock,     // full block (gauges)
    GShade,     // light shade (gauges)
    GLeftTee,   // single vertical joined by a single line from the right
    GRightTee,  // single vertical joined by a single line from the left
    GDLeftTee,  // the same in double lines
    GDRightTee,
};

enum class BoxStyle { Single = 1, Double = 2 };

struct Cell {
    std::uint16_t ch = ' ';
    Attr attr = kDefaultAttr;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A saved rectangle (SAVESCREEN); restore puts it back where it was taken.
struct ScreenRegion {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<Cell> cells;
};

// A recorded tone (frequency in Hz, duration in ticks of 1/18.2 s).
struct Tone {
    double frequency = 0;
    double ticks = 0;
};

class Screen;

// Shows the grid somewhere.  present() receives the rows changed since the
// last call.
class ScreenBackend {
public:
    virtual ~ScreenBackend() = default;
    virtual void present(const Screen& screen, const std::vector<bool>& dirtyRows) = 0;
    virtual void tone(const Tone& tone) = 0;
    // Gives the terminal back (idempotent).
    virtual void restore() = 0;
};

class Screen {
public:
    Screen(int rows = 25, int cols = 80);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int maxRow() const { return rows_ - 1; }
    int maxCol() const { return cols_ - 1; }
    // Resizes and clears.
    void resize(int rows, int cols);

    // --- Colour --------------------------------------------------------
    // Sets the colour from a colour string; returns the previous one as
    // canonical text.  SETCOLOR().
    std::string setColor(std::string_view text);
    std::string colorText() const { return colorSetText(color_); }
    const ColorSet& color() const { return color_; }
    void setColorSet(const ColorSet& colours) { color_ = colours; }

    // --- Writing -------------------------------------------------------
    // @ row, col SAY text in the standard colour (or the given attribute).
    void say(int row, int col, std::string_view text);
    void say(int row, int col, std::string_view text, Attr attr);
    // Writes at the cursor and moves it (DEVOUT).
    void out(std::string_view text);
    void putCell(int row, int col, std::uint16_t ch, Attr attr);
    // `count` copies of ch from (row, col) rightwards.
    void fill(int row, int col, int count, std::uint16_t ch, Attr attr);
    // Blanks a rectangle in the standard colour (@ t,l CLEAR TO b,r).
    void clearRect(int top, int left, int bottom, int right);
    void clearRect(int top, int left, int bottom, int right, Attr attr);
    // CLS: whole screen in the standard colour, cursor to 0,0.
    void clear();
    // Frame of a box in the standard colour; the inside is untouched.
    void box(int top, int left, int bottom, int right, BoxStyle style);
    void hline(int row, int left, int right, BoxStyle style);

    // --- Regions -------------------------------------------------------
    ScreenRegion save(int top, int left, int bottom, int right) const;
    ScreenRegion saveAll() const { return save(0, 0, maxRow(), maxCol()); }
    void restore(const ScreenRegion& region);

    // --- Cursor --------------------------------------------------------
    void setPos(int row, int col);
    int row() const { return curRow_; }
    int col() const { return curCol_; }
    void setCursorVisible(bool on);
    bool cursorVisible() const { return cursorOn_; }

    // --- Sound ---------------------------------------------------------
    void tone(double frequency, double ticks);
    // The bell character written to the console (recorded as a tone of 0 Hz).
    void bell() { tone(0, 1); }
    const std::vector<Tone>& tones() const { return tones_; }
    void clearTones() { tones_.clear(); }

    // --- Buffered updates (DISPBEGIN / DISPEND) ------------------------
    void dispBegin() { ++dispDepth_; }
    void dispEnd();
    // Shows pending changes now (key waits call it).
    void flush();
    // Redraws everything (after the terminal was resized or disturbed).
    void invalidate();

    // --- Reading back --------------------------------------------------
    const Cell& cell(int row, int col) const;
    Attr attrAt(int row, int col) const { return cell(row, col).attr; }
    // One row as Latin-1 text; glyphs read as ASCII (- | + = ").
    std::string rowText(int row) const;
    // Text of cols [col, col+len) of a row.
    std::string textAt(int row, int col, int len) const;
    // Every row, joined by "\n", in UTF-8 with real box characters.
    std::string dumpUtf8() const;

    // --- Back-end ------------------------------------------------------
    // nullptr = memory only.  Returns the previous one.
    std::unique_ptr<ScreenBackend> setBackend(std::unique_ptr<ScreenBackend> backend);
    ScreenBackend* backend() const { return backend_.get(); }
    bool isTerminal() const { return backend_ != nullptr; }

private:
    bool inside(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }
    Cell& at(int row, int col) { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
    void put(int row, int col, std::uint16_t ch, Attr attr);
    void touch(int row);
    void changed();

    int rows_, cols_;
    std::vector<Cell> cells_;
    std::vector<bool> dirty_;
    ColorSet color_;
    int curRow_ = 0, curCol_ = 0;
    bool cursorOn_ = true;
    int dispDepth_ = 0;
    std::vector<Tone> tones_;
    std::unique_ptr<ScreenBackend> backend_;
};

// The program's one screen.
Screen& screen();

// DISPBEGIN .. DISPEND over a scope: what is drawn meanwhile reaches the
// terminal in one update when the scope ends (or at a key wait inside it),
// so steps that each last a blink (a screen drawn again over itself, a
// gauge moved past names that are left out) cost one update, not one each.
class ScreenBatch {
public:
    explicit ScreenBatch(Screen& s = screen()) : s_(s) { s_.dispBegin(); }
    ~ScreenBatch() { s_.dispEnd(); }
    ScreenBatch(const ScreenBatch&) = delete;
    ScreenBatch& operator=(const ScreenBatch&) = delete;

private:
    Screen& s_;
};

// UTF-8 form of one cell character (Latin-1 byte or glyph).
std::string cellUtf8(std::uint16_t ch);

}  // namespace rt
