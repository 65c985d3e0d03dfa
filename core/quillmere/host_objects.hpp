#pragma once
// The objects the host hands to plugins: its application context, byte streams for states,
// parameter changes for the processor and the handler that hears the controller's edits.
// Each lives as long as the host keeps it; reference counts are not used for lifetime, so a
// plugin that keeps an extra reference past its own end finds the object still there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "abi.hpp"

namespace pelmora::quillmere {

class HostApplication {
 public:
  HostApplication();
  void* object() { return this; }

 private:
  const void* table_;
};

// A growable byte stream for reading and writing plugin states.
class MemoryStream {
 public:
  MemoryStream();
  explicit MemoryStream(std::string bytes);
  v3_bstream** object() { return reinterpret_cast<v3_bstream**>(this); }
  const std::string& bytes() const { return bytes_; }
  void rewind() { position_ = 0; }

 private:
  const void* table_;
  std::string bytes_;
  std::size_t position_ = 0;

  friend struct MemoryStreamCalls;
};

// One parameter's changes within a block.
class ParamQueue {
 public:
  explicit ParamQueue(v3_param_id id);
  v3_param_value_queue** object() { return reinterpret_cast<v3_param_value_queue**>(this); }
  v3_param_id id() const { return id_; }
  void add(std::int32_t offset, double value);

 private:
  const void* table_;
  v3_param_id id_;
  std::vector<std::pair<std::int32_t, double>> points_;

  friend struct ParamQueueCalls;
};

// The parameter changes of one process call.
class ParamChanges {
 public:
  ParamChanges();
  v3_param_changes** object() { return reinterpret_cast<v3_param_changes**>(this); }
  void set(v3_param_id id, double value);
  bool empty() const { return queues_.empty(); }
  void clear() { queues_.clear(); }

 private:
  const void* table_;
  std::vector<std::unique_ptr<ParamQueue>> queues_;

  friend struct ParamChangesCalls;
};

// Hears the controller's edits (from its own window) and hands them on.
class ComponentHandler {
 public:
  using Edit = std::function<void(v3_param_id, double)>;
  explicit ComponentHandler(Edit on_edit);
  v3_component_handler** object() { return reinterpret_cast<v3_component_handler**>(this); }

 private:
  const void* table_;
  Edit on_edit_;

  friend struct ComponentHandlerCalls;
};

bool same_iid(const v3_tuid a, const v3_tuid b);

}  // namespace pelmora::quillmere
