#include "sqldriver/sqldrv_bulk_keys.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "runtime/datefuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

struct SyntheticKeys::Part {
    enum class Kind { Field, Dtos, Descend };
    Kind kind = Kind::Field;
    std::size_t value = 0;  // Field, Dtos: which of the row's values
    Plan inner;             // Descend: what it inverts
};

struct SyntheticKeys::Entry {
    int position = 0;
    int len = 0;
    rt::BlockRef block;        // the registered expression (with its record number, for a key)
    std::optional<Plan> plan;  // the key worked out directly, when it has the shape
};

namespace {

using Plan = SyntheticKeys::Plan;
using Part = SyntheticKeys::Part;

// The shape "part + part ...", where a part is a field of the row, DTOS(field),
// DESCEND(parts) or (parts).  Anything else in the text: no plan.
class KeyShape {
public:
    KeyShape(std::string_view text, const std::vector<std::string>& names) : text_(text), names_(names) {}

    std::optional<Plan> plan() {
        Plan p;
        if (!sum(p)) return std::nullopt;
        blanks();
        if (at_ != text_.size()) return std::nullopt;
        return p;
    }

private:
    void blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    std::string name() {
        blanks();
        std::string out;
        if (at_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
            while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_++])));
        }
        return out;
    }
    bool sum(Plan& out) {
        do {
            if (!term(out)) return false;
        } while (take('+'));
        return true;
    }
    bool term(Plan& out) {
        if (take('(')) return sum(out) && take(')');
        const std::string word = name();
        if (word.empty()) return false;
        if (take('(')) {
            Plan inner;
            if (!sum(inner) || !take(')')) return false;
            if (word == "DTOS") {
                if (inner.size() != 1 || inner[0].kind != Part::Kind::Field) return false;
                out.push_back(Part{Part::Kind::Dtos, inner[0].value, {}});
                return true;
            }
            if (word == "DESCEND") {
                out.push_back(Part{Part::Kind::Descend, 0, std::move(inner)});
                return true;
            }
            return false;
        }
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == word) {
                out.push_back(Part{Part::Kind::Field, i, {}});
                return true;
            }
        return false;
    }

    std::string_view text_;
    const std::vector<std::string>& names_;
    std::size_t at_ = 0;
};

}  // namespace

SyntheticKeys::SyntheticKeys(const SR_WORKAREA& wa, const std::vector<std::string>& fieldNames) : wa_(wa) {
    auto add = [&](int pos, const rt::BlockRef& block, const std::string* key) {
        if (pos <= 0 || static_cast<std::size_t>(pos) > wa.aFields.size() || !block) return;
        for (const Entry& e : entries_)
            if (e.position == pos) return;  // the first registered key gives the column
        Entry e;
        e.position = pos;
        e.len = wa.aFields[static_cast<std::size_t>(pos - 1)].len;
        e.block = block;
        if (key) e.plan = KeyShape(*key, fieldNames).plan();
        entries_.push_back(std::move(e));
    };
    for (const SR_REGINDEX& idx : wa.aIndexMgmnt) {
        if (!idx.idxCol.empty()) add(idx.indKeyPos, idx.keyBlock, &idx.idxKey);
        if (idx.indForPos > 0) add(idx.indForPos, idx.forBlock, nullptr);
    }
}

SyntheticKeys::~SyntheticKeys() = default;

std::size_t SyntheticKeys::direct() const {
    std::size_t n = 0;
    for (const Entry& e : entries_) n += e.plan ? 1 : 0;
    return n;
}

// The plan on the row's values, appended to `out`; false when a value is
// not of the kind the plan needs (the expression then decides).  Text "+"
// text is the two joined, DTOS and DESCEND are the run-time's own.
bool SyntheticKeys::run(const Plan& plan, std::span<const rt::Value> values, std::string& out) const {
    for (const Part& p : plan) {
        switch (p.kind) {
            case Part::Kind::Field: {
                if (p.value >= values.size()) return false;
                const rt::Value& v = values[p.value];
                if (v.type() != rt::Type::Character) return false;
                out += v.str();
                break;
            }
            case Part::Kind::Dtos: {
                if (p.value >= values.size() || !values[p.value].isDate()) return false;
                // Once per row and field: most keys of a table repeat the same date.
                if (dates_.size() < values.size()) dates_.resize(values.size());
                auto& [row, text] = dates_[p.value];
                if (row != row_) {
                    text = rt::DTOS(values[p.value].date());
                    row = row_;
                }
                out += text;
                break;
            }
            case Part::Kind::Descend: {
                const std::size_t from = out.size();
                if (!run(p.inner, values, out)) return false;
                for (std::size_t i = from; i < out.size(); ++i)
                    out[i] = static_cast<char>(static_cast<unsigned char>(256 - static_cast<unsigned char>(out[i])));
                break;
            }
        }
    }
    return true;
}

bool SyntheticKeys::value(int position, std::span<const rt::Value> values, std::string& out) const {
    const Entry* entry = nullptr;
    for (const Entry& e : entries_)
        if (e.position == position) {
            entry = &e;
            break;
        }
    if (!entry) return false;
    out.clear();
    // The key as text, then the record number in 15 (the registered
    // expression's own form: see syntheticKeyBlock).
    if (!entry->plan || !run(*entry->plan, values, out)) {
        const rt::Value v = entry->block->eval({});
        out = v.isString() ? v.str() : SR_VAL2CHAR(v);
    } else {
        if (recnoRow_ != row_) {
            recnoText_ = sqltext::strInt(rt::recNo(), 15);
            recnoRow_ = row_;
        }
        out += recnoText_;
    }
    if (entry->len > 0 && out.size() > static_cast<std::size_t>(entry->len))
        out.resize(static_cast<std::size_t>(entry->len));
    return true;
}

}  // namespace rvz
