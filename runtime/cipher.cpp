// String cipher: AES-256-GCM under a PBKDF2-derived key, plus the older
// XOR key-stream scheme for reading files written before it.
#include "runtime/cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <memory>

namespace rt {
namespace {

// The four magic bytes and the version byte form the 5-byte header. isCurrentCipherText checks it,
// and the GCM tag covers it.
constexpr std::string_view kMagic = "RVZC";
constexpr unsigned char kVersion = 2;
constexpr std::size_t kHeader = 5;
// A fresh random 12-byte nonce is drawn on every call, so the same text under the same key
// enciphers differently each time.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
constexpr std::string_view kSalt = "rvz.string-cipher.v2";
// The salt is fixed, so a given key text always derives the same AES key. Every encipher and
// decipher call spends kRounds PBKDF2 rounds.
constexpr int kRounds = 20000;

using Key = std::array<unsigned char, 32>;

// Stretches the key text into the 32 bytes AES-256 needs, with PBKDF2-HMAC-SHA256 over the fixed
// salt.
Key deriveKey(std::string_view key) {
    Key out{};
    PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(kSalt.data()),
                      static_cast<int>(kSalt.size()), kRounds, EVP_sha256(), static_cast<int>(out.size()), out.data());
    return out;
}

// Deleter that lets unique_ptr free the OpenSSL context on every early return.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// Header, nonce and tag make 33 bytes, so 33 is the smallest current cipher text; an empty plain
// text enciphers to exactly that.
bool isCurrentCipherText(std::string_view data) {
    return data.size() >= kHeader + kNonce + kTag && data.substr(0, 4) == kMagic &&
           static_cast<unsigned char>(data[4]) == kVersion;
}

std::string encipher(std::string_view plain, std::string_view key) {
    const Key k = deriveKey(key);
    std::string out(kMagic);
    out.push_back(static_cast<char>(kVersion));
    std::array<unsigned char, kNonce> nonce{};
    // Failing to get random bytes answers an empty string, like every other failure in encipher.
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return {};
    out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());

    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    int len = 0;
    // GCM output is as long as its input. The 16 spare bytes are only headroom, and the buffer is
    // cut to the count OpenSSL reports.
    std::string body(plain.size() + 16, '\0');
    auto* bodyBytes = reinterpret_cast<unsigned char*>(body.data());
    // The update with a null output feeds the first 5 bytes of out, magic and version, as
    // additional authenticated data. It must follow the key and nonce setup and come before any
    // plain text.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(out), static_cast<int>(kHeader)) != 1)
        return {};
    int total = 0;
    if (EVP_EncryptUpdate(ctx.get(), bodyBytes, &len, bytes(plain), static_cast<int>(plain.size())) != 1) return {};
    total = len;
    // In GCM mode Final adds no ciphertext bytes, but it must run before the tag can be read.
    if (EVP_EncryptFinal_ex(ctx.get(), bodyBytes + total, &len) != 1) return {};
    total += len;
    body.resize(static_cast<std::size_t>(total));
    std::array<unsigned char, kTag> tag{};
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag), tag.data()) != 1) return {};
    // The result is laid out as header, nonce, ciphertext, tag.
    out += body;
    out.append(reinterpret_cast<const char*>(tag.data()), tag.size());
    return out;
}

std::optional<std::string> decipher(std::string_view data, std::string_view key) {
    // Texts shorter than 33 bytes or without the current header are rejected before any key is
    // derived.
    if (!isCurrentCipherText(data)) return std::nullopt;
    const Key k = deriveKey(key);
    const std::string_view header = data.substr(0, kHeader);
    const std::string_view nonce = data.substr(kHeader, kNonce);
    // The ciphertext is whatever lies between the nonce and the last 16 bytes, and it may be
    // empty.
    const std::string_view body = data.substr(kHeader + kNonce, data.size() - kHeader - kNonce - kTag);
    std::string tag(data.substr(data.size() - kTag));

    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    int len = 0;
    std::string plain(body.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k.data(), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(header), static_cast<int>(header.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &len, bytes(body), static_cast<int>(body.size())) != 1)
        return std::nullopt;
    int total = len;
    // The expected tag is set before Final, where GCM compares it. A changed byte, a wrong key or
    // a changed header makes Final fail, and no plain text is returned.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), out + total, &len) != 1) return std::nullopt;
    total += len;
    plain.resize(static_cast<std::size_t>(total));
    return plain;
}

// XORs each byte with a SHA-256 key stream, so one call both enciphers and deciphers.
std::string legacyCipher(std::string_view data, std::string_view key) {
    std::string out(data);
    std::array<unsigned char, SHA256_DIGEST_LENGTH> block{};
    std::string seed(key);
    seed.append(4, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t pos = i % block.size();
        // Every 32 bytes a new block starts: the 4 bytes after the key text in seed are set to the
        // block number, big-endian, and hashed. Byte 40, for example, uses block 1 at position 8.
        if (pos == 0) {
            const auto counter = static_cast<std::uint32_t>(i / block.size());
            for (int b = 0; b < 4; ++b)
                seed[key.size() + static_cast<std::size_t>(b)] = static_cast<char>((counter >> (24 - 8 * b)) & 0xff);
            SHA256(bytes(seed), seed.size(), block.data());
        }
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ block[pos]);
    }
    return out;
}

}  // namespace rt
