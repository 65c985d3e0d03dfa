/*
 * Implements the objects a plugin calls back into: the host application, a byte stream, parameter
 * changes with their queues, and the edit handler. Each object points to a constant table of
 * functions, and each function casts the self pointer it receives back to the C++ object.
 * Lifetimes stay with the C++ owner, so a plugin must not use an object after its owner has
 * destroyed it. ParamChanges owns its queues and creates them on demand, for the host's set and
 * for the plugin's add alike.
 */
#include "host_objects.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pelmora::quillmere {

bool same_iid(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

namespace {

// A constant count: ref and unref have no effect on the object's lifetime.
std::uint32_t V3_API no_count(void*) { return 1; }

// query_interface for an object that offers one interface beside v3_funknown.
template <const v3_tuid& IID>
v3_result V3_API query_one(void* self, const v3_tuid iid, void** out) {
  // The same pointer answers for both interfaces, since the interface's table begins with the
  // v3_funknown functions.
  if (same_iid(iid, v3_funknown_iid) || same_iid(iid, IID)) {
    *out = self;
    return V3_OK;
  }
  *out = nullptr;
  return V3_NO_INTERFACE;
}

v3_result V3_API host_name(void*, v3_str_128 name) {
  set_utf16_text(name, 128, "Pelmora");
  return V3_OK;
}

// The host creates no objects for plugins; out is nulled so that the caller is not left with a
// stale pointer.
v3_result V3_API host_create_instance(void*, v3_tuid, v3_tuid, void** out) {
  *out = nullptr;
  return V3_NOT_IMPLEMENTED;
}

constexpr v3_host_application_cpp HOST_TABLE = {
    {query_one<v3_host_application_iid>, no_count, no_count}, {host_name, host_create_instance}};

}  // namespace

HostApplication::HostApplication() : table_(&HOST_TABLE) {}

struct MemoryStreamCalls {
  static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }

  // A short read is still V3_OK, and done tells how many bytes were copied. At the end of the
  // data, or for a negative count, that number is 0.
  static v3_result V3_API read(void* self, void* buffer, std::int32_t count, std::int32_t* done) {
    auto& stream = of(self);
    // The position can lie past the end after a seek. With 4 bytes and position 10, min gives 4
    // and 0 bytes are available, where a plain subtraction would wrap round.
    const std::size_t available = stream.bytes_.size() - std::min(stream.position_, stream.bytes_.size());
    const std::size_t n = count < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), available);
    if (n > 0) std::memcpy(buffer, stream.bytes_.data() + stream.position_, n);
    stream.position_ += n;
    if (done != nullptr) *done = static_cast<std::int32_t>(n);
    return V3_OK;
  }

  static v3_result V3_API write(void* self, void* buffer, std::int32_t count, std::int32_t* done) {
    auto& stream = of(self);
    if (count < 0) return V3_INVALID_ARG;
    const std::size_t n = static_cast<std::size_t>(count);
    // Grows the stream only when the write passes its end. With 4 bytes and position 10, writing 3
    // makes it 13 bytes long, and the gap from 4 to 9 is filled with zeros. A write inside the
    // data overwrites it and keeps the length.
    if (stream.position_ + n > stream.bytes_.size()) stream.bytes_.resize(stream.position_ + n);
    if (n > 0) std::memcpy(stream.bytes_.data() + stream.position_, buffer, n);
    stream.position_ += n;
    if (done != nullptr) *done = count;
    return V3_OK;
  }

  static v3_result V3_API seek(void* self, std::int64_t offset, std::int32_t mode, std::int64_t* result) {
    auto& stream = of(self);
    std::int64_t base = 0;
    if (mode == V3_SEEK_CUR) base = static_cast<std::int64_t>(stream.position_);
    else if (mode == V3_SEEK_END) base = static_cast<std::int64_t>(stream.bytes_.size());
    else if (mode != V3_SEEK_SET) return V3_INVALID_ARG;
    // A target past the end is accepted without growing the stream; a negative one is refused and
    // leaves the position as it was. With 100 bytes, an offset of -20 from the end lands on 80.
    const std::int64_t target = base + offset;
    if (target < 0) return V3_INVALID_ARG;
    stream.position_ = static_cast<std::size_t>(target);
    if (result != nullptr) *result = target;
    return V3_OK;
  }

  static v3_result V3_API tell(void* self, std::int64_t* position) {
    if (position == nullptr) return V3_INVALID_ARG;
    *position = static_cast<std::int64_t>(of(self).position_);
    return V3_OK;
  }
};

namespace {
constexpr TableOf<v3_bstream> STREAM_TABLE = {
    {query_one<v3_bstream_iid>, no_count, no_count},
    {MemoryStreamCalls::read, MemoryStreamCalls::write, MemoryStreamCalls::seek, MemoryStreamCalls::tell}};
}  // namespace

MemoryStream::MemoryStream() : table_(&STREAM_TABLE) {}
// The position stays at the start, so the given bytes can be read back at once.
MemoryStream::MemoryStream(std::string bytes) : MemoryStream() { bytes_ = std::move(bytes); }

