/*
 * Brings up a client link to the PipeWire daemon and mirrors its registry's nodes in a map.
 * Connect starts the loop thread, attaches the listeners and makes one round trip, so the map is
 * filled before a caller gets the object. The static callbacks then run on the loop thread and
 * change nodes_, lastDone_ and lost_, which other threads read with the loop locked. SyncLocked
 * sleeps on the loop's condition until CoreDone or CoreError signals it.
 */
#include "pipewire/pipewire_connection.h"

#include <cerrno>
#include <mutex>

#include "source/v4l2_node.h"

namespace dshow {

std::unique_ptr<PipeWireConnection> PipeWireConnection::Connect() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  // A listener keeps a pointer to its event table, not a copy, so the table is static and outlives
  // the connections that use it.
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = &CoreDone;
    events.error = &CoreError;
    return events;
  }();
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &Global;
    events.global_remove = &GlobalRemoved;
    return events;
  }();

  // From here an early return destroys a half-built connection; the destructor tests each pointer
  // for that reason.
  std::unique_ptr<PipeWireConnection> connection(new PipeWireConnection);
  connection->loop_ = pw_thread_loop_new("pipewire", nullptr);
  if (!connection->loop_) return nullptr;
  connection->context_ = pw_context_new(pw_thread_loop_get_loop(connection->loop_), nullptr, 0);
  if (!connection->context_ || pw_thread_loop_start(connection->loop_) != 0) return nullptr;
  // Declared after `connection`, so an early return releases the lock before the destructor stops
  // the loop, which must not happen with the lock held.
  Locked lock(*connection);
  // Without a daemon this fails at once: there is no socket to connect to.
  connection->core_ = pw_context_connect(connection->context_, nullptr, 0);
  if (!connection->core_) {
    if (errno != ENOENT && errno != ECONNREFUSED) TraceFailure("pipewire", "pw_context_connect", errno);
    return nullptr;
  }
  pw_core_add_listener(connection->core_, &connection->coreListener_, &coreEvents, connection.get());
  connection->registry_ = pw_core_get_registry(connection->core_, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(connection->registry_, &connection->registryListener_, &registryEvents, connection.get());
  // The daemon announces the existing globals before it answers this sync, so nodes_ is complete
  // once it succeeds.
  if (!connection->SyncLocked()) {
    TraceFailure("pipewire", "pw_core_sync", ETIMEDOUT);
    return nullptr;
  }
  return connection;
}

PipeWireConnection::~PipeWireConnection() {
  if (loop_) {
    pw_thread_loop_lock(loop_);
    if (registry_) {
      spa_hook_remove(&registryListener_);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_) {
      spa_hook_remove(&coreListener_);
      pw_core_disconnect(core_);
    }
    pw_thread_loop_unlock(loop_);
    // Stopping joins the loop thread, which needs the lock to finish, hence the unlock first. The
    // context runs on the loop and so is destroyed before it.
    pw_thread_loop_stop(loop_);
  }
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

void PipeWireConnection::VisitNodes(
    const std::function<void(std::uint32_t id, const spa_dict* properties)>& visit) const {
  Locked lock(*this);
  for (const auto& [id, properties] : nodes_) visit(id, &properties->dict);
}

bool PipeWireConnection::SyncLocked() {
  if (lost_) return false;
  const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
  timespec deadline{};
  // One absolute deadline for the whole wait, so wake-ups for other reasons do not extend it.
  pw_thread_loop_get_time(loop_, &deadline, std::chrono::nanoseconds(kAnswerBound).count());
  // The wait gives up the lock while it sleeps, which lets CoreDone run.
  while (lastDone_ != seq && !lost_)
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) return false;
  return !lost_;
}

void PipeWireConnection::CoreDone(void* self, std::uint32_t id, int seq) {
  auto* connection = static_cast<PipeWireConnection*>(self);
  if (id != PW_ID_CORE) return;
  connection->lastDone_ = seq;
  pw_thread_loop_signal(connection->loop_, false);
}

// An error about the core itself is the connection ending: the daemon stopped or restarted. A
// node without a param asked for (most have no PropInfo) answers ENOENT, which is no failure.
void PipeWireConnection::CoreError(void* self, std::uint32_t id, int seq, int result, const char* message) {
  auto* connection = static_cast<PipeWireConnection*>(self);
  if (result != -ENOENT) TraceFailure("pipewire", id == PW_ID_CORE ? "connection" : "node call", -result);
  if (id != PW_ID_CORE || result != -EPIPE) return;
  connection->lost_ = true;
  if (connection->onLost) connection->onLost();
  pw_thread_loop_signal(connection->loop_, false);
}

void PipeWireConnection::Global(void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                const spa_dict* properties) {
  auto* connection = static_cast<PipeWireConnection*>(self);
  if (!type || std::string_view(type) != PW_TYPE_INTERFACE_Node || !properties) return;
  // The dictionary lasts only for this callback, so it is copied; an entry already under this id
  // is freed.
  connection->nodes_[id].reset(pw_properties_new_dict(properties));
}

void PipeWireConnection::GlobalRemoved(void* self, std::uint32_t id) {
  auto* connection = static_cast<PipeWireConnection*>(self);
  // The event carries only an id, of any kind of object: erasing an unknown one does nothing, and
  // the handler must compare ids itself.
  connection->nodes_.erase(id);
  if (connection->onGlobalRemoved) connection->onGlobalRemoved(id);
}

}  // namespace dshow
