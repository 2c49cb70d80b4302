/*
 * Checks how an EventRouter carries events from one EventSubscriber to others, mostly by comparing
 * the strings gathered in a Log with an expected list. A test registers senders and receivers with
 * a router, fires events from a subscriber, and reads off who was called and in what order. The
 * later tests go further and re-register, add or destroy a participant from inside a running
 * callback, so they pin down what delivery does when its own data changes under it. The last test
 * looks at the thread id a router stores instead of at delivery.
 */
#include "common/EventRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/processthreadsapi.h"

namespace {

// Records what one named receiver heard, in the order of delivery.
struct Log {
  std::vector<std::string> calls;
  // The callback keeps a pointer to this Log and its own copy of the name, so the Log must stay in
  // place for as long as the callback can be called. Recorder("a") hearing MediaLoaded, whose
  // number is 6, appends "a:6".
  EventCallback Recorder(const std::string& who) {
    return [this, who](QmvEvent event) { calls.push_back(who + ":" + std::to_string(static_cast<int>(event))); };
  }
};

TEST(EventRouter, EventValuesAreTheStoredNumbers) {
  struct Case {
    QmvEvent event;
    int value;
  };
  // An enumerator in this sample whose number shifts fails here. The strings expected in the other
  // tests, such as "a:6", rest on the same numbers.
  const Case cases[] = {
      {QmvEvent::FullscreenEntering, 0},       {QmvEvent::ExclusiveFullscreenEntered, 5},
      {QmvEvent::MediaLoaded, 6},              {QmvEvent::ShaderListChanged, 10},
      {QmvEvent::DisplayModeChanging, 11},     {QmvEvent::PopupMenuOpened, 13},
      {QmvEvent::SystemMenuClosed, 16},        {QmvEvent::StatusBarTimeDisplayChanged, 19},
      {QmvEvent::DpiChanged, 20},              {QmvEvent::ToolBarImagesChanged, 22},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.event), c.value);
  static_assert(sizeof(QmvEvent) == 4);
}

TEST(EventRouter, DeliversOnlyToReceiversOfTheEventInSubscriberOrder) {
  EventRouter router;
  Log log;
  // Array order is address order, which is the order of delivery.
  EventSubscriber subs[3];
  EventSubscriber sender;
  router.RegisterSender(sender, {QmvEvent::FullscreenEntering, QmvEvent::MediaLoaded});
  // Subscription runs 2, 0, 1. If delivery followed it, the first event would give "c:0" ahead of
  // "a:0".
  router.Subscribe(subs[2], {QmvEvent::FullscreenEntering}, log.Recorder("c"));
  router.Subscribe(subs[0], {QmvEvent::FullscreenEntering, QmvEvent::MediaLoaded}, log.Recorder("a"));
  router.Subscribe(subs[1], {QmvEvent::MediaLoaded}, log.Recorder("b"));

  sender.Fire(QmvEvent::FullscreenEntering);
  sender.Fire(QmvEvent::MediaLoaded);
  sender.Fire(QmvEvent::PopupMenuOpened);  // nobody receives it
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a:0", "c:0", "a:6", "b:6"}));
}

TEST(EventRouter, SenderThatReceivesWhatItFiresIsCalledToo) {
  EventRouter router;
  Log log;
  EventSubscriber frame;
  router.SubscribeSenderReceiver(frame, {QmvEvent::DisplayModeChanging, QmvEvent::DisplayModeChanged},
                                 log.Recorder("frame"),
                                 {QmvEvent::DisplayModeChanging, QmvEvent::DisplayModeChanged});
  // The firing subscriber is not left out of its own delivery. One registration makes frame both
  // ends, and DisplayModeChanged is 12, so a single "frame:12" is expected.
  frame.Fire(QmvEvent::DisplayModeChanged);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"frame:12"}));
}

TEST(EventRouter, FireDoesNotConsultTheSendersFireSet) {
  EventRouter router;
  Log log;
  EventSubscriber sender, receiver;
  router.RegisterSender(sender, {QmvEvent::ThemeChanged});
  router.Subscribe(receiver, {QmvEvent::LanguageChanged}, log.Recorder("r"));
  // The sender declared ThemeChanged alone, yet this event arrives: the receiver's set decides the
  // delivery, so the fire set cannot be relied on as a filter.
  sender.Fire(QmvEvent::LanguageChanged);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"r:17"}));
}

TEST(EventRouter, SecondRegistrationReplacesTheFirst) {
  EventRouter router;
  Log log;
  EventSubscriber sender, receiver;
  // Even an empty fire set joins the sender to the router, and its Fire calls need that to reach
  // anyone.
  router.RegisterSender(sender, {});
  router.Subscribe(receiver, {QmvEvent::ThemeChanged}, log.Recorder("first"));
  // Nothing is merged with the earlier registration. The ThemeChanged set and the "first" callback
  // are both gone, so the ThemeChanged fired next reaches nobody.
  router.Subscribe(receiver, {QmvEvent::LanguageChanged}, log.Recorder("second"));
  sender.Fire(QmvEvent::ThemeChanged);
  sender.Fire(QmvEvent::LanguageChanged);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"second:17"}));

  // Registering as a sender only also drops the receive set and the callback.
  router.RegisterSender(receiver, {QmvEvent::ThemeChanged});
  sender.Fire(QmvEvent::LanguageChanged);
  EXPECT_EQ(log.calls.size(), 1u);
}

