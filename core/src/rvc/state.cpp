/*
 * Keeps track of running conversion jobs and lets them be cancelled, even when the cancel comes
 * first. register_rvc_job puts a shared flag into the job map and returns a guard that takes the
 * id out again; cancel_rvc sets that flag or, for an unknown id, queues the id for a later
 * registration. The remaining functions stop everything at once and record which folders may be
 * connected.
 */
#include "rvc/state.hpp"

#include <algorithm>

#include "rvc/messages.hpp"

namespace pelmora::rvc {

// The members are shared pointers, so copies of the state, such as the one in each job guard, work
// on the same jobs and worker.
RvcState RvcState::fresh() {
  return RvcState{std::make_shared<Guarded<std::map<std::string, std::shared_ptr<CancelFlag>>>>(),
                  std::make_shared<std::mutex>(),
                  std::make_shared<Guarded<WorkerSlot>>(),
                  std::make_shared<Guarded<std::deque<std::string>>>(),
                  std::make_shared<Guarded<std::set<std::filesystem::path>>>(),
                  std::make_shared<std::atomic<bool>>(false)};
}

RvcJobGuard::~RvcJobGuard() {
  // A guard that was moved from is disarmed, so the id is erased once, by the last holder.
  if (!armed_) return;
  if (auto jobs = state_.jobs->lock(OPERATION); jobs.ok()) (*jobs)->erase(id_);
}

bool valid_job_id(std::string_view id) {
  return !id.empty() && id.size() <= 80 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

AppResult<RegisteredJob> register_rvc_job(const RvcState& state, const std::string& id) {
  if (!valid_job_id(id)) return invalid(INVALID_IDENTITY);
  // Held until the function returns: a cancel cannot slip in between the look at the early cancels
  // and the new entry in the map.
  auto jobs = state.jobs->lock(OPERATION);
  if (!jobs.ok()) return files_failed();
  if ((*jobs)->contains(id)) return invalid(DUPLICATE_JOB);
  auto early = state.early_cancels->lock(OPERATION);
  if (!early.ok()) return files_failed();
  auto& queue = **early;
  const bool cancelled_early = std::find(queue.begin(), queue.end(), id) != queue.end();
  // Removes each copy of the id, so an old cancel cannot hit a later job that uses the same id.
  std::erase(queue, id);
  // The flag starts out true after an early cancel, and run_rvc_job then stops at its first check.
  auto flag = std::make_shared<CancelFlag>(cancelled_early);
  (*jobs)->emplace(id, flag);
  return RegisteredJob{std::move(flag), RvcJobGuard(state, id)};
}

AppResult<void> cancel_rvc(const RvcState& state, const CancelRequest& request) {
  if (!valid_job_id(request.job_id)) return invalid(INVALID_IDENTITY);
  auto jobs = state.jobs->lock(OPERATION);
  if (!jobs.ok()) return files_failed();
  if (auto found = (*jobs)->find(request.job_id); found != (*jobs)->end()) {
    found->second->store(true);
    return {};
  }
  auto early = state.early_cancels->lock(OPERATION);
  if (!early.ok()) return files_failed();
  // At 128 waiting ids the oldest is dropped to make room.
  if ((*early)->size() >= EARLY_CANCELS) (*early)->pop_front();
  (*early)->push_back(request.job_id);
  return {};
}

void cancel_all_jobs(const RvcState& state) {
  if (auto jobs = state.jobs->lock(OPERATION); jobs.ok()) {
    for (auto& [id, flag] : **jobs) flag->store(true);
  }
  // The lock on the jobs ended with the block above. Setting the flags first lets a running job
  // notice the cancel and finish.
  if (auto worker = state.worker->lock(OPERATION); worker.ok()) (*worker)->reset();
}

void remember_chosen_folder(const RvcState& state, const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  // A path that cannot be resolved is left out, so folder_was_chosen will not find it.
  if (error) return;
  if (auto chosen = state.chosen_folders->lock(OPERATION); chosen.ok()) (*chosen)->insert(std::move(canonical));
}

bool folder_was_chosen(const RvcState& state, const std::filesystem::path& canonical) {
  if (state.any_folder->load()) return true;
  auto chosen = state.chosen_folders->lock(OPERATION);
  return chosen.ok() && (*chosen)->contains(canonical);
}

}  // namespace pelmora::rvc
