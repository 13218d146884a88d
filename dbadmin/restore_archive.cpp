/*
 * Walks a tar backup header by header with positioned reads, to prove that every member is there
 * in full before the restore starts. Each 512-byte header must carry the ustar magic. Its member's
 * size is read from the octal field, and the next header is sought past the data, rounded up to
 * whole blocks. An all-zero block ends the walk as complete.
 */
#include "dbadmin/restore_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace rvz::dbtools {

namespace {

constexpr std::size_t kBlock = 512;

bool isTarHeader(const std::array<char, kBlock>& b) { return std::string(b.data() + 257, 5) == "ustar"; }

bool allZero(const std::array<char, kBlock>& b) {
    for (char c : b)
        if (c != 0) return false;
    return true;
}

// The octal size field of a header (offset 124, 12 bytes).
std::uint64_t memberSize(const std::array<char, kBlock>& b) {
    std::uint64_t size = 0;
    for (std::size_t i = 124; i < 136; ++i) {
        const char c = b[i];
        // Leading blanks are skipped only while no digit has been read. The first NUL, a blank
        // after digits or any other byte ends the field. Example: "00000001750" gives 1*512 + 7*64
        // + 5*8 = 1000.
        if (c >= '0' && c <= '7') size = size * 8 + static_cast<std::uint64_t>(c - '0');
        else if (c != ' ' || size != 0) break;
    }
    return size;
}

}  // namespace

std::string damagedTarArchive(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("nao conseguiu ler o backup: ") + std::strerror(errno);
    const auto total = static_cast<std::uint64_t>(st.st_size);
    std::array<char, kBlock> block{};
    // One whole block at `at`, or false.
    auto readBlock = [&](std::uint64_t at) {
        std::size_t got = 0;
        while (got < kBlock) {
            const ssize_t n = ::pread(fd, block.data() + got, kBlock - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    if (!readBlock(0) || !isTarHeader(block)) return {};  // not tar: the tool checks it

    std::uint64_t offset = 0;
    while (true) {
        if (allZero(block)) return {};  // the end marker: every member was whole
        if (!isTarHeader(block))
            return "backup danificado (cabecalho invalido na posicao " + std::to_string(offset) + ")";
        const std::uint64_t size = memberSize(block);
        // Example: a 1000-byte member at offset 0 takes 512 header bytes plus two whole data
        // blocks, so next is 0 + 512 + 1024 = 1536.
        const std::uint64_t next = offset + kBlock + (size + kBlock - 1) / kBlock * kBlock;
        if (offset + kBlock + size > total) {
            const std::string name(block.data(), ::strnlen(block.data(), 100));
            return "backup incompleto (falta o final de " + name + ")";
        }
        offset = next;
        if (offset + kBlock > total || !readBlock(offset)) return "backup incompleto (sem o final do arquivo)";
    }
}

}  // namespace rvz::dbtools
