#pragma once
// Helpers for the start-up tests: a private current folder, fresh globals,
// and stand-ins for the message boxes that record what they were asked to
// show.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"

namespace rvz::testing {

// Runs the test in a fresh temporary folder as the current folder.
class TempCwd : public ScratchFolder {
public:
    TempCwd() : ScratchFolder("rvz-startup") { enter(); }

    std::vector<std::string> filesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) == 0) out.push_back(n);
        }
        return out;
    }
};

// Replaces the message boxes by recorders (the alert also goes to stderr so
// that death tests can match it).
struct MessageRecorder {
    std::vector<std::string> alerts, errors, messages;
    MessageRecorder() {
        rt::registerRoutine("ALERTA", [this](std::span<rt::Value> a) {
            const std::string t = a.empty() ? std::string() : a[0].str();
            alerts.push_back(t);
            std::fprintf(stderr, "ALERTA: %s\n", t.c_str());
            return rt::Value(1);
        });
        rt::registerRoutine("G_ERRO", [this](std::span<rt::Value> a) {
            errors.push_back(a.empty() ? std::string() : a[0].str());
            return rt::Value{};
        });
        rt::registerRoutine("G_MENS", [this](std::span<rt::Value> a) {
            messages.push_back(a.empty() ? std::string() : a[0].str());
            return rt::Value{};
        });
    }
    ~MessageRecorder() {
        for (const char* name : {"ALERTA", "G_ERRO", "G_MENS"})
            rt::registerRoutine(name, [](std::span<rt::Value>) { return rt::Value{}; });
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
};

}  // namespace rvz::testing
