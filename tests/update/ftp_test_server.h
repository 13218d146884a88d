#pragma once
// A throwaway FTP server on loopback for the maker-site tests: the Python
// FTP server library serves a temporary folder to one account.  The
// account's password reaches the server through a private file, never its
// command line; the server takes a free port and tells it on its output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/scratch_folder.h"
#include "runtime/names.h"

namespace rvz::testing {

class FtpTestServer {
public:
    // False (with the reason) when the server library is missing.
    static bool available(std::string* why = nullptr) {
        const std::string cmd = python() + " -c 'import pyftpdlib' >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        if (rc != 0 && why) *why = "python3-pyftpdlib not installed";
        return rc == 0;
    }

    FtpTestServer(std::filesystem::path root, std::string user, std::string password)
        : root_(std::move(root)), user_(std::move(user)) {
        namespace fs = std::filesystem;
        fs::create_directories(root_);
        const fs::path passFile = work_ / "pass";
        {
            const int fd = ::open(passFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                [[maybe_unused]] auto n = ::write(fd, password.data(), password.size());
                ::close(fd);
            }
        }
        const fs::path script = work_ / "server.py";
        std::ofstream(script) << R"(import os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
with open(os.environ['RVZ_FTP_PASSFILE']) as f:
    password = f.read()
os.remove(os.environ['RVZ_FTP_PASSFILE'])
auth = DummyAuthorizer()
auth.add_user(os.environ['RVZ_FTP_USER'], password, os.environ['RVZ_FTP_ROOT'], perm='elradfmwMT')
FTPHandler.authorizer = auth
FTPHandler.passive_ports = None
# A refused login is answered at once: the tests refuse some on purpose.
FTPHandler.auth_failed_timeout = 0.05
server = FTPServer(('127.0.0.1', 0), FTPHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::setenv("RVZ_FTP_PASSFILE", passFile.c_str(), 1);
            ::setenv("RVZ_FTP_USER", user_.c_str(), 1);
            ::setenv("RVZ_FTP_ROOT", root_.c_str(), 1);
            const std::string py = python();
            ::execlp(py.c_str(), py.c_str(), script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::FILE* f = ::fdopen(out[0], "r");
        char line[32] = {0};
        if (f && std::fgets(line, sizeof line, f)) port_ = std::atoi(line);
        if (f) std::fclose(f);
    }

    ~FtpTestServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& root() const { return root_; }

    // Points the maker-site settings at this server: a Linux station (the
    // direct download), no site database (the control-file path), the
    // account's user and password, programs under "www/download/".
    void declareSiteGlobals(const std::string& password) const {
        rt::declareGlobal("VLINUX", true);
        rt::declareGlobal("V__SITE_KORVO__TIPO_DO__BD", "");
        rt::declareGlobal("V__SITE_KORVO__IP_BANCO__DADOS", "");
        rt::declareGlobal("V__SITE_KORVO__HOST_FTP", host());
        rt::declareGlobal("V__SITE_KORVO__USUARIO_FTP", user_);
        rt::declareGlobal("V__SITE_KORVO__SENHA_ROOT__BD", password);
        rt::declareGlobal("V_DIRETORIO_NO_SITE", "www/download/");
    }

    // Puts a file under the served folder.
    void put(const std::string& relative, const std::string& bytes) const {
        const auto p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

private:
    // The distribution's interpreter, which the packaged library serves
    // (a python3 earlier on PATH may be another installation).
    static std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

    std::filesystem::path root_;
    ScratchFolder work_{"rvz_ftp_server"};  // the server's script and, until it reads it, the password
    std::string user_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace rvz::testing
