// XML form of arrays stored in XML columns:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <Array Type="A" Len="2" Id="0" FatherId="-1">
//     <Data Type="N" Value="12" Pos="1" Id="0"/>
//     <Array Type="A" Len="1" Id="1" FatherId="0" Pos="2">
//       <Data Type="C" Value="x" Pos="1" Id="1"/>
//     </Array>
//   </Array>
//
// Only this shape is written and read, so a small writer and reader of our
// own suffice.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "sqldriver/sqlquote.h"
#include "sqldriver/sqlserial.h"
#include "sqldriver/sqltext.h"

namespace rvz {

using namespace sqltext;

namespace {

// Escapes the five XML special characters and also CR, LF and tab as numeric references, so a
// value with line breaks or tabs comes back from unescapeXml unchanged instead of being altered as
// attribute whitespace.
std::string escapeXml(std::string_view s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&apos;"; break;
            case '\r': r += "&#13;"; break;
            case '\n': r += "&#10;"; break;
            case '\t': r += "&#9;"; break;
            default: r += c;
        }
    }
    return r;
}

// Reverses escapeXml. Named entities and decimal or hex numeric references each become one
// character. An '&' with no later ';' is copied as it is, and an unknown entity name is kept
// verbatim, '&' and ';' included.
std::string unescapeXml(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            r += s[i];
            continue;
        }
        std::size_t semi = s.find(';', i);
        if (semi == std::string_view::npos) {
            r += s[i];
            continue;
        }
        std::string_view ent = s.substr(i + 1, semi - i - 1);
        if (ent == "amp") r += '&';
        else if (ent == "lt") r += '<';
        else if (ent == "gt") r += '>';
        else if (ent == "quot") r += '"';
        else if (ent == "apos") r += '\'';
        else if (!ent.empty() && ent[0] == '#') {
            // "#x41" parses "41" in base 16 to 65 and "#13" parses 13 in base 10. Only the low
            // byte is kept, so "#321" gives 321 & 0xFF = 65, which is 'A'.
            long code = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')
                            ? std::strtol(std::string(ent.substr(2)).c_str(), nullptr, 16)
                            : std::strtol(std::string(ent.substr(1)).c_str(), nullptr, 10);
            r += static_cast<char>(code & 0xFF);
        } else {
            r += s.substr(i, semi - i + 1);
        }
        // Jumps to the semicolon; the loop's ++i then resumes just after the entity.
        i = semi;
    }
    return r;
}

// The leading space lets calls be chained straight after a tag name, e.g. ` Len="2"`.
std::string attr(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + escapeXml(value) + "\"";
}

// Text for a Data element's Value attribute; scalarOf parses the same forms back. scalarOf takes a
// timestamp's date from the first eight characters and its time from the tenth onward. Hashes go
// through SR_SERIALIZE1 and come back through SR_DESERIALIZE. Types with no case here write an
// empty Value.
std::string scalarText(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Numeric: return trim(str(v.numInfo()));
        case rt::Type::Logical: return v.logical() ? "T" : "F";
        case rt::Type::Date: return dtos(v.date());
        case rt::Type::Timestamp: {
            rt::Timestamp t = v.timestamp();
            return dtos(rt::Date{t.julian}) + " " + timeOfDay(t.millis);
        }
        case rt::Type::Character:
        case rt::Type::Memo: return v.str();
        case rt::Type::Hash: return SR_SERIALIZE1(v);
        default: return "";
    }
}

// Writes one Array element and its children depth-first. Each nested array takes the next value of
// the shared counter as its Id, so Ids are unique in the document and follow order of appearance,
// and FatherId links a nested array to its parent. Pos is the 1-based slot in the parent. The root
// is passed pos 0, so it has no Pos. Data elements carry their enclosing array's Id rather than
// one of their own.
void writeArray(std::string& out, const rt::Value& a, int id, int fatherId, int pos, int& counter, int depth) {
    out += "<Array" + attr("Type", "A") + attr("Len", std::to_string(a.size())) + attr("Id", std::to_string(id)) +
           attr("FatherId", std::to_string(fatherId));
    if (pos > 0) out += attr("Pos", std::to_string(pos));
    out += ">";
    int p = 0;
    for (const rt::Value& e : *a.arr()) {
        ++p;
        // Below 256 levels an element that is an array recurses. At depth 256 it is written as a
        // Data element instead, which bounds the recursion on deeply nested input.
        if (e.isArray() && depth < 256) {
            int child = ++counter;
            writeArray(out, e, child, id, p, counter, depth + 1);
        } else {
            out += "<Data" + attr("Type", std::string(1, e.typeLetter())) + attr("Value", scalarText(e)) +
                   attr("Pos", std::to_string(p)) + attr("Id", std::to_string(id)) + "/>";
        }
    }
    out += "</Array>";
}

// name keeps a leading '/' for closing tags. attrs holds unescaped values, and a repeated
// attribute keeps its last value.
struct Tag {
    std::string name;  // "Array", "/Array", "Data", ...
    std::map<std::string, std::string> attrs;
    bool selfClosing = false;
};

