#pragma once
// The two identities of a connected model folder. The model key names the folder and the exact
// state of its model and runtime files; the runtime key names the worker script together with
// the Python packages installed for it. Both are SipHash-1-3 fingerprints.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "processing/common/siphash.hpp"
#include "records/error.hpp"

namespace pelmora::rvc {

// The files a model folder must hold, relative to it, in the order the model key feeds them.
inline constexpr std::array<std::string_view, 12> MODEL_FILES = {
    ".venv/bin/python",
    "checkpoints/best.pth",
    "training-config.json",
    "trained-voice.index",
    "rvc/infer/vc/pipeline.py",
    "rvc/infer/hubert.py",
    "rvc/infer/module/models.py",
    "rvc/infer/rmvpe.py",
    "rvc/assets/hubert_base/preprocessor_config.json",
    "rvc/assets/rmvpe.pt",
    "rvc/assets/hubert_base/config.json",
    "rvc/assets/hubert_base/pytorch_model.bin",
};
inline constexpr std::string_view INTERPRETER = MODEL_FILES[0];

// A text: its bytes, then 0xFF.
void feed_text(siphash::Hasher13& hasher, std::string_view text);
// A path: the bytes of each component ("/" separates; empty and "." components are skipped),
// then one word that adds each component's length and rotates right by 2 bits.
void feed_path(siphash::Hasher13& hasher, const std::filesystem::path& path);

// "rvc1-" and 16 hexadecimal digits.
AppResult<std::string> rvc_model_key(const std::filesystem::path& folder);
// 16 hexadecimal digits, over the worker script and every installed package's metadata.
AppResult<std::string> rvc_runtime_key(const std::filesystem::path& folder);
// The same over a given script text, for tests of the package part.
AppResult<std::string> rvc_runtime_key(const std::filesystem::path& folder, std::string_view script);

}  // namespace pelmora::rvc
