// Writes the benchmark's input files: one DBF table of the suite with its
// memo file, the same rows as tab-separated text (PostgreSQL COPY and
// MariaDB LOAD DATA read it as it stands), and the plain SQL table and its
// indexes for each server, so the servers' own bulk loads can be timed on
// the very rows the export copies.
//
//   gen_dbf ug|vd|memo <rows> <folder> [refused-every]
//   gen_dbf small <files> <folder>
//
// ug: UG (m003), twenty fields with a memo, primary key C001+C005 and two
//     indexes.  vd: VD (m208), the sales file, its key and ten indexes.
// memo: UG whose rows at each sixth of the file hold large memos: 1.4 MB,
//     5 MB, the most a memo holds (16,777,215 bytes) of plain text, the
//     same with every byte one the bulk loads escape, and 2 MB.
// With refused-every = n, every n-th row repeats the key of the row before
// it (the export refuses it).
// small: a folder of many small files outside the catalogue, as most of an
//     installation's files are: ma00.dbf, ma01.dbf ... (the unattended
//     export's mask "m___.dbf" takes them), seven fields, 20 to 2,000 rows
//     each spread evenly over the files (200 files: about 7.5 MB); no
//     text for the bulk loads (pgdbf reads the files themselves).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/datefuncs.h"
#include "runtime/dbf_field.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace {

struct Column {
    rt::FieldInfo field;
    std::string pgType, myType;
};

std::string code(std::int64_t n, int width) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, n /= 36) s[static_cast<std::size_t>(i)] = digits[n % 36];
    return s;
}

Column text(const std::string& name, int len) {
    return {{name, 'C', len, 0}, "CHAR(" + std::to_string(len) + ")", "CHAR(" + std::to_string(len) + ")"};
}
Column number(const std::string& name, int len, int dec) {
    const std::string t = "NUMERIC(" + std::to_string(len) + "," + std::to_string(dec) + ")";
    return {{name, 'N', len, dec}, t, "DECIMAL(" + std::to_string(len) + "," + std::to_string(dec) + ")"};
}
Column date(const std::string& name) { return {{name, 'D', 8, 0}, "DATE", "DATE"}; }
Column logical(const std::string& name) { return {{name, 'L', 1, 0}, "BOOLEAN", "TINYINT(1)"}; }
Column memo(const std::string& name) { return {{name, 'M', 10, 0}, "TEXT", "LONGTEXT"}; }

struct Table {
    std::string file;  // m003
    std::vector<Column> columns;
    std::vector<std::string> key;  // primary key columns
    std::vector<std::vector<std::string>> indexes;
};

Table ug() {
    Table t{"m003",
            {text("C001", 3), text("C005", 3), text("C002", 40), number("C010", 12, 2), date("C262"), logical("C100"),
             memo("C200")},
            {"c001", "c005"},
            {{"c001", "c005"}, {"c005", "c001"}}};
    for (int i = 0; t.columns.size() < 20; ++i) {
        const std::string name = "C3" + std::to_string(10 + i);
        switch (i % 4) {
            case 0:
            case 2: t.columns.push_back(text(name, 20)); break;
            case 1: t.columns.push_back(number(name, 10, 2)); break;
            default: t.columns.push_back(date(name)); break;
        }
    }
    return t;
}

Table vd() {
    return {"m208",
            {text("C037", 6),      text("C458", 4),       text("C033", 4),       text("C801", 2),
             text("C014", 13),     date("C112"),          text("C113", 8),       text("C036", 6),
             text("C317", 3),      text("C074", 10),      text("C800", 3),       text("C012", 6),
             text("C768", 5),      number("C020", 12, 3), number("C021", 12, 2), number("C022", 12, 2),
             number("C023", 8, 3), number("C024", 12, 2), logical("C025"),       text("C026", 30)},
            {"c037", "c458", "c033"},
            {{"c037", "c458", "c033"},
             {"c801", "c014", "c112 DESC", "c113"},
             {"c014", "c112", "c113"},
             {"c801", "c036", "c112", "c113"},
             {"c801", "c037", "c112", "c113"},
             {"c801", "c112", "c113"},
             {"c037", "c317", "c074"},
             {"c801", "c800", "c112"},
             {"c801", "c012", "c112"},
             {"c801", "c768", "c112"}}};
}

// A small file's table: seven fields of 36 bytes a record.
Table small(const std::string& file) {
    return {file,
            {text("C001", 6), text("C002", 7), number("C010", 8, 2), number("C011", 4, 0), date("C262"),
             logical("C100"), text("C003", 2)},
            {},
            {}};
}

