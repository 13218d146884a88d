/*
 * Dumps the station settings' database, zips the dump and uploads the zip over FTP, with a screen
 * form in between. ENVIAR_BKP_KORVO refuses on Linux stations and otherwise hands the screen value
 * W_NOME_DO_BKP to GR_ENVIAR__BKP_KORVO. That routine confirms, calls FAZER__BACKUP_NO_BD, learns
 * through its out-parameter where the dump was written, then zips and uploads it.
 * FAZER__BACKUP_NO_BD reads the connection from the V_KORVO_INI_* globals, loops on its form until
 * a backup is tried or Esc is pressed, and restores the screen and cursor it saved on entry.
 */
#include "update/backup_send.h"

#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "console/frames.h"
#include "console/messages.h"
#include "dbadmin/backup.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_tools.h"
#include "runtime/error.h"
#include "runtime/getread.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/zip.h"
#include "services/alerta.h"
#include "services/by_name.h"
#include "update/ftp_site.h"
#include "update/site_settings.h"

namespace rvz {

namespace tx = backup_send_texts;
namespace btx = backup_texts;
using namespace dbtools;
namespace fs = std::filesystem;

namespace {

// The form of FAZER__BACKUP_NO_BD.
constexpr int kColunaRotulo = 5;
// The edited fields start right of the labels at column 5; the two rows are shared by each label
// and its field so they line up.
constexpr int kColunaCampo = 26;
constexpr int kLinhaArquivo = 11;
constexpr int kLinhaPasta = 12;
// Both field values are padded to 40 characters, which sets the field's width.
constexpr std::size_t kLarguraCampo = 40;

// False for a missing path, a folder or a failed check: the error_code keeps the call from
// throwing.
bool existe(const std::string& caminho) {
    std::error_code ec;
    return fs::is_regular_file(caminho, ec);
}

}  // namespace

bool ENVIAR_BKP_KORVO() {
    RT_ROUTINE("ENVIAR_BKP_KORVO");
    // The refusal comes before any confirmation or screen work.
    if (estacaoLinux()) {
        G_ERRO(btx::kEnviarLinux);
        return false;
    }
    return GR_ENVIAR__BKP_KORVO(rt::nameText("W_NOME_DO_BKP"));
}

// The path is received and dropped.
bool FAZER__BACKUP_NO_BD(std::string_view nome) {
    std::string caminho;
    return FAZER__BACKUP_NO_BD(nome, caminho);
}

bool FAZER__BACKUP_NO_BD(std::string_view nome, std::string& caminho) {
    RT_ROUTINE("FAZER__BACKUP_NO_BD");
    // Cleared first so every path that does not end in a written dump leaves it "".
    caminho.clear();
    const std::string tipo = rt::nameText("V_KORVO_INI_TIPO_BD");
    const std::string host = rt::nameText("V_KORVO_INI_IP_BANCO_DADOS");
    const std::string base = rt::nameText("V_KORVO_INI_DATABASE_BD");
    const std::string usuario = rt::nameText("V_KORVO_INI_USER_ROOT_BD");
    const std::string senha = rt::nameText("V_KORVO_INI_SENHA_ROOT_BD");
    const DbTarget alvo = dbTarget(tipo, host, base, usuario, senha);

    rt::Screen& s = rt::screen();
    // Screen and cursor are saved once here and restored after the loop, whether it ends by Esc or
    // after a backup attempt.
    const rt::ScreenRegion tela = s.saveAll();
    const bool cursor = s.cursorVisible();
    std::vector<rt::GetField> campos(2);
    campos[0].row = kLinhaArquivo;
    // A name "  bkp " becomes "bkp.backup", padded to 40 characters.
    campos[0].value = rt::Value(padded(rt::trimBlanks(nome) + ".backup", kLarguraCampo));
    campos[1].row = kLinhaPasta;
    campos[1].value = rt::Value(padded(btx::kDiretorioInicial, kLarguraCampo));
    for (rt::GetField& c : campos) c.col = kColunaCampo;

    bool feito = false;
    for (;;) {
        // The station's connection as text (the password as "*"); the dump's
        // file name and the tools' folder edited.
        G_LIMPA();
        G_TELA(btx::kTituloBackup, btx::kSistema);
        s.say(5, kColunaRotulo, std::string(tx::kRotuloTipo) + tipo);
        s.say(7, kColunaRotulo, std::string(tx::kRotuloHost) + host);
        s.say(8, kColunaRotulo, std::string(tx::kRotuloBase) + base);
        s.say(9, kColunaRotulo, std::string(tx::kRotuloUsuario) + usuario);
        s.say(10, kColunaRotulo, std::string(tx::kRotuloSenha) + rt::secretText(senha));
        s.say(kLinhaArquivo, kColunaRotulo, btx::kRotuloArquivo);
        s.say(kLinhaPasta, kColunaRotulo, btx::kRotuloDiretorio);
        s.setCursorVisible(true);
        // Esc leaves the loop with feito still false.
        if (rt::readModal(campos).escaped) break;
        s.setCursorVisible(false);

        // The kind is tested each time the form is accepted, not before it is first shown.
        if (alvo.kind != "P" && alvo.kind != "M") {
            // Nothing to back up with: the station settings are wrong, and the
            // program ends (the ordered shut-down).
            ALERTA(std::string(btx::kTipoNaoAchado1) + ";;" + std::string(btx::kTipoNaoAchado2) + ";;" +
                   std::string(tx::kTipoNaoAchado3) + rt::doubleQuoted(alvo.kind));
            by_name::finalizar();
        }
        // A refused connection shows its text and redraws the form with the values the operator
        // typed, since the fields outlive each pass.
        if (const auto mostrado = refusedConnection(alvo)) {
            ALERTA(std::string(tx::kErroConexao) + ";;" + *mostrado);
            continue;
        }
        // Declining the confirmation also returns to the form.
        if (!G_CONF(btx::kConfirmaBackup)) continue;
        // The name as the operator left it (a blank field: the dated name
        // of a backup), so the caller knows which file to send.
        std::string arquivo = rt::trimBlanks(campos[0].value.str());
        // Clearing the field does not end the form: the backup still runs, under the dated name.
        if (arquivo.empty()) arquivo = backupFileName();
        feito = BKP_DATABASE_BD("M", alvo.database, alvo.user, alvo.password, host, arquivo, alvo.kind,
                                campos[1].value.str());
        // The path is set only after a successful dump; a failed one also leaves the loop.
        if (feito) caminho = inCurrentFolder(arquivo);
        break;
    }
    s.setCursorVisible(cursor);
    s.restore(tela);
    return feito;
}

bool GR_ENVIAR__BKP_KORVO(std::string_view nome) {
    RT_ROUTINE("GR_ENVIAR__BKP_KORVO");
    if (!G_CONF(tx::kConfirmaEnviar)) return false;
    const std::string base = rt::trimBlanks(nome);
    const std::string zip = base + ".zip";
    std::error_code ec;
    // An old zip is removed first, so the existence check before upload can only see this run's
    // zip.
    fs::remove(zip, ec);
    // Name "bkp" gives the remote path "www/download/bkp.zip".
    const std::string remoto = std::string(tx::kPastaRemota) + zip;
    G_MENS(tx::kEspereFazendo);

    // The dump where it was really written: the operator may have edited
    // its name in the form, or the field cut a long one.
    std::string dump;
    if (!FAZER__BACKUP_NO_BD(base, dump) || !existe(dump)) {
        G_ERRO(std::string(btx::kNaoGerou) + base);
        return false;
    }
    if (!rt::RT_ZIPFILE(zip, dump)) {
        // Nothing to send: a missing zip is never offered for upload.
        G_ERRO(std::string(btx::kNaoCompactou) + zip);
        return false;
    }
    G_MENS(std::string(btx::kCompactou) + zip);

    // Declining leaves the zip on disk and answers false.
    if (!G_CONF(std::string(tx::kDesejaEnviar1) + zip + std::string(tx::kDesejaEnviar2))) return false;
    std::unique_ptr<rt::ftp::Session> cliente;
    if (!FTP_NO_SITE__CONECTAR(cliente)) return false;
    // After a session is open, every exit closes it.
    if (!existe(zip)) {
        G_ERRO(std::string(btx::kNaoAchouArquivo) + zip);
        cliente->close();
        return false;
    }
    // The progress callback prints against the local zip name for each chunk the upload reports.
    const bool enviou = cliente->upload(
        zip, remoto, [&](std::int64_t enviados, std::int64_t total) { FTPPROGRESS(enviados, total, zip); });
    if (!enviou) G_ERRO(std::string(ftp_texts::kNaoUpload) + zip + std::string(ftp_texts::kFechaComando));
    cliente->close();
    return enviou;
}

void registerBackupSendRoutines() {
    using A = std::span<rt::Value>;
    // A missing or non-string argument becomes "", which GR_ENVIAR__BKP_KORVO replaces with
    // W_NOME_DO_BKP and FAZER__BACKUP_NO_BD turns into the field ".backup".
    auto texto = [](A a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    rt::registerRoutine("ENVIAR_BKP_KORVO", [](A) { return rt::Value(ENVIAR_BKP_KORVO()); });
    rt::registerRoutine("GR_ENVIAR__BKP_KORVO", [=](A a) {
        const std::string nome = texto(a, 0);
        return rt::Value(GR_ENVIAR__BKP_KORVO(nome.empty() ? rt::nameText("W_NOME_DO_BKP") : nome));
    });
    rt::registerRoutine("FAZER__BACKUP_NO_BD", [=](A a) { return rt::Value(FAZER__BACKUP_NO_BD(texto(a, 0))); });
}

}  // namespace rvz
