#include "dbadmin/restore_archive.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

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
        if (c >= '0' && c <= '7') size = size * 8 + static_cast<std::uint64_t>(c - '0');
        else if (c != ' ' || size != 0) break;
    }
    return size;
}

}  // namespace

std::string damagedTarArchive(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "nao conseguiu ler " + path;
    f.seekg(0, std::ios::end);
    const auto total = static_cast<std::uint64_t>(f.tellg());
    f.seekg(0);
    std::array<char, kBlock> block{};
    if (!f.read(block.data(), kBlock) || !isTarHeader(block)) return {};  // not tar: the tool checks it

    std::uint64_t offset = 0;
    while (true) {
        if (allZero(block)) return {};  // the end marker: every member was whole
        if (!isTarHeader(block))
            return "backup danificado (cabecalho invalido na posicao " + std::to_string(offset) + ")";
        const std::uint64_t size = memberSize(block);
        const std::uint64_t next = offset + kBlock + (size + kBlock - 1) / kBlock * kBlock;
        if (offset + kBlock + size > total) {
            const std::string name(block.data(), ::strnlen(block.data(), 100));
            return "backup incompleto (falta o final de " + name + ")";
        }
        offset = next;
        if (offset + kBlock > total) return "backup incompleto (sem o final do arquivo)";
        f.seekg(static_cast<std::streamoff>(offset));
        if (!f.read(block.data(), kBlock)) return "backup incompleto (sem o final do arquivo)";
    }
}

}  // namespace rvz::dbtools