// Next tag from pos; false at the end.
bool nextTag(std::string_view xml, std::size_t& pos, Tag& tag) {
    while (true) {
        // A tag runs from '<' to the next '>' regardless of quotes; this holds because escapeXml
        // always writes '>' inside values as "&gt;".
        std::size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos) return false;
        std::size_t gt = xml.find('>', lt);
        if (gt == std::string_view::npos) return false;
        pos = gt + 1;
        std::string_view body = xml.substr(lt + 1, gt - lt - 1);
        // Skips the <?xml ...?> declaration and anything opening with '!'.
        if (body.empty() || body[0] == '?' || body[0] == '!') continue;
        tag = Tag{};
        // The trailing '/' of <Data .../> is removed so it does not become part of the last
        // attribute.
        if (body.back() == '/') {
            tag.selfClosing = true;
            body.remove_suffix(1);
        }
        std::size_t i = 0;
        while (i < body.size() && body[i] != ' ' && body[i] != '\t' && body[i] != '\n' && body[i] != '\r') ++i;
        tag.name = std::string(body.substr(0, i));
        // Attribute parsing stops at the first malformed pair (no '=', or a missing or unmatched
        // quote), keeping the attributes read so far. Keys are trimmed, and only spaces are
        // skipped between '=' and the quote.
        while (i < body.size()) {
            while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
            std::size_t eq = body.find('=', i);
            if (eq == std::string_view::npos) break;
            std::string key = trim(body.substr(i, eq - i));
            std::size_t q1 = eq + 1;
            while (q1 < body.size() && body[q1] == ' ') ++q1;
            if (q1 >= body.size()) break;
            char quote = body[q1];
            if (quote != '"' && quote != '\'') break;
            std::size_t q2 = body.find(quote, q1 + 1);
            if (q2 == std::string_view::npos) break;
            tag.attrs[key] = unescapeXml(body.substr(q1 + 1, q2 - q1 - 1));
            i = q2 + 1;
        }
        return true;
    }
}

// An empty Type is read as character. For 'T', the time is read only when the text has at least 17
// characters; otherwise it stays at midnight. E.g. "13:45:07" gives ((13*60+45)*60+7)*1000 =
// 49507000 ms. 'U' yields nil.
rt::Value scalarOf(const std::string& type, const std::string& value) {
    switch (type.empty() ? 'C' : type[0]) {
        case 'N': return val(value);
        case 'D': return rt::Value(sqltext::stod(value));
        case 'L': return rt::Value(value == "T");
        case 'T': {
            rt::Date d = sqltext::stod(value.substr(0, 8));
            int h = 0, m = 0, s = 0;
            if (value.size() >= 17) std::sscanf(value.c_str() + 9, "%d:%d:%d", &h, &m, &s);
            return rt::Value(rt::Timestamp{d.julian, ((h * 60 + m) * 60 + s) * 1000});
        }
        case 'U': return rt::Value();
        case 'M': return rt::Value::memo(value);
        case 'H': return SR_DESERIALIZE(value);
        default: return rt::Value(value);
    }
}

// Stores v at the tag's 1-based Pos, growing items with default values so any gap stays as empty
// entries. A missing Pos, or one outside 1..1000000, appends after the last item, and a repeated
// Pos overwrites. E.g. Pos="3" with one item present resizes to three and leaves slot 2 default.
void place(rt::Array& items, const Tag& tag, rt::Value v) {
    std::size_t pos = items.size() + 1;
    auto it = tag.attrs.find("Pos");
    if (it != tag.attrs.end()) {
        long p = std::strtol(it->second.c_str(), nullptr, 10);
        if (p >= 1 && p <= 1000000) pos = static_cast<std::size_t>(p);
    }
    if (items.size() < pos) items.resize(pos);
    items[pos - 1] = std::move(v);
}

}  // namespace

std::string SR_ARRAYTOXML(const rt::Value& array) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // A non-array argument is written as an empty root. The root has Id 0 and FatherId -1, and
    // counter starts at 0, so the first nested array gets Id 1.
    rt::Value a = array.isArray() ? array : rt::Value::array();
    int counter = 0;
    writeArray(out, a, 0, -1, 0, counter, 0);
    return out;
}

// Nesting is rebuilt from the order of Array and /Array tags with a stack of open arrays, and
// placement comes only from Pos; Id and FatherId are not read. Text without "<Array" yields an
// empty array.
rt::Value SR_FROMXML(std::string_view xml) {
    if (!contains(xml, "<Array")) return rt::Value::array();
    std::vector<rt::Value> stack;
    std::vector<Tag> openTags;
    rt::Value root;
    std::size_t pos = 0;
    Tag tag;
    while (nextTag(xml, pos, tag)) {
        if (tag.name == "Array") {
            rt::Value a = rt::Value::array();
            if (stack.empty()) {
                // root stays nil until the first Array, so a second top-level Array stops the
                // parse there.
                if (!root.isNil()) break;  // a second root: ignore the rest
                root = a;
            } else {
                place(*stack.back().arr(), tag, a);
            }
            // A self-closing Array has no children and no closing tag, so it is not opened. Past
            // 256 open arrays, a nested array is placed but not opened, so its Data children land
            // in the innermost opened array.
            if (!tag.selfClosing && stack.size() < 256) {
                stack.push_back(a);
                openTags.push_back(tag);
            }
        } else if (tag.name == "/Array") {
            // A stray closing tag with nothing open is ignored.
            if (!stack.empty()) {
                stack.pop_back();
                openTags.pop_back();
            }
        } else if (tag.name == "Data" && !stack.empty()) {
            // A missing Type or Value reads as an empty string here, so the Data element becomes
            // character data.
            place(*stack.back().arr(), tag, scalarOf(tag.attrs["Type"], tag.attrs["Value"]));
        }
    }
    // If no Array tag was parsed, an empty array is returned rather than nil.
    return root.isArray() ? root : rt::Value::array();
}

}  // namespace rvz