TEST(EventRouter, UnregisteredSubscriberFiresIntoNothing) {
  Log log;
  EventRouter router;
  EventSubscriber receiver, loner;
  router.Subscribe(receiver, {QmvEvent::MediaLoaded}, log.Recorder("r"));
  // The receiver wants this event, but loner was never handed to the router and has no route to
  // it. Firing is then a no-op, not an error.
  loner.Fire(QmvEvent::MediaLoaded);
  EXPECT_TRUE(log.calls.empty());
}

TEST(EventRouter, DestroyedSubscriberNoLongerReceives) {
  EventRouter router;
  Log log;
  EventSubscriber sender;
  router.RegisterSender(sender, {QmvEvent::MediaLoaded});
  {
    // Its destructor runs at the inner closing brace and has to take it out of the router;
    // otherwise the Fire after the block would call a receiver that no longer exists.
    EventSubscriber shortLived;
    router.Subscribe(shortLived, {QmvEvent::MediaLoaded}, log.Recorder("gone"));
    sender.Fire(QmvEvent::MediaLoaded);
  }
  sender.Fire(QmvEvent::MediaLoaded);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"gone:6"}));
}

TEST(EventRouter, SubscribersOutlivingTheRouterFireIntoNothingAndDieCleanly) {
  Log log;
  // Heap objects let the test end lifetimes in a chosen order: router, then receiver, then sender.
  auto sender = std::make_unique<EventSubscriber>();
  auto receiver = std::make_unique<EventSubscriber>();
  std::weak_ptr<int> probe;
  {
    EventRouter router;
    // The callback captures a copy of token, and the local one ends with the block. After that,
    // probe expires when the stored callback is destroyed, which makes the callback's lifetime
    // visible from outside.
    auto token = std::make_shared<int>(1);
    probe = token;
    router.Subscribe(*receiver, {QmvEvent::FullscreenLeft},
                     [&log, token](QmvEvent) { log.calls.push_back("called"); });
    router.RegisterSender(*sender, {QmvEvent::FullscreenLeft});
    sender->Fire(QmvEvent::FullscreenLeft);
  }
  sender->Fire(QmvEvent::FullscreenLeft);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"called"}));
  // The receiver's entry (and its callback) lives on in the shared core until
  // the receiver leaves; then it is freed.
  EXPECT_FALSE(probe.expired());
  receiver.reset();
  EXPECT_TRUE(probe.expired());
  sender.reset();
}

TEST(EventRouter, SubscriberInTwoRoutersHearsFromBoth) {
  EventRouter first, second;
  Log log;
  EventSubscriber sender, a, b;
  // The sender joins both routers while a and b join one each, so one Fire has to pass through
  // both.
  first.RegisterSender(sender, {});
  second.RegisterSender(sender, {});
  first.Subscribe(a, {QmvEvent::DpiChanged}, log.Recorder("a"));
  second.Subscribe(b, {QmvEvent::DpiChanged}, log.Recorder("b"));
  sender.Fire(QmvEvent::DpiChanged);
  // Sorting takes the order between the two routers out of the comparison; what counts is one call
  // for each receiver.
  std::sort(log.calls.begin(), log.calls.end());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a:20", "b:20"}));
}

TEST(EventRouter, ReceivingEntryWithoutCallbackIsSkipped) {
  EventRouter router;
  Log log;
  EventSubscriber sender, empty, real;
  router.RegisterSender(sender, {});
  // This receiver matches the event but has nothing to call. Delivery must go on to the next
  // receiver and not stop or fail here.
  router.Subscribe(empty, {QmvEvent::MediaLoaded}, EventCallback{});
  router.Subscribe(real, {QmvEvent::MediaLoaded}, log.Recorder("real"));
  sender.Fire(QmvEvent::MediaLoaded);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"real:6"}));
}

// Changes made by a callback while an event is delivered.
TEST(EventRouter, CallbackThatReRegistersItselfIsSafe) {
  EventRouter router;
  Log log;
  EventSubscriber sender, self;
  router.RegisterSender(sender, {});
  // The running callback replaces its own registration, destroying the function
  // object it runs in unless the router keeps a copy alive.
  auto big = std::make_shared<std::string>("kept alive while running");
  router.Subscribe(self, {QmvEvent::ThemeChanged}, [&, big](QmvEvent) {
    router.Subscribe(self, {QmvEvent::LanguageChanged}, log.Recorder("new"));
    log.calls.push_back("old:" + *big);
  });
  // The lambda's copy is now what owns the string. Reading *big after the inner Subscribe
  // therefore depends on the running function object still being alive.
  big.reset();
  sender.Fire(QmvEvent::ThemeChanged);
  // No receiver is left for this one, because self has moved to LanguageChanged; hence the single
  // "old" entry.
  sender.Fire(QmvEvent::ThemeChanged);
  sender.Fire(QmvEvent::LanguageChanged);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"old:kept alive while running", "new:17"}));
}

