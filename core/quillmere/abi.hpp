#pragma once
// The VST3 binary interface as the installed travesty headers spell it, and the few helpers
// the host needs around it. Every interface pointer is a pointer to an object whose first
// member points at its function table; the *_cpp tables lay out the inherited functions first.

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/view.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::quillmere {

// The category of the classes that process audio (effects and instruments alike).
inline constexpr std::string_view AUDIO_MODULE_CLASS = "Audio Module Class";

using ClassId = std::array<std::uint8_t, 16>;

// The 32 upper-case hex digits of a class identifier, in its byte order.
std::string class_id_text(const ClassId& id);
std::optional<ClassId> parse_class_id(std::string_view text);

// The function table of a host object that offers one interface: v3_funknown's functions, then
// the interface's own (the travesty headers declare *_cpp tables only for some interfaces).
template <class Interface>
struct TableOf {
  v3_funknown unknown;
  Interface calls;
};

// The function table of an interface object.
template <class Table>
Table* table_of(void* object) {
  return *static_cast<Table**>(object);
}

// An owned reference to an interface object: released once, when it goes.
template <class Table>
class Ref {
 public:
  Ref() = default;
  explicit Ref(void* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (object_ != nullptr) table_of<v3_funknown>(object_)->unref(object_);
    object_ = nullptr;
  }
  explicit operator bool() const { return object_ != nullptr; }
  void* get() const { return object_; }
  Table* operator->() const { return table_of<Table>(object_); }

  // The object's other interface, or an empty reference when it has none.
  template <class Other>
  Ref<Other> query(const v3_tuid iid) const {
    void* other = nullptr;
    if (object_ == nullptr) return {};
    if (table_of<v3_funknown>(object_)->query_interface(object_, iid, &other) != V3_OK) return {};
    return Ref<Other>(other);
  }

 private:
  void* object_ = nullptr;
};

// UTF-16 text of the interface (v3_str_128 and the like) as UTF-8, up to its first zero.
std::string utf16_text(const std::int16_t* text, std::size_t capacity);
// UTF-8 text into a UTF-16 buffer, cut to fit and zero-terminated.
void set_utf16_text(std::int16_t* out, std::size_t capacity, std::string_view text);
// Text with each invalid UTF-8 sequence replaced.
std::string valid_utf8(std::string_view text);
// Fixed-size C text from a plugin: up to its first zero, invalid UTF-8 replaced.
std::string c_text(const char* text, std::size_t capacity);

}  // namespace pelmora::quillmere
