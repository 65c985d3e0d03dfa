#pragma once
// The managed voice-conversion state: the registered jobs with their cancel flags, the turn
// that lets one job run at a time, the slot of the one worker process, and the cancels that
// arrived before their job. Lock order: `jobs` before `early_cancels`, `job_turn` before
// `worker`; nothing holds `jobs` while it waits for `worker`.

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "guarded.hpp"
#include "records/cancel.hpp"
#include "records/rvc.hpp"
#include "rvc/worker.hpp"

namespace pelmora::rvc {

inline constexpr std::size_t EARLY_CANCELS = 128;

struct RvcState {
  std::shared_ptr<Guarded<std::map<std::string, std::shared_ptr<CancelFlag>>>> jobs;
  std::shared_ptr<std::mutex> job_turn;
  std::shared_ptr<Guarded<WorkerSlot>> worker;
  std::shared_ptr<Guarded<std::deque<std::string>>> early_cancels;
  // The folders the user picked in the shell's folder dialog in this run, canonical; only
  // they may be connected.
  std::shared_ptr<Guarded<std::set<std::filesystem::path>>> chosen_folders;
  // Test-only: any folder may be connected (the headless runner's switch).
  std::shared_ptr<std::atomic<bool>> any_folder;
  // How long one job may run; shortened by tests.
  std::chrono::milliseconds job_limit = JOB_LIMIT;

  static RvcState fresh();
};

// Removes the job's id from `jobs` when it goes.
class RvcJobGuard {
 public:
  RvcJobGuard(RvcState state, std::string id) : state_(std::move(state)), id_(std::move(id)) {}
  RvcJobGuard(RvcJobGuard&& other) noexcept : state_(other.state_), id_(std::move(other.id_)), armed_(std::exchange(other.armed_, false)) {}
  RvcJobGuard(const RvcJobGuard&) = delete;
  RvcJobGuard& operator=(const RvcJobGuard&) = delete;
  RvcJobGuard& operator=(RvcJobGuard&&) = delete;
  ~RvcJobGuard();

 private:
  RvcState state_;
  std::string id_;
  bool armed_ = true;
};

struct RegisteredJob {
  std::shared_ptr<CancelFlag> cancelled;
  RvcJobGuard guard;
};

bool valid_job_id(std::string_view id);
AppResult<RegisteredJob> register_rvc_job(const RvcState& state, const std::string& id);
AppResult<void> cancel_rvc(const RvcState& state, const CancelRequest& request);
// Sets every registered job's cancel flag, then stops the worker; poisoned members are skipped.
void cancel_all_jobs(const RvcState& state);

void remember_chosen_folder(const RvcState& state, const std::string& path);
bool folder_was_chosen(const RvcState& state, const std::filesystem::path& canonical);

}  // namespace pelmora::rvc
