#pragma once
// The voice-conversion test runtime: a model folder built by tests/rvc_fixture with Debian's
// python3, whose stand-in runtime multiplies the voice by FIR_TAP × INDEX_GAIN, and the
// requests and answers of a conversion.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmora::rvc_model {

inline constexpr double FIR_TAP = 0.5;     // tests/rvc_fixture/make_model_folder.py
inline constexpr double INDEX_GAIN = 0.8;  // tests/rvc_fixture/make_model_folder.py

// Builds the folder; `marker` set: its checkpoint holds a callable that would create the marker,
// or, with `torchscript` naming a model file of the folder, that file is a TorchScript archive
// whose loading creates the marker.
bool build(const std::filesystem::path& folder, const std::filesystem::path& marker = {},
           const std::string& torchscript = {});

// Builds the folder with its checkpoint or index replaced by the forgery of that name
// (tests/rvc_fixture/make_model_folder.py's FORGERIES), a file declaring more than it holds.
bool build_forged(const std::filesystem::path& folder, const std::string& forgery);

// A steady sung tone at 0.3 of full scale.
std::vector<double> voice(double seconds, std::uint32_t rate);

// The framed body of a conversion: hints, then the samples as a mono 32-bit float WAV.
std::vector<std::uint8_t> request_body(const std::vector<double>& samples, std::uint32_t rate,
                                       const std::string& hints = "{}");

// The samples of a mono 24-bit PCM WAV; empty when it is not one.
std::vector<double> mono_24bit(const std::vector<std::uint8_t>& wav);

}  // namespace pelmora::rvc_model
