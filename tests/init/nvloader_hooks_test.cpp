// nvloader's watch in a made-up system, as the frame runs it: on a thread of its own, with the stop event.
#include <future>

#include <gmock/gmock.h>

#include "service/win9x/frame.h"
#include "tests/init/made_up_world.h"
#include "tests/support/dialog.h"
#include "tests/support/process.h"

namespace {

const HINSTANCE INSTANCE = GetModuleHandleA(nullptr);  // it has the loader's strings

// Starts the loader and lets it watch until it ends, or until it shows a box.
class Watch {
 public:
  explicit Watch(const WorldScript& script) : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    world_begin(script, [this] { SetEvent(stop_.get()); });
    EXPECT_TRUE(ServiceStart(INSTANCE));
    watching_ = std::async(std::launch::async, [this] { ServiceWait(INSTANCE, stop_.get()); });
    EXPECT_TRUE(eventually([this] { return ended() || dialog_is_shown(); }));
  }
  ~Watch() {
    if (!ended() && dialog_is_shown()) {
      const Dialog unanswered;  // which closes it as it goes
    }
    watching_.wait();
  }

  bool ended() const { return watching_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  Handle stop_;
  std::future<void> watching_;
};

struct Story {
  const char* name;
  WorldScript script;
  std::string log;
  bool asks_to_reboot = false;
};

TEST(LoaderHooks, CheckANewDayBeforeTheProbeAndAskToRebootOnlyForChangedFiles) {
  const Story stories[] = {
      {.name = "a new day in an outage",
       .script = {.probes = "+--", .new_days = {{2, 1}}},
       .log = "check probe+ probe- check probe- "},
      {.name = "an outage without end",
       .script = {.probes = "+" + std::string(102, '-')},
       .log = "check probe+ " + repeated("probe- ", 102)},
      {.name = "files changed on a new day",
       .script = {.probes = "++", .new_days = {{1, 1}}, .damaged_from = 1},
       .log = "check probe+ damaged ",
       .asks_to_reboot = true},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.name);
    const Watch watch(story.script);
    if (story.asks_to_reboot) {
      ASSERT_FALSE(watch.ended());
      const Dialog question(L"Norvane CSP Initialization Service");
      EXPECT_THAT(question.message(), testing::EndsWith(L"Do you want to reboot now ?"));
      EXPECT_NE(GetDlgItem(question.window(), IDNO), nullptr);
      question.press(IDNO);
      EXPECT_TRUE(eventually([&] { return watch.ended(); }));
    }
    EXPECT_TRUE(watch.ended());
    EXPECT_EQ(world_log(), story.log);
  }
}

}  // namespace
