// The phone engine built natively, driven like the module: load a WAV, run each command given,
// and leave the last reply on standard output and the last WAV in a file. The module's tests
// compare its output with this one's.
//
//   pelmora-phone-engine VOCAL.wav OUT.wav COMMAND.json...

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "session.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pelmora-phone-engine VOCAL.wav OUT.wav COMMAND.json...\n";
    return 2;
  }
  pelmora::phone::Session session;
  const std::string wav = read_file(argv[1]);
  int status = session.load_wav(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  for (int i = 3; i < argc && status == 0; ++i) status = session.command(read_file(argv[i]));
  std::cout << session.reply() << '\n';
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(session.audio().data()), std::streamsize(session.audio().size()));
  return status;
}
