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
    if (!ended() && dialog_is_shown()) Dialog();  // which closes it
    watching_.wait();
  }

  bool ended() const { return watching_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  Handle stop_;
  std::future<void> watching_;
};

TEST(LoaderHooks, ANewDayIsCheckedBeforeTheProbe) {
  const Watch watch({.probes = "+--", .new_days = {{2, 1}}});
  EXPECT_TRUE(watch.ended());
  EXPECT_EQ(world_log(), "check probe+ probe- check probe- ");
}

TEST(LoaderHooks, FilesChangedOnANewDayEndTheWatchWithTheQuestionOfAReboot) {
  const Watch watch({.probes = "++", .new_days = {{1, 1}}, .damaged_from = 1});
  ASSERT_FALSE(watch.ended());
  const Dialog question(L"Norvane CSP Initialization Service");
  EXPECT_THAT(question.message(), testing::EndsWith(L"Do you want to reboot now ?"));
  EXPECT_NE(GetDlgItem(question.window(), IDNO), nullptr);
  question.press(IDNO);
  EXPECT_TRUE(eventually([&] { return watch.ended(); }));
  EXPECT_EQ(world_log(), "check probe+ damaged ");
}

}  // namespace