// The name of the n-th small file: "m" + a letter + two digits.
std::string smallName(int n) {
    std::string s = "ma00";
    s[1] = static_cast<char>('a' + n / 100);
    s[2] = static_cast<char>('0' + n / 10 % 10);
    s[3] = static_cast<char>('0' + n % 10);
    return s;
}

// The large memo of row `r` of a memo file of `rows` rows, or none.
std::optional<std::string> largeMemo(std::int64_t r, std::int64_t rows) {
    const std::int64_t step = rows / 6;
    if (step == 0 || r == 0 || r % step != 0 || r / step > 5) return std::nullopt;
    constexpr std::size_t kMax = 16'777'215;
    switch (r / step) {
        case 1: return std::string(1'468'006, 'a');
        case 2: return std::string(5u << 20, 'b');
        case 3: return std::string(kMax, 'c');
        case 4: {
            std::string s(kMax, '\\');
            for (std::size_t i = 1; i < s.size(); i += 2) s[i] = "\n\t\r"[i % 3];
            return s;
        }
        default: return std::string(2u << 20, 'e');
    }
}

// One row's values, as rt values in field order.
std::vector<rt::Value> row(const Table& t, std::int64_t r, std::int64_t keyRow) {
    std::vector<rt::Value> v;
    const rt::Date day = rt::addDays(rt::dateFromYMD(2024, 1, 1), static_cast<int>(r % 365));
    const bool sales = t.file == "m208";
    const bool customers = t.file == "m003";
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        const rt::FieldInfo& f = t.columns[c].field;
        if (customers && c == 0) v.emplace_back(code(keyRow / 46656, 3));
        else if (customers && c == 1) v.emplace_back(code(keyRow % 46656, 3));
        else if (customers && c == 2) v.emplace_back("Cliente n\xBA " + std::to_string(r) + " - Concei\xE7\xE3o");
        else if (sales && c == 0) v.emplace_back(code(keyRow / 1296, 6));
        else if (sales && c == 1) v.emplace_back(code(keyRow / 36 % 36, 4));
        else if (sales && c == 2) v.emplace_back(code(keyRow % 36, 4));
        else if (f.type == 'C') {
            std::string s =
                code((r * 7919 + static_cast<std::int64_t>(c) * 104729) % 1679616, std::min(f.len, 4)) + " x";
            s.resize(std::min<std::size_t>(s.size(), static_cast<std::size_t>(f.len)));
            v.emplace_back(rt::RTRIM(s));
        } else if (f.type == 'N')
            v.push_back(rt::Value::number(static_cast<double>((r * 31 + static_cast<std::int64_t>(c)) % 100000) / 100.0,
                                          f.len, f.dec));
        else if (f.type == 'D') v.emplace_back(r % 50 == 0 ? rt::Date{} : day);
        else if (f.type == 'L') v.emplace_back(r % 2 == 0);
        else if (f.type == 'M')
            v.push_back(
                rt::Value::memo(r % 10 == 0 ? "observa\xE7\xE3o " + std::to_string(r) + "\r\nsegunda linha" : ""));
    }
    return v;
}

void tsvText(std::string& out, const std::string& s) {
    for (char ch : s) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += ch;
        }
    }
}

void tsvLine(std::string& out, const Table& t, const std::vector<rt::Value>& v) {
    for (std::size_t c = 0; c < v.size(); ++c) {
        if (c) out += '\t';
        const rt::FieldInfo& f = t.columns[c].field;
        if (f.type == 'C') tsvText(out, rt::RTRIM(v[c].str()));
        else if (f.type == 'M') tsvText(out, v[c].str());
        else if (f.type == 'L') out += v[c].logical() ? "1" : "0";
        else if (f.type == 'D') {
            const std::string d = rt::DTOS(v[c].date());
            out += d.empty() || d == "        " ? "\\N" : d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
        } else {
            std::string n;
            rt::dbf::formatNumber(v[c], f.len, f.dec, n);
            out += rt::ALLTRIM(n);
        }
    }
    out += '\n';
}

