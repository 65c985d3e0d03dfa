#include "engine_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

TEST(EmbeddedSources, HoldEveryEngineSourceByteForByte) {
  const std::filesystem::path root = PELMORA_ENGINE_SOURCE_ROOT;
  std::map<std::string, std::string> in_tree;
  // The engine and the wrapper of the time-stretch library it drives.
  for (const char* folder : {"processing", "stretch"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() ||
          (extension != ".hpp" && extension != ".cpp" && extension != ".c")) {
        continue;
      }
      std::ifstream file(entry.path(), std::ios::binary);
      in_tree[entry.path().lexically_relative(root).generic_string()] =
          std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  ASSERT_FALSE(in_tree.empty());

  std::map<std::string, std::string> embedded;
  std::vector<std::string> order;
  for (const EmbeddedSource& source : embedded_engine_sources()) {
    embedded[std::string(source.path)] = std::string(source.text);
    order.emplace_back(source.path);
  }
  // A file added or changed since the last build fails here until the core is rebuilt.
  std::vector<std::string> embedded_paths;
  std::vector<std::string> tree_paths;
  for (const auto& [path, text] : embedded) embedded_paths.push_back(path);
  for (const auto& [path, text] : in_tree) tree_paths.push_back(path);
  EXPECT_EQ(embedded_paths, tree_paths);
  for (const auto& [path, text] : in_tree) {
    const auto found = embedded.find(path);
    if (found != embedded.end()) {
      EXPECT_TRUE(found->second == text) << path << " differs from the tree";
    }
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "the hash order must not drift";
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
