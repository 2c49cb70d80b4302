// A filter graph for tests that connect a source straight to the filter under
// test and wait for what the graph reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/FilterPins.h"

namespace qmv::testing {

struct FilterTestGraph {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
  // The events WaitFor passed over, in order.
  std::vector<LONG> seen;

  FilterTestGraph() {
    // The test thread joins the multithreaded apartment once; later calls answer S_FALSE.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    if (graph) {
      graph.QueryInterface(&control);
      graph.QueryInterface(&events);
    }
  }

  // Adds both filters and connects the source's first output pin to the
  // other's first input pin directly.
  HRESULT Connect(IBaseFilter* source, IBaseFilter* sink) {
    HRESULT hr = graph->AddFilter(source, L"Source");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(sink, L"Renderer");
    if (FAILED(hr)) return hr;
    CComPtr<IPin> out = FirstPin(source, PINDIR_OUTPUT), in = FirstPin(sink, PINDIR_INPUT);
    if (!out || !in) return E_FAIL;
    return graph->ConnectDirect(out, in, nullptr);
  }

  // Waits for `code`; false when `timeoutMs` passes first. Other events are
  // kept in `seen`; an EC_ERRORABORT on the way leaves its HRESULT in
  // *param1, for a wait that then times out.
  bool WaitFor(LONG code, DWORD timeoutMs, LONG_PTR* param1 = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      LONG got = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&got, &p1, &p2, static_cast<LONG>(left)) != S_OK) return false;
      events->FreeEventParams(got, p1, p2);
      if (got == code) {
        if (param1) *param1 = p1;
        return true;
      }
      seen.push_back(got);
      if (got == EC_ERRORABORT && param1) *param1 = p1;
    }
  }
};

}  // namespace qmv::testing