void writeSql(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The plain table "bench_<file>" for each server, and its key and indexes.
void writeDdl(const Table& t, const std::string& dir) {
    for (const bool pg : {true, false}) {
        const std::string table = "bench_" + t.file;
        std::string create = "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table + " (";
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            create += std::string(c ? ", " : "") + rt::LOWER(t.columns[c].field.name) + " " +
                      (pg ? t.columns[c].pgType : t.columns[c].myType);
        // MariaDB: the table as the export makes it, with the record-number
        // column its AUTO_INCREMENT keeps unique, filled by the load itself.
        create += pg ? ");\n" : ", sr_recno BIGINT NOT NULL UNIQUE AUTO_INCREMENT) ENGINE=InnoDB;\n";
        std::string key;
        for (const std::string& k : t.key) key += (key.empty() ? "" : ", ") + k;
        std::string indexes = "ALTER TABLE " + table + " ADD PRIMARY KEY (" + key + ");\n";
        std::string together = "ALTER TABLE " + table + " ADD PRIMARY KEY (" + key + ")";
        for (std::size_t i = 0; i < t.indexes.size(); ++i) {
            std::string cols;
            for (const std::string& c : t.indexes[i]) cols += (cols.empty() ? "" : ", ") + c;
            const std::string name = table + "_" + std::to_string(i + 1);
            indexes += "CREATE INDEX " + name + " ON " + table + " (" + cols + ");\n";
            together += ", ADD INDEX " + name + " (" + cols + ")";
        }
        const std::string suffix = pg ? ".pg.sql" : ".my.sql";
        writeSql(dir + "/" + t.file + ".table" + suffix, create);
        if (!pg) {
            std::string columns;
            for (std::size_t c = 0; c < t.columns.size(); ++c)
                columns += std::string(c ? ", " : "") + rt::LOWER(t.columns[c].field.name);
            writeSql(dir + "/" + t.file + ".columns", columns);
        }
        writeSql(dir + "/" + t.file + ".indexes" + suffix, pg ? indexes : together + ";\n");
    }
}

// Writes the table's DBF file of `rows` rows into `dir`, with the rows as
// text for the bulk loads when `tsvToo`; false when it cannot be written.
bool writeFile(const Table& t, std::int64_t rows, const std::string& dir, std::int64_t refusedEvery, bool large,
               bool tsvToo) {
    std::vector<rt::FieldInfo> fields;
    for (const Column& c : t.columns) fields.push_back(c.field);
    rt::WorkAreas& areas = rt::workAreas();
    const std::string dbf = dir + "/" + t.file + ".dbf";
    rt::OpenInfo info;
    info.name = dbf;
    info.alias = "GEN";
    info.area = areas.freeArea();
    if (!areas.create(info, fields, false)) return false;
    info.shared = false;
    info.bufferAppends = true;
    if (!areas.use(info)) return false;
    rt::WorkArea* w = areas.area(info.area);
    std::ofstream tsv;
    if (tsvToo) tsv.open(dir + "/" + t.file + ".tsv", std::ios::binary | std::ios::trunc);
    std::string lines;
    for (std::int64_t r = 0; r < rows; ++r) {
        const bool refused = refusedEvery > 0 && r > 0 && r % refusedEvery == 0;
        std::vector<rt::Value> v = row(t, r, refused ? r - 1 : r);
        if (large)
            if (std::optional<std::string> m = largeMemo(r, rows))
                for (std::size_t c = 0; c < v.size(); ++c)
                    if (t.columns[c].field.type == 'M') v[c] = rt::Value::memo(std::move(*m));
        w->append(true);
        for (std::size_t c = 0; c < v.size(); ++c) w->putValue(static_cast<int>(c) + 1, v[c]);
        if (!tsvToo) continue;
        if (!refused) tsvLine(lines, t, v);
        if (lines.size() > (1 << 20)) {
            tsv << lines;
            lines.clear();
        }
    }
    if (tsvToo) tsv << lines;
    areas.close(info.area);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: gen_dbf ug|vd|memo <rows> <folder> [refused-every]\n"
                             "       gen_dbf small <files> <folder>\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::int64_t rows = std::atoll(argv[2]);
    const std::string dir = argv[3];
    if (kind == "small") {
        // Rows from 20 to 2,000, spread evenly over the files but not in
        // the order of their names.
        const int files = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(rows, 1), 2600));
        for (int n = 0; n < files; ++n) {
            const int spread = files > 1 ? static_cast<int>(static_cast<std::int64_t>(n) * 37 % files) : 0;
            const std::int64_t count = 20 + (files > 1 ? static_cast<std::int64_t>(spread) * 1980 / (files - 1) : 0);
            const Table t = small(smallName(n));
            if (!writeFile(t, count, dir, 0, false, false)) return 1;
        }
        return 0;
    }
    const std::int64_t refusedEvery = argc > 4 ? std::atoll(argv[4]) : 0;
    const Table t = kind == "vd" ? vd() : ug();
    if (!writeFile(t, rows, dir, refusedEvery, kind == "memo", true)) return 1;
    writeDdl(t, dir);
    return 0;
}
