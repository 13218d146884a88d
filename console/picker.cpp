/*
 * Lets the user move a highlight through the elements of the global WARRAY in a framed list and
 * pick an action key. Picker fixes the row geometry, counts WARRAY once when it is built, and
 * turns each element number into text with the WROLA block or expression. G_DARRAY draws the first
 * page, moves the highlight by line or by page, redrawing one line or the whole page, and writes
 * the position back into WPOSREG and WPRIREG.
 */
#include "console/picker.h"

#include <algorithm>
#include <cctype>

#include "console/colors.h"
#include "console/messages.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/screen.h"

namespace rvz {

namespace {

class Picker {
public:
    // Lines start 5 rows under y1 and end on y2 - 1; with y1 3 and y2 20 that is rows 8 to 19, so
    // fim_ is 12.
    Picker(int y1, int x1, int y2, int x2, const rt::Value& rola)
        : x1_(x1), x2_(x2), firstRow_(y1 + 5), lastRow_(y2 - 1), fim_(y2 - (y1 + 5)), rola_(rola) {
        auto arr = rt::lookupName("WARRAY");
        count_ = arr && arr->isArray() ? static_cast<int>(arr->size()) : 0;
    }

    int count() const { return count_; }
    int visible() const { return fim_; }

    std::string line(int i) const {
        // W_FI_ is set to the element number before evaluating, so a text expression can refer to
        // it, while a block gets it as its argument. Any other WROLA, or a non-text result, gives
        // an empty line.
        rt::setName("W_FI_", i);
        rt::Value v;
        if (rola_.isBlock()) {
            rt::Value arg(i);
            v = rola_.eval(std::span<const rt::Value>(&arg, 1));
        } else if (rola_.isString()) {
            v = rt::evalExpression(rola_.str());
        }
        return v.isString() ? v.str() : std::string();
    }

    void drawLine(int slot, int i, bool current) const {
        rt::Attr a = cores::standardOf(current ? cores::status() : cores::padrao());
        rt::screen().say(firstRow_ + slot, x1_ + 2, line(i), a);
    }

    // The page from `first`, with `current` highlighted; the rest blanked.
    void drawPage(int first, int current) const {
        rt::Screen& s = rt::screen();
        s.dispBegin();
        int slot = 0;
        // Stops at the last element or the last slot; rows left over are blanked inside the frame.
        for (int i = first; count_ > 0 && i <= count_ && slot < fim_; ++i, ++slot) drawLine(slot, i, i == current);
        if (slot < fim_) s.clearRect(firstRow_ + slot, x1_ + 1, lastRow_, x2_ - 1);
        s.dispEnd();
    }

private:
    int x1_, x2_, firstRow_, lastRow_, fim_;
    rt::Value rola_;
    int count_ = 0;
};

}  // namespace

std::string G_DARRAY(int WY1, int WX1, int WY2, int WX2, std::string_view WTECLASSSS, std::string_view WBARRA,
                     const rt::Value& WROLA, int& WPRIREG, int& WPOSREG, std::optional<std::string_view> WOPAB,
                     const rt::Value&) {
    RT_ROUTINE("G_DARRAY");
    rt::Screen& s = rt::screen();
    rt::PendingGetsGuard gets;  // the caller's pending entry fields wait
    Picker p(WY1, WX1, WY2, WX2, WROLA);
    const int n = p.count();
    // At least one visible line, so the paging arithmetic never uses 0.
    const int fim = std::max(1, p.visible());

    s.setCursorVisible(false);
    G_MENS(WBARRA);
    cores::use(cores::padrao());

    // Keep the current element on the first page drawn.
    int cur = WPOSREG;
    int first = std::max(1, WPRIREG);
    if (n > 0) {
        cur = std::clamp(cur, 1, n);
        // Example: first 1, cur 30 and 12 lines shown put element 30 at the top of the first page.
        if (cur < first || cur >= first + fim) first = cur;
    }
    p.drawPage(first, cur);

    std::string result;
    for (;;) {
        int k = rt::inkey(0);
        if (k == rt::key::Esc) {
            result = "27";
            break;
        }
        if (k == rt::key::Up) {
            if (cur > 1 && n > 0) {
                if (cur > first) {
                    p.drawLine(cur - first, cur, false);
                    --cur;
                    p.drawLine(cur - first, cur, true);
                } else {
                    --cur;
                    // Moving above the page scrolls so the new current line is the top one.
                    first = cur;
                    p.drawPage(first, cur);
                }
            }
        } else if (k == rt::key::Down) {
            if (cur < n) {
                if (cur - first < fim - 1) {
                    p.drawLine(cur - first, cur, false);
                    ++cur;
                    p.drawLine(cur - first, cur, true);
                } else {
                    // Old current on the next-to-last line, new one on the last.
                    ++cur;
                    // Example: 12 lines, first 1, cur 12: cur becomes 13 and first 2, so element
                    // 13 sits on the last line.
                    first = std::max(1, cur - fim + 1);
                    p.drawPage(first, cur);
                }
            }
        } else if (k == rt::key::PgUp) {
            if (cur > 1 && n > 0) {
                cur = std::max(1, cur - fim);
                first = cur;
                p.drawPage(first, cur);
            }
        } else if (k == rt::key::PgDn) {
            if (cur < n) {
                // PgDn moves one line less than a page, at least 1, and that element becomes the
                // top line.
                cur = std::min(n, cur + std::max(1, fim - 1));
                first = cur;
                p.drawPage(first, cur);
            }
        } else if (k > 0 && k < 256) {
            char c = static_cast<char>(std::toupper(k));
            bool wanted = WTECLASSSS.find(c) != std::string_view::npos;
            // cur can only be past n when the list is empty; then, when WOPAB is given, the key
            // must also be in WOPAB.
            if (wanted && WOPAB && cur > n) wanted = WOPAB->find(c) != std::string_view::npos;
            if (wanted) {
                // Returns the upper-cased key as one character; Esc returns "27".
                result = std::string(1, c);
                break;
            }
        }
        // Written back after every key so the caller's variables track the position.
        WPOSREG = cur;
        WPRIREG = first;
    }
    WPOSREG = cur;
    WPRIREG = first;
    cores::use(cores::padrao());
    return result;
}

}  // namespace rvz