struct ParamQueueCalls {
  static ParamQueue& of(void* self) { return *static_cast<ParamQueue*>(self); }
  static v3_param_id V3_API id(void* self) { return of(self).id_; }
  static std::int32_t V3_API count(void* self) { return static_cast<std::int32_t>(of(self).points_.size()); }
  static v3_result V3_API point(void* self, std::int32_t index, std::int32_t* offset, double* value) {
    auto& queue = of(self);
    // The index comes from the plugin, so it is checked before use; offset and value are written
    // only when it is in range.
    if (index < 0 || static_cast<std::size_t>(index) >= queue.points_.size()) return V3_INVALID_ARG;
    *offset = queue.points_[static_cast<std::size_t>(index)].first;
    *value = queue.points_[static_cast<std::size_t>(index)].second;
    return V3_OK;
  }
  static v3_result V3_API add(void* self, std::int32_t offset, double value, std::int32_t* index) {
    auto& queue = of(self);
    queue.add(offset, value);
    if (index != nullptr) *index = static_cast<std::int32_t>(queue.points_.size() - 1);
    return V3_OK;
  }
};

namespace {
constexpr v3_param_value_queue_cpp QUEUE_TABLE = {
    {query_one<v3_param_value_queue_iid>, no_count, no_count},
    {ParamQueueCalls::id, ParamQueueCalls::count, ParamQueueCalls::point, ParamQueueCalls::add}};
}  // namespace

ParamQueue::ParamQueue(v3_param_id id) : table_(&QUEUE_TABLE), id_(id) {}

// Keeps at most one point per offset, in ascending order. With (0, 0.2) and (64, 0.5) queued,
// adding (0, 0.9) removes the first point, appends the new one and sorts, leaving (0, 0.9) and
// (64, 0.5).
void ParamQueue::add(std::int32_t offset, double value) {
  points_.erase(std::remove_if(points_.begin(), points_.end(), [&](const auto& p) { return p.first == offset; }),
                points_.end());
  points_.emplace_back(offset, value);
  std::stable_sort(points_.begin(), points_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

struct ParamChangesCalls {
  static ParamChanges& of(void* self) { return *static_cast<ParamChanges*>(self); }
  static std::int32_t V3_API count(void* self) { return static_cast<std::int32_t>(of(self).queues_.size()); }
  // An index out of range gives null. The queue returned still belongs to the changes object.
  static v3_param_value_queue** V3_API data(void* self, std::int32_t index) {
    auto& changes = of(self);
    if (index < 0 || static_cast<std::size_t>(index) >= changes.queues_.size()) return nullptr;
    return changes.queues_[static_cast<std::size_t>(index)]->object();
  }
  // Finds or creates: a parameter has one queue, and asking for the same id again returns that
  // queue with its points intact.
  static v3_param_value_queue** V3_API add(void* self, v3_param_id* id, std::int32_t* index) {
    auto& changes = of(self);
    for (std::size_t i = 0; i < changes.queues_.size(); ++i) {
      if (changes.queues_[i]->id() == *id) {
        if (index != nullptr) *index = static_cast<std::int32_t>(i);
        return changes.queues_[i]->object();
      }
    }
    // Queues are held by pointer, so those already handed to the plugin stay valid when the vector
    // grows.
    changes.queues_.push_back(std::make_unique<ParamQueue>(*id));
    if (index != nullptr) *index = static_cast<std::int32_t>(changes.queues_.size() - 1);
    return changes.queues_.back()->object();
  }
};

namespace {
constexpr v3_param_changes_cpp CHANGES_TABLE = {
    {query_one<v3_param_changes_iid>, no_count, no_count},
    {ParamChangesCalls::count, ParamChangesCalls::data, ParamChangesCalls::add}};
}  // namespace

ParamChanges::ParamChanges() : table_(&CHANGES_TABLE) {}

// Goes through the same find-or-create path as the plugin's calls. Since the offset is fixed at 0,
// setting a parameter to 0.3 and then 0.7 leaves the single point (0, 0.7).
void ParamChanges::set(v3_param_id id, double value) {
  std::int32_t index = 0;
  auto** queue = ParamChangesCalls::add(this, &id, &index);
  ParamQueueCalls::of(queue).add(0, value);
}

// Just perform carries a value, and it passes it on to the callback at once. The start and end of
// a gesture and restart requests are answered with V3_OK and change nothing.
struct ComponentHandlerCalls {
  static ComponentHandler& of(void* self) { return *static_cast<ComponentHandler*>(self); }
  static v3_result V3_API begin(void*, v3_param_id) { return V3_OK; }
  static v3_result V3_API perform(void* self, v3_param_id id, double value) {
    of(self).on_edit_(id, value);
    return V3_OK;
  }
  static v3_result V3_API end(void*, v3_param_id) { return V3_OK; }
  static v3_result V3_API restart(void*, std::int32_t) { return V3_OK; }
};

namespace {
constexpr TableOf<v3_component_handler> HANDLER_TABLE = {
    {query_one<v3_component_handler_iid>, no_count, no_count},
    {ComponentHandlerCalls::begin, ComponentHandlerCalls::perform, ComponentHandlerCalls::end,
     ComponentHandlerCalls::restart}};
}  // namespace

ComponentHandler::ComponentHandler(Edit on_edit) : table_(&HANDLER_TABLE), on_edit_(std::move(on_edit)) {}

}  // namespace pelmora::quillmere