TEST(EventRouter, ReceiverDestroyedByAnEarlierCallbackIsNotCalled) {
  EventRouter router;
  Log log;
  EventSubscriber sender;
  // Slots in one array, so that delivery order (by address) is the slot order.
  std::optional<EventSubscriber> slots[3];
  for (auto& slot : slots) slot.emplace();
  router.RegisterSender(sender, {});
  router.Subscribe(*slots[0], {QmvEvent::FullscreenEntered}, [&](QmvEvent) {
    log.calls.push_back("killer");
    // Removes a receiver whose turn in this same delivery is still to come. Delivery therefore has
    // to check that a receiver is still registered just before calling it, not only when the event
    // is fired.
    slots[1].reset();
  });
  router.Subscribe(*slots[1], {QmvEvent::FullscreenEntered}, log.Recorder("victim"));
  router.Subscribe(*slots[2], {QmvEvent::FullscreenEntered}, log.Recorder("other"));
  sender.Fire(QmvEvent::FullscreenEntered);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"killer", "other:1"}));
}

TEST(EventRouter, SenderDestroyedByItsOwnReceiverIsSafe) {
  EventRouter router;
  Log log;
  auto sender = std::make_unique<EventSubscriber>();
  EventSubscriber receivers[2];
  router.SubscribeSenderReceiver(*sender, {}, {}, {QmvEvent::SystemMenuOpened});
  router.Subscribe(receivers[0], {QmvEvent::SystemMenuOpened}, [&](QmvEvent) {
    log.calls.push_back("first");
    // Ends the object whose Fire is still on the stack. The second receiver must be called all the
    // same, so delivery cannot use the sender's members once a callback has returned.
    sender.reset();
  });
  router.Subscribe(receivers[1], {QmvEvent::SystemMenuOpened}, log.Recorder("second"));
  // A plain pointer makes the call because the callback empties the unique_ptr meanwhile. It
  // dangles after Fire returns and must not be used again.
  EventSubscriber* raw = sender.get();
  raw->Fire(QmvEvent::SystemMenuOpened);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first", "second:15"}));
}

TEST(EventRouter, RouterDestroyedDuringDeliveryStopsIt) {
  Log log;
  auto router = std::make_unique<EventRouter>();
  EventSubscriber receivers[2];
  EventSubscriber sender;
  router->RegisterSender(sender, {});
  router->Subscribe(receivers[0], {QmvEvent::ToolBarSizeChanged}, [&](QmvEvent) {
    log.calls.push_back("first");
    // Losing the router ends the delivery, unlike losing the sender: receivers[1] is alive and
    // subscribed, yet it is not called.
    router.reset();
  });
  router->Subscribe(receivers[1], {QmvEvent::ToolBarSizeChanged}, log.Recorder("second"));
  sender.Fire(QmvEvent::ToolBarSizeChanged);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first"}));
}

TEST(EventRouter, SubscriberAddedDuringDeliveryHearsOnlyLaterEvents) {
  EventRouter router;
  Log log;
  EventSubscriber sender, first;
  std::unique_ptr<EventSubscriber> late;
  router.RegisterSender(sender, {});
  router.Subscribe(first, {QmvEvent::MediaLoaded}, [&](QmvEvent) {
    log.calls.push_back("first");
    // The check limits this to the first event; a second one would otherwise replace late with a
    // new subscriber.
    if (!late) {
      late = std::make_unique<EventSubscriber>();
      router.Subscribe(*late, {QmvEvent::MediaLoaded}, log.Recorder("late"));
    }
  });
  sender.Fire(QmvEvent::MediaLoaded);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first"}));
  log.calls.clear();
  sender.Fire(QmvEvent::MediaLoaded);
  // One subscriber is on the heap and the other on the stack, so their address order is not fixed.
  // Sorting makes the comparison independent of it.
  std::sort(log.calls.begin(), log.calls.end());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first", "late:6"}));
}

TEST(EventRouter, RemembersTheThreadThatCreatedIt) {
  EventRouter here;
  EXPECT_EQ(here.CreatorThreadId(), GetCurrentThreadId());
  DWORD otherId = 0;
  DWORD recorded = 0;
  std::thread other([&] {
    otherId = GetCurrentThreadId();
    EventRouter there;
    recorded = there.CreatorThreadId();
  });
  // Both variables are written by the other thread, so they may be read only after the join.
  other.join();
  EXPECT_EQ(recorded, otherId);
  EXPECT_NE(recorded, here.CreatorThreadId());
}

}  // namespace
