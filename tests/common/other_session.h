#pragma once
// A session of another program on a test server, straight through the
// client library (no driver, no registry, nothing shared with the code
// under test), so a test can hold locks against the program, drop what it
// reads or read beside it, from a thread of its own if need be.  Texts
// travel in the single-byte encoding the program's sessions use.
#include <memory>
#include <string>

#include "common/server_env.h"

namespace rvz::testing {

class OtherSession {
public:
    OtherSession(const ServerInfo& server, bool postgres);
    ~OtherSession();
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;

    bool ok() const;
    // Runs one statement (results are read and dropped): "" when it
    // worked, else the server's words.
    std::string run(const std::string& sql);
    // The first cell of a query's first row ("" when there is none).
    std::string value(const std::string& sql);
    // The server's id of this session (backend pid, thread id).
    std::string id();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rvz::testing
