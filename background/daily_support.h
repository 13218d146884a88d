#pragma once
// Small table helpers shared by the daily and monthly runs, the next-run
// stamps and the standard-routine run: reading and writing fields of the
// current work area whatever their stored type, the first row of a
// configuration table under its row lock, and the stand-in for the
// suite's number sequence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz::daily {

// The field as text (trimmed on the right); "" when the area lacks it.
std::string texto(std::string_view field);
// The field as a date; the empty date when it is not a date or "yyyymmdd".
rt::Date data(std::string_view field);
// Writes a value into a field of the current area, converted to the
// field's type (text padded or cut to its width, a number from digits, a
// date from "yyyymmdd"); a field the table does not have is skipped.
void gravar(std::string_view field, const rt::Value& value);

// Selects `alias`, goes to its first row (appending one under the table's
// lock when the table is empty) and waits for its lock (G_EM_USO).  False
// when the alias is not open or the table's lock could not be had.
bool primeiraLinhaTravada(std::string_view alias);
// Waits for the lock of the current row of the current area.
void travarAtual();
// Releases the current row and writes the changes out.
void liberar();

// True when a routine of that name is registered and is not one of the
// placeholders that stand for routines of the family's other programs.
bool rotinaDisponivel(std::string_view name);

// The next run code of a log header: NV_GERA when the program carries the
// suite's number sequence; else the highest code already used by the
// establishment in the year + 1.  Call it while the run's configuration
// row is locked: that lock keeps two runs from taking the same code.
// `indexed` true: the alias's first order is establishment + year + code.
std::string proximoCodigo(std::string_view alias, std::string_view fEstab, std::string_view fAno,
                          std::string_view fCodigo, const std::string& estab, const std::string& ano, int width,
                          bool indexed);

// Closes an alias at the end of a scope when the scope opened it.
class Aberta {
public:
    explicit Aberta(std::string_view alias);
    ~Aberta();
    Aberta(const Aberta&) = delete;
    Aberta& operator=(const Aberta&) = delete;
    bool ok() const;

private:
    std::string alias_;
    bool abriu_ = false;
};

// Sets a global for the life of the scope and puts the old value back.
class NomeTemporario {
public:
    NomeTemporario(std::string_view name, rt::Value value);
    ~NomeTemporario();
    NomeTemporario(const NomeTemporario&) = delete;
    NomeTemporario& operator=(const NomeTemporario&) = delete;

private:
    std::string name_;
    std::optional<rt::Value> old_;
};

std::string zeros(std::int64_t n, int width);

}  // namespace rvz::daily
