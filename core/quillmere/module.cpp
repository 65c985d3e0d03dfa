/*
 * Turns a bundle path into a running module and reads its class list. load finds the library,
 * opens it, calls its entry function and only then asks for the factory; the destructor undoes
 * this in reverse. The Module object holds the library handle from the moment it is opened, so an
 * early return in load cleans up through the destructor. classes needs the factory that a
 * successful load has set.
 */
#include "module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

namespace pelmora::quillmere {
namespace {

using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();
using FactoryFunction = v3_plugin_factory** (*)();

// Gives the name without folder or last extension: "/x/Foo.vst3/" becomes "Foo" and "Foo.1.vst3"
// becomes "Foo.1". A name with no dot is kept whole.
std::string stem_of(const std::string& bundle_path) {
  std::string path = bundle_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Searched after the trailing slashes are gone, since otherwise "/x/Foo.vst3/" would yield an
  // empty name.
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// "/x/Foo.vst3" gives "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". Only the text is built here;
// load checks that the file exists.
std::string module_file(const std::string& bundle_path) {
  return bundle_path + "/Contents/x86_64-linux/" + stem_of(bundle_path) + ".so";
}

// The factory's code lives in the library, so its reference goes before the exit call and the
// close. Objects made by the factory must be gone by then too, which is why their owners share the
// Module.
Module::~Module() {
  factory_.reset();
  if (library_ != nullptr) {
    if (auto exit = reinterpret_cast<ModuleExitFunction>(dlsym(library_, "ModuleExit"))) exit();
    dlclose(library_);
  }
}

Outcome<std::shared_ptr<Module>> Module::load(const std::string& bundle_path) {
  const std::string file = module_file(bundle_path);
  struct stat info {};
  // Checked before dlopen so that a bundle made for other systems gets a plain reason and not a
  // loader message.
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Failure{"The bundle has no module for 64-bit Linux"};
  }
  std::shared_ptr<Module> module(new Module());
  module->bundle_path_ = bundle_path;
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a render; RTLD_LOCAL
  // keeps one plugin's symbols from serving libraries opened later.
  module->library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module->library_ == nullptr) {
    const char* error = dlerror();
    return Failure{std::string("The module could not be opened: ") + (error != nullptr ? error : "unknown error")};
  }
  auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(module->library_, "ModuleEntry"));
  auto get_factory = reinterpret_cast<FactoryFunction>(dlsym(module->library_, "GetPluginFactory"));
  if (entry == nullptr || get_factory == nullptr) {
    return Failure{"The module is not a VST3 plugin"};
  }
  if (!entry(module->library_)) {
    // A module whose entry failed must not be exited.
    dlclose(module->library_);
    // Cleared so that the destructor neither calls ModuleExit nor closes the handle a second time.
    module->library_ = nullptr;
    return Failure{"The module refused to start"};
  }
  v3_plugin_factory** factory = get_factory();
  // The entry has succeeded by now, so dropping the module here runs ModuleExit and closes the
  // library.
  if (factory == nullptr) return Failure{"The module offers no plugin factory"};
  module->factory_ = Ref<v3_plugin_factory_cpp>(factory);
  return module;
}

// The fallback from the third to the second to the first info call is made per class, so one class
// that the newest interface cannot describe still gets the older details.
std::vector<ClassInfo> Module::classes() const {
  void* factory = factory_.get();
  auto factory2 = factory_.query<v3_plugin_factory_cpp>(v3_plugin_factory_2_iid);
  auto factory3 = factory_.query<v3_plugin_factory_cpp>(v3_plugin_factory_3_iid);
  std::vector<ClassInfo> result;
  const std::int32_t count = table_of<v3_plugin_factory_cpp>(factory)->v1.num_classes(factory);
  for (std::int32_t i = 0; i < count; ++i) {
    ClassInfo info;
    v3_class_info_3 info3{};
    v3_class_info_2 info2{};
    v3_class_info info1{};
    if (factory3 && factory3->v3.get_class_info_utf16(factory3.get(), i, &info3) == V3_OK) {
      std::copy(std::begin(info3.class_id), std::end(info3.class_id), info.id.begin());
      info.category = c_text(info3.category, sizeof info3.category);
      // 64 counts UTF-16 units; sizeof would count bytes, twice as many.
      info.name = utf16_text(info3.name, 64);
      info.vendor = utf16_text(info3.vendor, 64);
      info.sub_categories = c_text(info3.sub_categories, sizeof info3.sub_categories);
      info.version = utf16_text(info3.version, 64);
    } else if (factory2 && factory2->v2.get_class_info_2(factory2.get(), i, &info2) == V3_OK) {
      std::copy(std::begin(info2.class_id), std::end(info2.class_id), info.id.begin());
      info.category = c_text(info2.category, sizeof info2.category);
      info.name = c_text(info2.name, sizeof info2.name);
      info.vendor = c_text(info2.vendor, sizeof info2.vendor);
      info.sub_categories = c_text(info2.sub_categories, sizeof info2.sub_categories);
      info.version = c_text(info2.version, sizeof info2.version);
    } else if (table_of<v3_plugin_factory_cpp>(factory)->v1.get_class_info(factory, i, &info1) == V3_OK) {
      std::copy(std::begin(info1.class_id), std::end(info1.class_id), info.id.begin());
      info.category = c_text(info1.category, sizeof info1.category);
      info.name = c_text(info1.name, sizeof info1.name);
      // The oldest class info has no vendor, so the factory's own is used; sub-categories and
      // version stay empty.
      v3_factory_info factory_info{};
      if (table_of<v3_plugin_factory_cpp>(factory)->v1.get_factory_info(factory, &factory_info) == V3_OK) {
        info.vendor = c_text(factory_info.vendor, sizeof factory_info.vendor);
      }
    } else {
      // A class that no call describes is left out, so with three listed and the second failing
      // the result has two entries. Positions here are therefore not factory indices; use the id.
      continue;
    }
    result.push_back(std::move(info));
  }
  return result;
}

}  // namespace pelmora::quillmere
