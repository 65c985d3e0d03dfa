#pragma once
// One bundle's module: the shared library inside "Name.vst3/Contents/x86_64-linux/Name.so",
// opened, entered and asked for its class factory; exited and closed when it goes.

#include <memory>
#include <string>
#include <vector>

#include "abi.hpp"
#include "outcome.hpp"

namespace pelmora::quillmere {

struct ClassInfo {
  ClassId id{};
  std::string category;
  std::string name;
  std::string vendor;
  std::string sub_categories;
  std::string version;
};

class Module {
 public:
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  static Outcome<std::shared_ptr<Module>> load(const std::string& bundle_path);

  const std::string& bundle_path() const { return bundle_path_; }
  // Every class the factory lists, in its order, with the richest info it offers.
  std::vector<ClassInfo> classes() const;
  // A new instance of the class with the given interface, or empty.
  template <class Table>
  Ref<Table> create(const ClassId& id, const v3_tuid iid) const {
    void* object = nullptr;
    if (table_of<v3_plugin_factory_cpp>(factory_.get())->v1.create_instance(factory_.get(), id.data(), iid,
                                                                             &object) != V3_OK) {
      return {};
    }
    return Ref<Table>(object);
  }

 private:
  Module() = default;

  std::string bundle_path_;
  void* library_ = nullptr;
  Ref<v3_plugin_factory_cpp> factory_;
};

// The module file a bundle holds for this system.
std::string module_file(const std::string& bundle_path);

}  // namespace pelmora::quillmere
