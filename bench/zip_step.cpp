// The backup's zip step on its own, for run_zip_bench.sh:
//
//   zip_step dump <file> <megabytes>   writes a text shaped like a pg_dump of
//                                      the suite's tables (COPY blocks of
//                                      rows with blank-padded character
//                                      columns, numbers, dates and flags)
//   zip_step zip <archive> <file>      zips the file as BKP does (rt::zipFiles)
//                                      and prints the seconds it took
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/zip.h"

namespace {

// A small fixed generator: the same file on every run.
struct Random {
    // This is a xorshift step with shifts 13, 7 and 17. Starting from a nonzero state it never
    // reaches zero, so the series never gets stuck.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // The modulo gives a value from 0 to n − 1, and n must not be zero.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> w = {
        "ARROZ",   "FEIJAO", "ACUCAR",  "CAFE",     "LEITE",   "OLEO",     "SABAO",     "BISCOITO", "MACARRAO",
        "FARINHA", "SAL",    "MOLHO",   "TOMATE",   "CARNE",   "FRANGO",   "PEIXE",     "QUEIJO",   "PRESUNTO",
        "PAO",     "BOLO",   "SUCO",    "REFRI",    "AGUA",    "CERVEJA",  "VINHO",     "DETERG",   "AMACIANTE",
        "TIPO 1",  "KG",     "500G",    "1L",       "2L",      "PCT",      "CX",        "UN",       "INTEGRAL",
        "LIGHT",   "ZERO",   "NATURAL", "ESPECIAL", "PREMIUM", "TRADICAO", "CASEIRO",   "LIMPEZA",  "HIGIENE",
        "SANTOS",  "SILVA",  "SOUZA",   "OLIVEIRA", "PEREIRA", "COSTA",    "RODRIGUES", "ALMEIDA",  "LIMA"};
    return w;
}

// The string is padded with blanks up to the width, or cut down to it.
std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// Words are added until the text reaches half the width, and the result is then padded or cut. For
// width 30, adding stops at 15 or more characters, and a last word running past 30 is cut.
std::string words(Random& r, std::size_t width) {
    std::string s;
    while (s.size() < width / 2) {
        if (!s.empty()) s += ' ';
        s += vocabulary()[r.below(vocabulary().size())];
    }
    return padded(s, width);
}

// The whole part is drawn below 10^whole with no leading zeros, so it can be shorter than whole.
// The decimals are 0 to 99 padded with zeros: a draw of 7 with dec 2 gives "07", as in "123.07".
std::string number(Random& r, int whole, int dec) {
    std::uint64_t scale = 1;
    for (int i = 0; i < whole; ++i) scale *= 10;
    std::string s = std::to_string(r.below(scale));
    if (dec > 0) {
        std::string d = std::to_string(r.below(100));
        s += "." + std::string(static_cast<std::size_t>(dec) - std::min<std::size_t>(d.size(), dec), '0') +
             d.substr(0, static_cast<std::size_t>(dec));
    }
    return s;
}

std::string date(Random& r) {
    char buf[16];
    // Years run from 2015 to 2024 and days stop at 28, so every month gives a real date.
    std::snprintf(buf, sizeof buf, "20%02d-%02d-%02d", static_cast<int>(15 + r.below(10)),
                  static_cast<int>(1 + r.below(12)), static_cast<int>(1 + r.below(28)));
    return buf;
}

// One row of a wide sales-like table: about 900 bytes, as the suite's rows
// are once their character columns are padded.
std::string row(Random& r, std::uint64_t recno) {
    std::string line;
    auto add = [&line](const std::string& v) {
        if (!line.empty()) line += '\t';
        line += v;
    };
    char code[16];
    // The record code is always six digits: recno modulo 1,000,000, padded with zeros.
    std::snprintf(code, sizeof code, "%06llu", static_cast<unsigned long long>(recno % 1000000));
    add(code);
    add(padded(std::to_string(1 + r.below(40)), 4));
    add(padded(std::to_string(r.below(999999999999ULL)), 13));
    add(date(r));
    for (int i = 0; i < 8; ++i) add(words(r, 30));
    for (int i = 0; i < 12; ++i) add(number(r, 1 + static_cast<int>(r.below(6)), 2));
    for (int i = 0; i < 6; ++i) add(date(r));
    // The flags are written as "t" or "f", the way a COPY block writes booleans.
    for (int i = 0; i < 6; ++i) add(r.below(2) ? "t" : "f");
    // About two in three of these 40-character columns are all blanks, and the rest hold ten
    // characters of words.
    for (int i = 0; i < 10; ++i) add(padded(r.below(3) ? std::string() : words(r, 10), 40));
    add(std::to_string(recno));
    add(" ");
    return line + '\n';
}

int writeDump(const std::string& path, std::uint64_t megabytes) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        std::fprintf(stderr, "zip_step: cannot write %s\n", path.c_str());
        return 1;
    }
    out << "--\n-- PostgreSQL database dump\n--\n\nSET statement_timeout = 0;\nSET client_encoding = 'LATIN1';\n\n";
    Random r;
    // The size is counted in mebibytes: 3 gives 3 × 1,048,576 bytes. The check runs only between
    // rows, so the file can pass the target by one row and the closing lines.
    const std::uint64_t want = megabytes << 20;
    std::uint64_t written = 0, recno = 0;
    int table = 0;
    while (written < want) {
        char head[160];
        // Table names count up from m200, giving m200, m201 and so on.
        std::snprintf(head, sizeof head,
                      "\nCOPY public.m%03d_dbf (c037, c458, c014, c112, ..., sr_recno, sr_deleted) FROM stdin;\n",
                      200 + table++);
        out << head;
        written += std::char_traits<char>::length(head);
        // Tables of up to 200,000 rows each.
        for (int i = 0; i < 200000 && written < want; ++i) {
            const std::string line = row(r, ++recno);
            out << line;
            written += line.size();
        }
        // This line ends the COPY block, and its three bytes are counted toward the size.
        out << "\\.\n";
        written += 3;
    }
    out << "\n--\n-- PostgreSQL database dump complete\n--\n";
    // The result is 1 if any write to the stream failed.
    return out ? 0 : 1;
}

int zipOne(const std::string& archive, const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    // On failure, why holds the message that is printed.
    if (!rt::zipFiles(archive, {file}, &why)) {
        std::fprintf(stderr, "zip_step: %s\n", why.c_str());
        return 1;
    }
    // steady_clock measures the whole zipFiles call, archive writing included, and wall-clock
    // changes do not affect it.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", took.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments the mode is empty, which falls through to the usage text.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "dump" && argc == 4) return writeDump(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "zip" && argc == 4) return zipOne(argv[2], argv[3]);
    std::fprintf(stderr, "usage: zip_step dump <file> <megabytes> | zip_step zip <archive> <file>\n");
    return 2;
}
