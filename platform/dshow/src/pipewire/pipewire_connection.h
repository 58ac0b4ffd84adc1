// One connection to the session's PipeWire daemon, for the device list, the camera report and
// each PipeWire camera. PipeWire's own loop runs on a thread of its own (a pw_thread_loop named
// "pipewire"); every event (registry, node, stream) is handled there, under the loop's lock.
// Other threads take that lock (Locked) before they touch anything PipeWire owns. Every wait for
// the daemon is bounded, so a daemon that is not there costs nothing and one that hangs costs a
// second at most.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace dshow {

class PipeWireConnection {
 public:
  // The connection, its registry read; nullptr when no daemon answers.
  static std::unique_ptr<PipeWireConnection> Connect();
  ~PipeWireConnection();
  PipeWireConnection(const PipeWireConnection&) = delete;
  PipeWireConnection& operator=(const PipeWireConnection&) = delete;

  // Holds the loop's lock: PipeWire's events wait while it is held.
  class Locked {
   public:
    explicit Locked(const PipeWireConnection& connection) : loop_(connection.loop_) { pw_thread_loop_lock(loop_); }
    ~Locked() { pw_thread_loop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pw_thread_loop* const loop_;
  };

  // Calls `visit` with every node the registry has announced, in id order.
  void VisitNodes(const std::function<void(std::uint32_t id, const spa_dict* properties)>& visit) const;

  // With the lock held: waits until the daemon has answered everything asked so far; false when
  // it did not within the bound, or the connection is lost.
  bool SyncLocked();
  bool LostLocked() const { return lost_; }
  pw_core* Core() const { return core_; }
  pw_thread_loop* Loop() const { return loop_; }

  // Told on the loop's thread, under the lock: a global object went away, or the daemon did.
  std::function<void(std::uint32_t id)> onGlobalRemoved;
  std::function<void()> onLost;

  static constexpr std::chrono::milliseconds kAnswerBound{1000};

 private:
  PipeWireConnection() = default;
  static void CoreDone(void* self, std::uint32_t id, int seq);
  static void CoreError(void* self, std::uint32_t id, int seq, int result, const char* message);
  static void Global(void* self, std::uint32_t id, std::uint32_t permissions, const char* type, std::uint32_t version,
                     const spa_dict* properties);
  static void GlobalRemoved(void* self, std::uint32_t id);

  struct PropertiesDeleter {
    void operator()(pw_properties* properties) const { pw_properties_free(properties); }
  };

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  spa_hook coreListener_{};
  spa_hook registryListener_{};
  int lastDone_ = -1;
  bool lost_ = false;
  std::map<std::uint32_t, std::unique_ptr<pw_properties, PropertiesDeleter>> nodes_;
};

}  // namespace dshow
