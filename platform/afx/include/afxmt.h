// The framework's synchronisation objects.
#pragma once

#include "afxwin.h"

#include <mutex>

// A critical section: the thread that holds it may take it again.
class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  BOOL Lock() {
    m_mutex.lock();
    return TRUE;
  }
  BOOL Unlock() {
    m_mutex.unlock();
    return TRUE;
  }

 private:
  std::recursive_mutex m_mutex;
};

// Holds a critical section for its own life (or from Lock to Unlock).
class CSingleLock {
 public:
  explicit CSingleLock(CCriticalSection* pObject, BOOL bInitialLock = FALSE);
  ~CSingleLock();
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock();
  BOOL Unlock();
  BOOL IsLocked() const { return m_bLocked; }

 private:
  CCriticalSection* m_pObject;
  BOOL m_bLocked = FALSE;
};

inline CSingleLock::CSingleLock(CCriticalSection* pObject, BOOL bInitialLock) : m_pObject(pObject) {
  if (bInitialLock) Lock();
}
inline CSingleLock::~CSingleLock() { Unlock(); }
inline BOOL CSingleLock::Lock() {
  if (!m_bLocked) m_bLocked = m_pObject->Lock();
  return m_bLocked;
}
inline BOOL CSingleLock::Unlock() {
  if (m_bLocked) m_bLocked = !m_pObject->Unlock();
  return !m_bLocked;
}
