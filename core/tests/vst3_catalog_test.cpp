// The plugin catalog against a scripted helper: bundles in a temporary home and in injected
// system folders, the kept file, crash attribution, what the list shows, and how often a
// chain's graph reads it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/reader.hpp"
#include "support/fake_helper.hpp"
#include "support/temp_dir.hpp"
#include "vst3/helper.hpp"
#include "vst3_chain/catalog.hpp"
#include "vst3_chain/graph.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using test_support::install_helper;
using test_support::line_count;
using vst3_chain::CatalogEntry;

class Catalog : public ::testing::Test {
 protected:
  Catalog() {
    places.resources = root.path() + "/resources";
    places.config = root.path() + "/config";
    places.home = root.path() + "/home";
    places.system_folders = {root.path() + "/system"};
    places.limits.scan_poll = std::chrono::milliseconds(5);
  }

  // The helper lists each bundle's classes from its "classes.json", after a loading line; a
  // bundle holding "crash" ends the run while it is loading.
  void install_scanner() {
    install_helper(places.resources, "echo run >> '" + runs() + "'\nlist=\"$2\"; shift 2\n"
                                     "for b in \"$@\"; do\n"
                                     "  printf '{\"path\":\"%s\",\"status\":\"loading\"}\\n' \"$b\" >> \"$list\"\n"
                                     "  [ -e \"$b/crash\" ] && exit 9\n"
                                     "  printf '{\"path\":\"%s\",\"status\":\"ok\",\"classes\":%s}\\n' \"$b\" \"$(cat \"$b/classes.json\")\" >> \"$list\"\n"
                                     "done");
  }

  // A bundle with its module file and the classes the scanner reports for it.
  std::string bundle(const std::string& folder, const std::string& name, const std::string& classes) {
    const std::string path = folder + "/" + name + ".vst3";
    fs::create_directories(path + "/Contents/x86_64-linux");
    std::ofstream(path + "/Contents/x86_64-linux/" + name + ".so") << "module";
    std::ofstream(path + "/classes.json") << classes;
    return path;
  }

  static std::string one_class(const std::string& id, const std::string& name, const std::string& sub = "Fx") {
    return R"([{"classId":")" + id + R"(","name":")" + name + R"(","vendor":"V","subCategories":")" + sub +
           R"(","version":"1.0"}])";
  }

  std::string home_plugins() const { return *places.home / ".vst3"; }
  std::string runs() const { return root.path() + "/runs"; }
  std::string file_text() const { return vst3::text_or_empty(places.config / "vst3-catalog.json"); }

  AppResult<std::vector<CatalogEntry>> scan(bool refresh = false) {
    return vst3_chain::scan_plugin_catalog(places, state, refresh);
  }
  // A new process: the list in memory starts empty again.
  void restart() { state = vst3_chain::CatalogState::fresh(); }

  static std::vector<std::string> names(const std::vector<CatalogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.info.name);
    return out;
  }

  test_support::TempDir root{"vst3-catalog"};
  vst3::PluginPlaces places;
  vst3_chain::CatalogState state = vst3_chain::CatalogState::fresh();
};

TEST_F(Catalog, NoFoldersGiveAnEmptyFileWithoutTheHelper) {
  const auto entries = scan();
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(file_text(), R"({"version":1,"bundles":{}})");
}

TEST_F(Catalog, BundlesWithoutTheHelperFailAndLeaveTheFile) {
  bundle(home_plugins(), "Gain", one_class("G", "Gain"));
  fs::create_directories(places.config);
  std::ofstream(places.config / "vst3-catalog.json") << "kept";
  const auto entries = scan();
  ASSERT_FALSE(entries.ok());
  EXPECT_EQ(entries.error().operation, "vst3");
  EXPECT_EQ(entries.error().message, "The VST3 helper is missing. Rebuild the desktop app with npm run vst3:build.");
  EXPECT_EQ(file_text(), "kept");
}

