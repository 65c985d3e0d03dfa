/*
 * Checks data against a minisign public key and signature file, and returns the trusted comment
 * only when both signatures in that file hold. verify splits the two texts into lines, decodes
 * their base64, and checks sizes, algorithm and key id before any cryptography. It then checks the
 * signature over the data, and last the global signature over that signature and the comment. Each
 * failed step returns at once with its own error.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <array>
#include <vector>

namespace pelmora::shell::minisign {
namespace {

constexpr std::size_t KEY_ID_BYTES = 8;
// Both decoded blobs open with a two-byte algorithm name and the key id: the key is 2 + 8 + 32 =
// 42 bytes, the signature 2 + 8 + 64 = 74.
constexpr std::size_t PUBLIC_KEY_BYTES = 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t SIGNATURE_BYTES = 2 + KEY_ID_BYTES + crypto_sign_BYTES;
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

AppError refused(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "updater", message);
}

// The lines are views into the text, which must outlive them. "a\r\nb\n" gives "a" and "b": a
// final newline adds no empty line, while blank lines in between are kept and count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool verify_detached(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                     const std::uint8_t* key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key) == 0;
}

}  // namespace

AppResult<std::string> decode_base64(std::string_view text) {
  // Base64 decodes to fewer bytes than it has characters, so a buffer of the input's length is
  // enough and is cut to size afterwards.
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  // With a null end pointer, libsodium also fails when text is left over after the base64. Spaces,
  // tabs and line ends are skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return refused("The text is not valid base64.");
  }
  out.resize(size);
  return out;
}

AppResult<Verified> verify(std::string_view public_key_text, std::string_view signature_text,
                           std::span<const std::uint8_t> data) {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return refused("The signature could not be checked.");
  const auto key_lines = lines_of(public_key_text);
  if (key_lines.size() < 2) return refused("The update public key is not a minisign key.");
  PELMORA_TRY(auto key, decode_base64(key_lines[1]));
  if (key.size() != PUBLIC_KEY_BYTES || key.compare(0, 2, "Ed") != 0) {
    return refused("The update public key is not a minisign key.");
  }

  const auto sig_lines = lines_of(signature_text);
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with(TRUSTED_PREFIX)) {
    return refused("The update signature is malformed.");
  }
  PELMORA_TRY(auto signature, decode_base64(sig_lines[1]));
  PELMORA_TRY(auto global, decode_base64(sig_lines[3]));
  // The fixed offsets used below rely on these exact sizes.
  if (signature.size() != SIGNATURE_BYTES || global.size() != crypto_sign_BYTES) {
    return refused("The update signature is malformed.");
  }
  const std::string_view algorithm(signature.data(), 2);
  if (algorithm != "ED" && algorithm != "Ed") return refused("The update signature is malformed.");
  // Compares bytes 2 to 9 of both blobs, so a signature from another key gets its own message
  // instead of a general mismatch.
  if (signature.compare(2, KEY_ID_BYTES, key, 2, KEY_ID_BYTES) != 0) {
    return refused("The update was signed with a different key.");
  }
  const auto* public_key = reinterpret_cast<const std::uint8_t*>(key.data()) + 2 + KEY_ID_BYTES;
  const std::span<const std::uint8_t> sig_bytes(
      reinterpret_cast<const std::uint8_t*>(signature.data()) + 2 + KEY_ID_BYTES, crypto_sign_BYTES);

  bool valid = false;
  if (algorithm == "ED") {
    // The length is part of BLAKE2b's result, so the hash must be the full 64 bytes to equal the
    // one that was signed.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    valid = verify_detached(sig_bytes, hash, public_key);
  } else {
    valid = verify_detached(sig_bytes, data, public_key);
  }
  if (!valid) return refused("The update's signature does not match its file.");

  // The global signature binds the trusted comment to the file's signature.
  const std::string_view comment = sig_lines[2].substr(TRUSTED_PREFIX.size());
  // Only the 64 signature bytes go in, without algorithm and key id, followed by the comment
  // without its prefix or line end.
  std::vector<std::uint8_t> bound(sig_bytes.begin(), sig_bytes.end());
  bound.insert(bound.end(), comment.begin(), comment.end());
  const std::span<const std::uint8_t> global_bytes(
      reinterpret_cast<const std::uint8_t*>(global.data()), global.size());
  if (!verify_detached(global_bytes, bound, public_key)) {
    return refused("The update signature's trusted comment was altered.");
  }
  return Verified{std::string(comment)};
}

}  // namespace pelmora::shell::minisign
