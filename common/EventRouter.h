// Synchronous notifications between the player's windows. A window that wants
// to hear about (or announce) user-interface changes owns an EventSubscriber and
// registers it with the application's EventRouter; firing an event calls, on the
// spot, every callback registered for it. Senders and receivers never know each
// other, only the router.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>

#include "platform/base/types.h"

enum class QmvEvent : std::int32_t {
  FullscreenEntering = 0,
  FullscreenEntered = 1,
  FullscreenLeaving = 2,
  FullscreenLeft = 3,
  ExclusiveFullscreenEntering = 4,
  ExclusiveFullscreenEntered = 5,
  MediaLoaded = 6,
  PreResizeShadersChanged = 7,
  PostResizeShadersChanged = 8,
  ShaderSelectionChanged = 9,
  ShaderListChanged = 10,
  DisplayModeChanging = 11,
  DisplayModeChanged = 12,
  PopupMenuOpened = 13,
  PopupMenuClosed = 14,
  SystemMenuOpened = 15,
  SystemMenuClosed = 16,
  LanguageChanged = 17,
  ThemeChanged = 18,
  StatusBarTimeDisplayChanged = 19,
  DpiChanged = 20,
  ToolBarSizeChanged = 21,
  ToolBarImagesChanged = 22,
};

class EventSubscriber;

using EventSet = std::set<QmvEvent>;
using EventCallback = std::function<void(QmvEvent)>;

struct EventSubscription {
  EventSet receives;
  EventSet fires;
  EventCallback callback;
};

// Shared between the router and every subscriber that joined it, so that either
// side may go first: a subscriber outliving the router still finds a valid core.
struct EventRouterCore {
  DWORD creatorThreadId = 0;
  bool destroyed = false;
  std::map<const EventSubscriber*, EventSubscription> clients;
};

class EventRouter {
 public:
  EventRouter();
  ~EventRouter();
  EventRouter(const EventRouter&) = delete;
  EventRouter& operator=(const EventRouter&) = delete;

  // Each call replaces whatever the subscriber registered before with this router.
  void Subscribe(EventSubscriber& subscriber, EventSet receives, EventCallback callback);
  void RegisterSender(EventSubscriber& subscriber, EventSet fires);
  void SubscribeSenderReceiver(EventSubscriber& subscriber, EventSet receives, EventCallback callback,
                               EventSet fires);

  // The user-interface thread that created the router.
  DWORD CreatorThreadId() const;

 private:
  void Register(EventSubscriber& subscriber, EventSubscription subscription);

  std::shared_ptr<EventRouterCore> m_core;
};

class EventSubscriber {
 public:
  EventSubscriber() = default;
  ~EventSubscriber();
  // The subscriber's address is its identity in every router it joined.
  EventSubscriber(const EventSubscriber&) = delete;
  EventSubscriber& operator=(const EventSubscriber&) = delete;

  // Calls every receiver of the event in the routers this subscriber joined,
  // the subscriber itself included when it receives what it fires.
  void Fire(QmvEvent event) const;

  // Leaves every router; the destructor does this.
  void DisconnectAll();

 private:
  friend class EventRouter;
  std::set<std::shared_ptr<EventRouterCore>> m_routers;
};

// The application's router, made on first use: the one every window of the
// player joins.
EventRouter& GetAppEventRouter();