TEST_F(Catalog, ListsBothLevelsSortedWithoutInstrumentsOrRepeatedClasses) {
  install_scanner();
  const std::string nested = home_plugins() + "/Vendor";
  bundle(home_plugins(), "Zeta", one_class("Z", "zeta"));
  bundle(nested, "Alpha", one_class("A", "Alpha", "Fx|instrumental"));
  bundle(places.system_folders[0], "Synth", one_class("S", "Synth", "Fx|INSTRUMENT"));
  bundle(places.system_folders[0], "Copy", one_class("Z", "Beta"));
  bundle(nested + "/Deeper", "Hidden", one_class("H", "Hidden"));
  const auto entries = scan();
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  // Beta and zeta share a class id: the first by name stays.
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ((*entries)[0].path, nested + "/Alpha.vst3");
  EXPECT_EQ((*entries)[0].info.bundle, "Alpha.vst3");
  EXPECT_EQ((*entries)[0].info.sub_categories, "Fx|instrumental");
  EXPECT_EQ(line_count(runs()), 1u) << "one run scans every bundle";
}

TEST_F(Catalog, NamesAndVendorsAreCutTo120Characters) {
  install_scanner();
  std::string long_name;
  for (int i = 0; i < 130; ++i) long_name += "\xC3\xA9";  // é: two bytes, one character
  const std::string long_text(130, 'x');
  bundle(home_plugins(), "Long",
         R"([{"classId":"L","name":")" + long_name + R"(","vendor":")" + long_text + R"(","subCategories":")" +
             long_text + R"(","version":")" + long_text + R"("},{"name":"no id"}])");
  const auto entries = scan();
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].info.name, long_name.substr(0, 240));
  EXPECT_EQ((*entries)[0].info.vendor, long_text.substr(0, 120));
  EXPECT_EQ((*entries)[0].info.sub_categories, long_text);
  EXPECT_EQ((*entries)[0].info.version, long_text);
}

TEST_F(Catalog, CrashOnTheThirdOfFiveIsAttributedAndTheRestScannedAgain) {
  install_scanner();
  std::vector<std::string> bundles;
  for (int i = 1; i <= 5; ++i) {
    bundles.push_back(bundle(home_plugins(), "B" + std::to_string(i), one_class("C" + std::to_string(i), "P" + std::to_string(i))));
  }
  std::ofstream(bundles[2] + "/crash");
  const auto entries = scan();
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"P1", "P2", "P4", "P5"}));
  EXPECT_EQ(line_count(runs()), 2u);
  const auto file = json::parse(file_text());
  ASSERT_TRUE(file.ok());
  const json::Value& crashed = *file->as_object().find("bundles")->as_object().find(bundles[2]);
  EXPECT_FALSE(crashed.as_object().find("ok")->as_bool());
  EXPECT_EQ(crashed.as_object().find("error")->as_string(), "The plugin stopped the scanner while loading.");

  // The failed bundle keeps its result while its stamp is unchanged.
  restart();
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(line_count(runs()), 2u);
}

TEST_F(Catalog, ARunWithoutAnyResultIsNotRepeated) {
  install_helper(places.resources, "echo run >> '" + runs() + "'");
  bundle(home_plugins(), "A", one_class("A", "A"));
  bundle(home_plugins(), "B", one_class("B", "B"));
  const auto entries = scan();
  ASSERT_TRUE(entries.ok());
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(line_count(runs()), 1u);
  EXPECT_NE(file_text().find(R"("ok":false,"error":"The plugin could not be scanned.","classes":[])"), std::string::npos)
      << file_text();
}

