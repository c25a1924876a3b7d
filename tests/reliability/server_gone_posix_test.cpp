// Found by the random walk, with several models in one process (each model has
// an X server of its own, which ends with it): once the server the kit's query
// connection talked to had gone, ClientSize (platform/posix/live_window.cpp)
// opened the connection again, and Connection::Open first closed the lost one:
// XCloseDisplay waited for a display lock that nobody held any more, for ever.
// The start that asked never returned, and every call of that camera from other
// threads waited behind it; at the end of a process the static query
// connection hung the same way in its destructor.  Stacks were:
//   XFreeGC <- XCloseDisplay <- platform::x11::Connection::Close
//     <- Connection::Open <- platform::ClientSize <- kit::InitRenderer
//     <- kit::PrepareDisplay <- kit::StartCamera <- VarnelSDK_Start
//   XFreeGC <- XCloseDisplay <- (static destructor) <- __cxa_finalize <- exit
// A connection whose server has gone is now left as it is.  The smallest
// sequence found is that of the walk itself: the first three models of
// fuzz_tests one after the other in one process (the third hung at its step
// 694 of thread 0, Start(0, <application window>, -1, 1)).
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

TEST(ServerGoneTest, TheLiveViewOutlivesAnXServerThatWentAway) {
  testsupport::ChildProcess child(
      testsupport::TestProgram("fuzz_tests"),
      {"--gtest_filter=Models/FuzzTest.RandomWalk/Colour_Mono:Models/FuzzTest.RandomWalk/"
       "Mono_Colour:Models/FuzzTest.RandomWalk/Mono16Raw_Colour"},
      {{"VARNEL_FUZZ_HANG_SECONDS", "30"},
       {"VARNEL_FUZZ_STEPS", "2500"},
       {"VARNEL_FUZZ_SEED", "1592598564"}});
  ASSERT_TRUE(child.Started());
  // The walk's own verdict is not the point here: the process has to end.
  EXPECT_NE(child.Wait(std::chrono::seconds(120)), -1) << "still running after 120 s:\n"
                                                       << child.Output();
}

}  // namespace
