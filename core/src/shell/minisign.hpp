#pragma once
// Verification of minisign signatures with libsodium (Ed25519; the prehashed "ED" form signs
// the file's BLAKE2b-512, the legacy "Ed" form the file itself).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/error.hpp"

namespace pelmora::shell::minisign {

struct Verified {
  std::string trusted_comment;  // the text after "trusted comment: "
};

// public_key_text: the two-line public-key file (comment line, then the key's base64).
// signature_text: the four-line signature file. Fails with a sentence saying what is wrong.
AppResult<Verified> verify(std::string_view public_key_text, std::string_view signature_text,
                           std::span<const std::uint8_t> data);

// Decodes standard base64; nothing on malformed input.
AppResult<std::string> decode_base64(std::string_view text);

}  // namespace pelmora::shell::minisign