TEST_F(Catalog, KeptResultsAreReusedUntilAModuleIsReplacedOrTheFileIsOfAnotherVersion) {
  install_scanner();
  const std::string gain = bundle(home_plugins(), "Gain", one_class("G", "Gain"));
  const std::string duck = bundle(home_plugins(), "Duck", one_class("D", "Duck"));
  ASSERT_TRUE(scan().ok());
  ASSERT_TRUE(scan().ok());  // from memory
  restart();
  ASSERT_TRUE(scan().ok());  // from the file
  EXPECT_EQ(line_count(runs()), 1u);

  // A replaced module leaves the folder's time as it was; its own stamp changes.
  std::ofstream(gain + "/Contents/x86_64-linux/Gain.so") << "a rebuilt module";
  std::ofstream(gain + "/classes.json") << one_class("G", "Gain 2");
  restart();
  const auto rescanned = scan();
  ASSERT_TRUE(rescanned.ok());
  EXPECT_EQ(names(*rescanned), (std::vector<std::string>{"Duck", "Gain 2"}));
  EXPECT_EQ(line_count(runs()), 2u);

  // A removed bundle leaves the file; a file of version 2 counts as empty.
  fs::remove_all(duck);
  std::string text = file_text();
  text.replace(text.find("\"version\":1"), 11, "\"version\":2");
  std::ofstream(places.config / "vst3-catalog.json") << text;
  restart();
  ASSERT_TRUE(scan().ok());
  EXPECT_EQ(line_count(runs()), 3u);
  EXPECT_EQ(file_text().find("Duck.vst3"), std::string::npos);
  EXPECT_EQ(file_text().find(R"({"version":1,"bundles":{")" + gain + R"(":{"stamp":")"), 0u) << file_text();
}

TEST_F(Catalog, RefreshScansEveryBundleAgain) {
  install_scanner();
  bundle(home_plugins(), "Gain", one_class("G", "Gain"));
  ASSERT_TRUE(scan().ok());
  ASSERT_TRUE(scan(true).ok());
  EXPECT_EQ(line_count(runs()), 2u);
}

// A chain's graph: the chain is checked before the catalog is read; a plugin the kept list
// lacks is looked for once more, in a refreshed catalog, and never again in the same call.
TEST_F(Catalog, ChainGraphsReadTheCatalogOnceAndRefreshItOnceForAMissingPlugin) {
  install_scanner();
  bundle(home_plugins(), "Gain", one_class("G", "Gain"));
  const auto prepare = [&](const std::string& class_id, const std::string& slot_id = "s") {
    const vst3::ChainSpec chain{{vst3::SlotSpec{slot_id, class_id, false, 1.0, 1.0, std::nullopt, false}}, {1.0, {}}, {}, {}};
    return vst3_chain::prepare_chain_graph(places, state, chain);
  };
  const auto bundle_path = [](const AppResult<json::Value>& graph) {
    return graph->as_object().find("pre")->as_array().at(0).as_object().find("path")->as_string();
  };

  const auto invalid = prepare("G", "a b");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message, "The plugin chain has an invalid or repeated slot.");
  EXPECT_FALSE(fs::exists(places.config / "vst3-catalog.json")) << "an invalid chain never reads the catalog";
  EXPECT_EQ(line_count(runs()), 0u);

  // The process's first read scans the new bundle; the next answers from memory.
  for (int call = 0; call < 2; ++call) {
    const auto found = prepare("G");
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(bundle_path(found), home_plugins() + "/Gain.vst3");
    EXPECT_EQ(line_count(runs()), 1u) << "no refresh for a plugin that is listed";
  }

  const auto missing = prepare("N");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().operation, "vst3_chain");
  EXPECT_EQ(missing.error().message,
            "A plugin in this chain is not installed on this computer. Remove it or reinstall it, then rescan plugins.");
  EXPECT_EQ(line_count(runs()), 2u) << "exactly one refresh";

  bundle(home_plugins(), "New", one_class("N", "New"));
  const auto installed = prepare("N");
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(bundle_path(installed), home_plugins() + "/New.vst3");
  EXPECT_EQ(line_count(runs()), 3u);

  // A refresh that fails reports its own failure, not the missing plugin.
  fs::remove(places.resources / "vst3" / "quillmere");
  const auto unrefreshed = prepare("X");
  ASSERT_FALSE(unrefreshed.ok());
  EXPECT_EQ(unrefreshed.error().message, "The VST3 helper is missing. Rebuild the desktop app with npm run vst3:build.");
}

}  // namespace
}  // namespace pelmora
