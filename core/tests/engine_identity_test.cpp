#include "engine_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

std::string digest_of(std::vector<std::string_view> texts) { return identity_digest(texts); }

TEST(IdentityDigest, IsSha256OfTheConcatenatedTexts) {
  // FIPS 180-2 test vectors; splitting the text must not change the digest, so nothing is
  // inserted between the texts.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(digest_of({"abc"}), abc);
  EXPECT_EQ(digest_of({"a", "bc"}), abc);
  EXPECT_EQ(digest_of({"", "ab", "", "c", ""}), abc);
  EXPECT_EQ(digest_of({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(IdentityDigest, ChangesWithAnyByteOfAnyText) {
  const std::vector<std::string_view> base = {"int main() { return 0; }\n", "x86_64"};
  const std::string reference = identity_digest(base);
  EXPECT_EQ(identity_digest(std::vector<std::string_view>(base)), reference);

  struct Case {
    const char* proves;
    std::vector<std::string_view> texts;
  };
  const Case cases[] = {
      {"one source byte changed", {"int main() { return 1; }\n", "x86_64"}},
      {"one source byte added", {"int main() { return 0; }\n\n", "x86_64"}},
      {"another architecture", {"int main() { return 0; }\n", "aarch64"}},
      {"a file added to the list", {"int main() { return 0; }\n", "", "x86_64", "\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_NE(identity_digest(c.texts), reference) << c.proves;
  }
}

std::string text_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The sources under one folder of core/, in path order, without the names in `left_out`.
std::vector<std::string> sources_under(const std::filesystem::path& root, const char* folder,
                                       const std::set<std::string>& left_out = {}) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
    const auto extension = entry.path().extension();
    const std::string path = entry.path().lexically_relative(root).generic_string();
    if (entry.is_regular_file() && (extension == ".hpp" || extension == ".cpp" || extension == ".c") &&
        !left_out.contains(path)) {
      found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(EmbeddedSources, HoldTheTextsBehindKeptResultsInOrderByteForByte) {
  const std::filesystem::path root = PELMORA_ENGINE_SOURCE_ROOT;
  // The records, the engine without the file preview and the note audition (no kept result
  // comes from them; the pitch detector stays, since the time-stretch cells run it), the
  // wrapper of the time-stretch library, the library's module and the lock that pins it.
  std::vector<std::string> expected = sources_under(root, "src/records");
  for (auto group : {sources_under(root, "src/processing",
                                   {"src/processing/preview.cpp", "src/processing/preview.hpp",
                                    "src/processing/note_preview.cpp", "src/processing/note_preview.hpp"}),
                     sources_under(root, "src/stretch")}) {
    expected.insert(expected.end(), group.begin(), group.end());
  }
  expected.push_back("stretch/node_modules/signalsmith-stretch/SignalsmithStretch.mjs");
  expected.push_back("stretch/package-lock.json");
  ASSERT_TRUE(std::find(expected.begin(), expected.end(), "src/processing/pitch.cpp") != expected.end());
  ASSERT_TRUE(std::find(expected.begin(), expected.end(), "src/records/render.hpp") != expected.end());

  std::vector<std::string> embedded;
  for (const EmbeddedSource& source : embedded_engine_sources()) {
    embedded.emplace_back(source.path);
    // A file added or changed since the last build fails here until the core is rebuilt.
    EXPECT_TRUE(source.text == text_of(root / source.path)) << source.path << " differs from the tree";
  }
  EXPECT_EQ(embedded, expected);
}

TEST(EngineIdentity, IsOneLowerCaseHexDigestComputedOnce) {
  const std::string& first = engine_identity();
  ASSERT_EQ(first.size(), 64u);
  EXPECT_TRUE(std::all_of(first.begin(), first.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));

  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &engine_identity(); });
  for (auto& thread : threads) thread.join();
  for (const std::string* other : seen) EXPECT_EQ(other, &first);
}

TEST(EngineIdentity, NamesTheArchitectureItWasBuiltFor) {
#if defined(__x86_64__)
  EXPECT_EQ(engine_architecture(), "x86_64");
#else
  EXPECT_FALSE(engine_architecture().empty());
#endif
}

}  // namespace
}  // namespace pelmora
