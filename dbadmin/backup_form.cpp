/*
 * Draws and reads the database forms (create, backup, restore all, restore some) from one table of
 * rows. Each row ties a label and a screen position to a FormValues text member through a
 * pointer-to-member, and the same table sets each field's starting value, check and write-back.
 * readForm builds one GetField per row and gives the first one, the kind field, its own check,
 * which on the create form also fills blank fields with defaults. It then reads until every check
 * holds, or returns nothing on Esc. stationFormValues seeds the backup form from the station's
 * saved names.
 */
#include "dbadmin/backup_form.h"

#include "console/frames.h"
#include "console/messages.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "runtime/getread.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"

namespace rvz::dbtools {

namespace tx = backup_texts;

namespace {

// Screen columns for labels and fields, and widths for short and long text fields.
constexpr int kLabelCol = 5;
constexpr int kFieldCol = 26;
constexpr std::size_t kTextWidth = 30;
constexpr std::size_t kLongWidth = 40;

struct Row {
    int row;
    std::string_view label;
    // The member this row edits, so one loop can read and write any text field of FormValues.
    std::string FormValues::*member;
    std::size_t width;
    bool required;
};

std::vector<Row> rowsOf(FormKind kind) {
    // The create form has no file row, leaves the user optional and labels the database
    // differently.
    if (kind == FormKind::Create)
        return {{5, tx::kRotuloTipo, &FormValues::kind, 1, true},
                {7, tx::kRotuloHost, &FormValues::host, kTextWidth, true},
                {9, tx::kRotuloNomeDatabase, &FormValues::database, kTextWidth, true},
                {11, tx::kRotuloUsuario, &FormValues::user, kTextWidth, false},
                {12, tx::kRotuloSenha, &FormValues::password, kTextWidth, false},
                {14, tx::kRotuloDiretorio, &FormValues::folder, kLongWidth, false}};
    // Row 0 must stay the kind field: readForm replaces gets[0]'s check and matches rows[i] to
    // gets[i] by index.
    std::vector<Row> rows = {{5, tx::kRotuloTipo, &FormValues::kind, 1, true},
                             {7, tx::kRotuloHost, &FormValues::host, kTextWidth, true},
                             {8, tx::kRotuloBase, &FormValues::database, kTextWidth, true},
                             {9, tx::kRotuloUsuario, &FormValues::user, kTextWidth, true},
                             {10, tx::kRotuloSenha, &FormValues::password, kTextWidth, false},
                             {11, tx::kRotuloArquivo, &FormValues::file, kLongWidth, false},
                             {12, tx::kRotuloDiretorio, &FormValues::folder, kLongWidth, false}};
    // Only the restore-some form asks for a mask, on row 16.
    if (kind == FormKind::RestoreSome) rows.push_back({16, tx::kRotuloMascara, &FormValues::mask, kTextWidth, true});
    return rows;
}

bool kindIsPM(const std::string& k) { return k == "P" || k == "M"; }

}  // namespace

// Accepts only "P" or "M" after trimming, with an error otherwise.
bool checkCreateKind(FormValues& v) {
    const std::string k = rt::trimBlanks(v.kind);
    if (!kindIsPM(k)) {
        G_ERRO(tx::kSomenteMP);
        return false;
    }
    auto fill = [](std::string& field, std::string value, std::size_t width) {
        // Only a blank field is filled, padded to the form width; for "P" and "M", host and user
        // take different defaults.
        if (rt::trimBlanks(field).empty()) field = padded(value, width);
    };
    fill(v.host, k == "P" ? "460.1.3.7" : "localhost", kTextWidth);
    fill(v.database, "korvo", kTextWidth);
    fill(v.user, k == "P" ? "postgres" : "root", kTextWidth);
    fill(v.password, "wubdex", kTextWidth);
    return true;
}

FormValues stationFormValues() {
    FormValues v;
    v.kind = rt::nameText("V_MYSQL_POSTRGRES");
    v.host = rt::nameText("V_IP_LOCALHOST");
    v.database = rt::nameText("V_DATABASE");
    v.user = rt::nameText("V_USUARIO");
    v.password = rt::nameText("V_SENHA");
    v.file = backupFileName();
    // The file name comes from backupFileName and the folder from a fixed starting text.
    v.folder = std::string(tx::kDiretorioInicial);
    return v;
}

std::optional<FormValues> readForm(FormKind kind, const FormValues& initial) {
    rt::Screen& s = rt::screen();
    // The work screen's own frame, title line and rows, clear of what the
    // menus drew under them (the title screen's frame on the title row).
    s.clearRect(1, 0, 3, 79);
    G_LIMPA();
    G_TELA(kind == FormKind::Create ? tx::kTituloCriar : tx::kTituloBackup, tx::kSistema);
    const std::vector<Row> rows = rowsOf(kind);

    FormValues v = initial;
    std::vector<rt::GetField> gets;
    for (const Row& r : rows) {
        s.say(r.row, kLabelCol, r.label);
        rt::GetField g;
        g.row = r.row;
        g.col = kFieldCol;
        // Values are padded to the row's width, so each field is edited at a fixed length.
        g.value = rt::Value(padded(v.*(r.member), r.width));
        if (r.width == 1) g.picture = std::string(1, '!');
        g.secret = r.member == &FormValues::password;
        // A required field passes only when it is not blank.
        if (r.required) g.valid = [](rt::GetField& f) { return !rt::trimBlanks(f.value.str()).empty(); };
        gets.push_back(std::move(g));
    }
    if (kind == FormKind::RestoreAll || kind == FormKind::RestoreSome)
        s.say(14, kLabelCol, std::string(tx::kRotuloPadraoRestore) + "R");

    // The kind field: "P" or "M"; the create form also fills its defaults.
    gets[0].valid = [&gets, &rows, kind](rt::GetField& f) {
        const std::string k = rt::trimBlanks(f.value.str());
        if (kind != FormKind::Create) return kindIsPM(k);
        FormValues probe;
        probe.kind = k;
        // The probe takes what is on screen now, so values the operator typed are kept and only
        // blanks get defaults.
        for (std::size_t i = 1; i < rows.size(); ++i) probe.*(rows[i].member) = gets[i].value.str();
        if (!checkCreateKind(probe)) return false;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            gets[i].value = rt::Value(padded(probe.*(rows[i].member), rows[i].width));
            // The filled values are shown at once, so the operator sees the defaults before
            // leaving the field.
            rt::showGet(gets[i]);
        }
        return true;
    };

    // A read can end (PgDn, Ctrl-W) without passing every field's check:
    // the form comes back until every check holds.
    auto complete = [&] {
        // Runs every check again, including the kind check, which on the create form fills blanks
        // once more.
        for (std::size_t i = 0; i < gets.size(); ++i)
            if (gets[i].valid && !gets[i].valid(gets[i])) return false;
        return true;
    };
    do {
        // Esc returns nothing, and `initial` is left unchanged.
        if (rt::readModal(gets).escaped) return std::nullopt;
    } while (!complete());
    // Values are copied back still padded to their widths.
    for (std::size_t i = 0; i < rows.size(); ++i) v.*(rows[i].member) = gets[i].value.str();
    const bool restore = kind == FormKind::RestoreAll || kind == FormKind::RestoreSome;
    const int nameRow = kind == FormKind::Create ? 16 : 14;
    // The restore forms place the database name at column 60 because row 14 from column 5 holds
    // the restore default label.
    const int nameCol = restore ? 60 : kLabelCol;
    // Any kind other than "P" shows the MySQL text.
    s.say(nameRow, nameCol, rt::trimBlanks(v.kind) == "P" ? tx::kBancoPostgres : tx::kBancoMysql);
    return v;
}

}  // namespace rvz::dbtools
