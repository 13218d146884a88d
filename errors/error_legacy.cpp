/*
 * Older error routines kept beside the handler's: a row writer that builds its own report text, a
 * line writer over write(2), and a registration that exposes the line writer to the runtime by
 * name with plain values.
 */
#include "errors/error_legacy.h"

#include <unistd.h>

#include <cerrno>

#include "errors/environment_report.h"
#include "errors/error_log_table.h"
#include "errors/error_message.h"
#include "runtime/registry.h"

namespace rvz {

void GRAVAR_LOG_ERRO_NO_SISTEMA(std::string_view kind, const rt::Error& error) {
    RT_ROUTINE("GRAVAR_LOG_ERRO_NO_SISTEMA");
    ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA(kind == "D" ? LOG_DOS_ERROR(error) : std::string());
}

std::size_t FWRITELINE(int handle, std::string_view text) {
    std::string line(text);
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(handle, line.data() + done, line.size() - done);
        // A write cut short by a signal is retried. Any other failure, or a zero-byte write, stops
        // and answers the bytes already written, so a partial line answers less than the text size
        // plus one.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string ARGUMENTS(const rt::Error& error) { return ERROR_LOG__ARGUMENTS(error); }

void registerOlderErrorRoutines() {
    rt::registerRoutine("FWRITELINE", [](std::span<rt::Value> a) {
        if (a.size() < 2 || !a[0].isNumber() || !a[1].isString()) return rt::Value(0);
        return rt::Value(static_cast<std::int64_t>(FWRITELINE(static_cast<int>(a[0].toInt()), a[1].str())));
    });
}

}  // namespace rvz
