#pragma once
// The error log files in the reports folder:
//   relat/<exe(8)>_erro_<yyyymmdd>_<hhmmss>_01.log   level-1 message (+ report)
//   relat/<exe(8)>_erro_<yyyymmdd>_<hhmmss>_02.log   level-2 message
// The stamp is the moment of writing.  A second error within the same
// second must not destroy the first one's trace, so when either name of the
// pair is taken the stamp gets a sequence ("_hhmmss_2_01.log", ...) until
// both are free.  The folder is created when it is missing.  Passwords are
// masked in everything written, and the files (screen image and failed
// statement, row values included) are readable by their owner alone.
#include <optional>
#include <string>
#include <string_view>

namespace rvz {

struct ArquivosDeErro {
    std::string primeiro;  // "_01" path
    std::string segundo;   // "_02" path
};

// The first free pair of names for the present moment.
ArquivosDeErro nomesDosArquivosDeErro();

// Writes the "_01" file, and the "_02" file when `segundo` is given (empty
// text gives an empty file).  Answers the paths used; a file that could not
// be written leaves its path empty (the handler never fails on its logs).
ArquivosDeErro gravarArquivosDeErro(std::string_view primeiro, std::optional<std::string_view> segundo);

}  // namespace rvz
