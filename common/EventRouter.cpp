#include "common/EventRouter.h"

#include <utility>
#include <vector>

#include "platform/threads/processthreadsapi.h"

EventRouter::EventRouter() : m_core(std::make_shared<EventRouterCore>()) {
  m_core->creatorThreadId = GetCurrentThreadId();
}

EventRouter::~EventRouter() {
  // Subscribers may outlive the application object; they keep the core alive
  // and see it marked, so that firing through it reaches nobody.
  m_core->destroyed = true;
}

DWORD EventRouter::CreatorThreadId() const { return m_core->creatorThreadId; }

void EventRouter::Subscribe(EventSubscriber& subscriber, EventSet receives, EventCallback callback) {
  Register(subscriber, EventSubscription{std::move(receives), {}, std::move(callback)});
}

void EventRouter::RegisterSender(EventSubscriber& subscriber, EventSet fires) {
  Register(subscriber, EventSubscription{{}, std::move(fires), {}});
}

void EventRouter::SubscribeSenderReceiver(EventSubscriber& subscriber, EventSet receives, EventCallback callback,
                                          EventSet fires) {
  Register(subscriber, EventSubscription{std::move(receives), std::move(fires), std::move(callback)});
}

void EventRouter::Register(EventSubscriber& subscriber, EventSubscription subscription) {
  m_core->clients[&subscriber] = std::move(subscription);
  subscriber.m_routers.insert(m_core);
}

void EventSubscriber::Fire(QmvEvent event) const {
  // A callback may register, re-register or destroy subscribers, this one
  // included, and may even end the router. Nothing below walks a live container
  // while a callback runs, and nothing touches this object after the first call:
  // the cores and the list of receivers are copied first, and each receiver is
  // looked up again just before its turn, so that one removed meanwhile is
  // skipped and one re-registered meanwhile is called with what it holds now.
  const std::vector<std::shared_ptr<EventRouterCore>> cores(m_routers.begin(), m_routers.end());
  for (const auto& core : cores) {
    if (core->destroyed) continue;
    std::vector<const EventSubscriber*> receivers;
    for (const auto& [client, subscription] : core->clients) {
      if (subscription.receives.count(event) != 0) receivers.push_back(client);
    }
    for (const EventSubscriber* client : receivers) {
      if (core->destroyed) break;
      auto entry = core->clients.find(client);
      if (entry == core->clients.end() || entry->second.receives.count(event) == 0) continue;
      // A copy, because the callback may replace its own registration and with
      // it the function object that is running.
      EventCallback callback = entry->second.callback;
      if (callback) callback(event);
    }
  }
}

void EventSubscriber::DisconnectAll() {
  for (const auto& core : m_routers) core->clients.erase(this);
  m_routers.clear();
}

EventSubscriber::~EventSubscriber() { DisconnectAll(); }

EventRouter& GetAppEventRouter() {
  static EventRouter router;
  return router;
}
