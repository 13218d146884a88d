/*
 * Holds the one process-wide Settings, built on first use.
 */
#include "runtime/settings.h"

namespace rt {

Settings& settings() {
    static Settings s;
    return s;
}

}  // namespace rt
