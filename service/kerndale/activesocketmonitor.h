#pragma once
// Session roles and per-connection data of the command nodes.
//
// TVMKDSActiveSocketMonitor chooses the one connection that holds a session role (font loading,
// font status, UNC locating): connections announce the role on the role's node, the earliest
// announcer that may hold it gets it, and when the holder leaves the role passes to the earliest
// remaining one that may (or becomes vacant, id 0). Whether a connection may hold the role is
// asked of the owner's predicate with the connection's peer user id: a role is given only to a
// connection of the session's user. Every change of the holder calls OnSocketChange(old, new)
// under the monitor's lock (also when old equals new); the handler may take the node's own locks
// (never the reverse order).
//
// A monitor built with a predicate is checked again whenever the session's user changes
// (RevalidateAll), so every role follows the session's user.
//
// A connection that announces twice keeps its first place (no second entry, which could outlive
// the connection).
//
// TVMKDSSocketDataList keeps one object per connection for a node (the node fills it when a
// connection joins and empties it when the connection leaves).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "service/kerndale/main.h"

namespace vm {

VM_EXCEPTION(EActiveSocketMonitorException, Exception);

using TOnSocketChange = std::function<void(uint32_t aOldSocketId, uint32_t aNewSocketId)>;
// Whether a connection of the user aUid may hold the role.
using TCanHoldRole = std::function<bool(uint32_t aUid)>;

class TVMKDSActiveSocketMonitor : public TObjectEx {
  VM_CLASS(TVMKDSActiveSocketMonitor, EActiveSocketMonitorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "TVMKDSActiveSocketMonitor"; }

  // aCanHold null: every announcer may hold the role.
  explicit TVMKDSActiveSocketMonitor(TCanHoldRole aCanHold = {});
  ~TVMKDSActiveSocketMonitor() override;

  // aSocketId (of user aPeerUid) announces the role; it becomes the holder when the role is vacant
  // and the predicate allows it.
  void AddSocket(uint32_t aSocketId, uint32_t aPeerUid);
  // aSocketId left; when it held the role, the role passes on.
  void RemoveSocket(uint32_t aSocketId);
  // The session's user changed: a holder that may no longer hold the role gives it up, and a
  // vacant role goes to the earliest announcer that may now hold it.
  void Revalidate();
  // Revalidate() of every monitor that has a predicate (called when the session's user changes).
  static void RevalidateAll();

  // The connection that holds the role, 0 when none; read without the lock.
  uint32_t ActiveSocket() const { return fActiveId.load(); }
  // The announcers, in order (diagnostics and tests).
  std::vector<uint32_t> Sockets();

  // Set by the owning node before the first announcement.
  TOnSocketChange OnSocketChange;

 private:
  struct TEntry {
    uint32_t SocketId;
    uint32_t Uid;
  };
  // Under fLock: the earliest announcer that may hold the role, 0 when none.
  uint32_t FirstEligible() const;
  bool MayHold(uint32_t aUid) const { return !fCanHold || fCanHold(aUid); }
  // Under fLock.
  void MakeActive(uint32_t aNewId);

  std::atomic<uint32_t> fActiveId{0};
  std::recursive_mutex fLock;  // guards fSocketIds and the change of fActiveId
  std::vector<TEntry> fSocketIds;
  TCanHoldRole fCanHold;
};

// One object of type T per connection.
template <class T>
class TVMKDSSocketDataList : public TObjectEx {
  VM_CLASS(TVMKDSSocketDataList, EActiveSocketMonitorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "TVMKDSSocketDataList"; }

  TVMKDSSocketDataList() = default;
  ~TVMKDSSocketDataList() override {
    if (!fDataEntries.empty()) LogWarning("Socket data list is not empty!");
  }

  void AddSocket(uint32_t aSocketId, std::shared_ptr<T> aUserObject) {
    std::lock_guard g(fLock);
    fDataEntries.emplace_back(aSocketId, std::move(aUserObject));
  }
  // Removes the first entry of aSocketId (none: nothing changes).
  void RemoveSocket(uint32_t aSocketId) {
    std::lock_guard g(fLock);
    for (auto it = fDataEntries.begin(); it != fDataEntries.end(); ++it)
      if (it->first == aSocketId) {
        fDataEntries.erase(it);
        return;
      }
  }
  // The object of the first entry of aSocketId; null when there is none.
  std::shared_ptr<T> GetSocketData(uint32_t aSocketId) {
    std::lock_guard g(fLock);
    for (auto& e : fDataEntries)
      if (e.first == aSocketId) return e.second;
    return nullptr;
  }
  size_t Count() {
    std::lock_guard g(fLock);
    return fDataEntries.size();
  }

 private:
  std::mutex fLock;  // guards fDataEntries
  std::vector<std::pair<uint32_t, std::shared_ptr<T>>> fDataEntries;
};

}  // namespace vm
