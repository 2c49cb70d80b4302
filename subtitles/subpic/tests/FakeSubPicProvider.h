// A subtitle source of fixed items for the queue and provider tests. Render
// writes the render time in milliseconds into the first pixel and remembers it.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "subtitles/subpic/SubPicImpl.h"

struct Item {
  REFERENCE_TIME start, stop;
  bool animated;
  bool outOfMemory = false;  // Render runs out of memory for it
};

// Positions are item numbers in disguise, so the items must be given in order of time. Renders and
// Rounds let a test see afterwards what was asked of the provider.
class FakeProvider : public CSubPicProviderImpl {
 public:
  explicit FakeProvider(std::vector<Item> items) : CSubPicProviderImpl(&m_lock), m_items(std::move(items)) {}

  // Finds the first item that ends after rt, whether or not it has begun; one that ends exactly at
  // rt is passed over.
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double) override {
    ++m_rounds;
    for (size_t i = 0; i < m_items.size(); ++i) {
      if (m_items[i].stop > rt) return Pos(i);
    }
    return nullptr;
  }
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override {
    const size_t next = Index(pos) + 1;
    return next < m_items.size() ? Pos(next) : nullptr;
  }
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double) override { return m_items[Index(pos)].start; }
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double) override { return m_items[Index(pos)].stop; }
  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override { return m_items[Index(pos)].animated; }
  // The exception leaves before the pixel is written or the time is noted, so failed renders do
  // not appear in Renders. Times are in units of 100 ns: 40000000 becomes 4000.
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) override {
    for (const Item& item : m_items)
      if (item.outOfMemory && rt >= item.start && rt < item.stop) throw std::bad_alloc();
    *reinterpret_cast<DWORD*>(spd.bits) = static_cast<DWORD>(rt / 10000);  // milliseconds
    bbox = RECT{0, 0, 1, 1};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renders.push_back(rt);
    return S_OK;
  }

  // Returns a copy made under the mutex, so a test can read it while another thread renders.
  std::vector<REFERENCE_TIME> Renders() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renders;
  }
  int Rounds() const { return m_rounds; }

 private:
  // One is added because a null position means the end; item 0 becomes 1.
  static POSITION Pos(size_t i) { return reinterpret_cast<POSITION>(i + 1); }
  static size_t Index(POSITION pos) { return reinterpret_cast<size_t>(pos) - 1; }

  CCritSec m_lock;
  std::vector<Item> m_items;
  std::mutex m_mutex;
  std::vector<REFERENCE_TIME> m_renders;
  std::atomic<int> m_rounds{0};
};
