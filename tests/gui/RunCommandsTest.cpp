// The run commands of the view and the worker behind them, on the real application.

#include <QMenu>
#include <QMenuBar>

#include "DesktopFixture.h"
#include "platform/ClientDC.h"

namespace {

using namespace std::chrono_literals;

// Drives the start, stop, initialise, pace and new-document commands on a live application, then
// checks the shared run state and the pixels of the view's surface. The worker ticks on its own
// thread, so tests take g_simLock to read or plant values such as the estimate and to hold a group
// of checks to one moment. Most caption tests follow one pattern: wipe or plant something, run a
// few ticks with RunTicks, and look for ink or white in the caption rectangle. RunTicks leaves the
// worker paused, so the surface can then be compared without a new frame arriving.
class RunCommandsTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // PaceSleep gives 10 ms for this pace against 400 ms for the slow one; waiting for 40
        // ticks would otherwise sleep about 16 s.
        View().OnSpeed(CommandFast);
    }

    // Runs the worker for a few ticks, then pauses it.
    void RunTicks(int n) {
        View().OnStart();
        // n is a lower bound: the worker is still running when the wait ends, so further ticks may
        // pass before OnStop. Tests therefore compare states, not exact step counts.
        WaitForTicks(n);
        View().OnStop();
    }

    QImage ShownFrame() const {
        const QImage surface = Surface();
        const std::lock_guard guard(g_simLock);
        // The frame is one pixel short of the scene both ways: a 400 x 470 scene gives an image of
        // 399 x 469.
        return surface.copy(0, 0, g_scene->width - 1, g_scene->height - 1);
    }

    QRect Caption() const {
        const std::lock_guard guard(g_simLock);
        return CaptionRect(g_scene->width, g_scene->height);
    }

    // Paints the caption rectangle white, as if nothing had ever been written there.
    void WipeCaption() {
        const std::lock_guard guard(g_simLock);
        CClientDC dc(View());
        // The band runs from the frame's lower edge to 20 rows below it, 470 to 490 for the first
        // run, which takes in the caption text at rows 475 to 487.
        dc.FillRect({0, g_scene->height, g_scene->width, g_scene->height + 20}, {255, 255, 255});
    }

    // A value of -1.0 stands for no estimate, while 0.0 is a real one that gets drawn.
    static void SetEstimate(double estimate) {
        const std::lock_guard guard(g_simLock);
        g_lattice->coefficient = estimate;
    }
};

TEST_F(RunCommandsTest, StartsPausedWithTheFirstRunBuilt) {
    {
        const std::lock_guard guard(g_simLock);
        ASSERT_NE(g_worker, nullptr);
        EXPECT_FALSE(g_running);
        EXPECT_EQ(g_stepCount, 0);
        EXPECT_EQ(g_settings.rows, 70);
        EXPECT_EQ(g_settings.columns, 80);
        EXPECT_EQ(g_settings.ionPercent, 40);
        EXPECT_EQ(g_settings.solidPercent, 50);
        EXPECT_EQ(g_threadParams->ionPercent, 40);
        EXPECT_EQ(g_threadParams->lattice, g_lattice.get());
        EXPECT_EQ(g_threadParams->scene, g_scene.get());
        EXPECT_GT(g_lattice->particleCount, 0);
    }
    // The first paint may come after the application is up, so the frame is waited for rather than
    // compared at once.
    ASSERT_TRUE(WaitUntil([this] { return ShownFrame() == ExpectedFrame(); }));
    // At the fast pace 100 ms leaves time for several ticks, so a count still at 0 shows that the
    // worker is idle.
    Pump(100ms);
    EXPECT_EQ(StepCount(), 0);
}

TEST_F(RunCommandsTest, TheWindowShowsTheWholeFrameAndCaption) {
    EXPECT_GE(View().width(), 400);
    EXPECT_GE(View().height(), 470 + 18);
}

TEST_F(RunCommandsTest, StopBeforeTheFirstStartDoesNothing) {
    View().OnStop();
    Pump(100ms);
    EXPECT_FALSE(g_running);
    EXPECT_EQ(StepCount(), 0);
    // Starting afterwards shows that the early stop left nothing pending that would hold the
    // worker back.
    View().OnStart();
    WaitForTicks(2);
    EXPECT_TRUE(g_running);
}

TEST_F(RunCommandsTest, StartWhileRunningAndStopWhilePausedDoNothing) {
    View().OnStart();
    WaitForTicks(2);
    View().OnStart();
    EXPECT_TRUE(g_running);
    WaitForTicks(2);

    View().OnStop();
    EXPECT_FALSE(g_running);
    // Read right after OnStop returns: a tick that finished later would change the count and fail
    // the comparison below.
    const std::int32_t paused = StepCount();
    View().OnStop();
    Pump(100ms);
    EXPECT_EQ(StepCount(), paused);

    View().OnStart();
    WaitForTicks(2);
    EXPECT_TRUE(g_running);
}

TEST_F(RunCommandsTest, EachTickShowsItsFrameOnTheWindow) {
    RunTicks(3);
    EXPECT_EQ(ShownFrame(), ExpectedFrame());
    // What the window presents is the surface.
    QApplication::processEvents();
    // QImage's equality also compares the pixel format, hence the conversion before the
    // comparison.
    const QImage presented = View().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(presented, Surface());
}

TEST_F(RunCommandsTest, InitialiseWhileRunningGoesOnFromStepCountZero) {
    View().OnStart();
    WaitForTicks(40);
    {
        // The lock is kept from the rebuild through the checks, so that a running worker cannot
        // raise the step count or add a sample in between.
        const std::lock_guard guard(g_simLock);
        ASSERT_GE(g_lattice->series.sampleCount, 2);
        View().OnInitialise();
        EXPECT_EQ(g_stepCount, 0);
        EXPECT_EQ(g_lattice->series.sampleCount, 0);
        EXPECT_EQ(g_threadParams->lattice, g_lattice.get());
        EXPECT_EQ(g_threadParams->scene, g_scene.get());
    }
    EXPECT_TRUE(g_running);
    WaitForTicks(1);
    const std::lock_guard guard(g_simLock);
    // A first tick that passed any step count but 0 would have found no sample to start.
    EXPECT_EQ(g_lattice->series.sampleCount, (g_stepCount - 1) / TicksPerSample + 1);
}

// The parameter is true for a run that was started and then paused, false for one never started.
class InitialiseWithoutRunningTest : public RunCommandsTest,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(InitialiseWithoutRunningTest, PaintsTheNewLatticeAndNothingMoves) {
    const bool pausedAfterRunning = GetParam();
    if (pausedAfterRunning) {
        RunTicks(3);
    }
    View().OnInitialise();
    // No tick can have painted this frame, since the worker is not running: OnInitialise itself
    // must have done it before returning.
    EXPECT_EQ(ShownFrame(), ExpectedFrame());
    EXPECT_EQ(StepCount(), 0);
    const QImage painted = ShownFrame();
    Pump(100ms);
    EXPECT_FALSE(g_running);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(ShownFrame(), painted);
}

INSTANTIATE_TEST_SUITE_P(NewOrPaused, InitialiseWithoutRunningTest, ::testing::Bool(),
                         [](const auto& testInfo) { return testInfo.param ? "Paused" : "New"; });

TEST_F(RunCommandsTest, TheFirstEstimateIsDrawn) {
    // On a white caption, ink found later can only come from the ticks that follow.
    WipeCaption();
    SetEstimate(0.253571);
    RunTicks(2);
    EXPECT_TRUE(HasInk(Surface(), Caption()));
    const std::lock_guard guard(g_simLock);
    EXPECT_EQ(g_lastShownCoefficient, 0.253571);
}

TEST_F(RunCommandsTest, NoEstimateLeavesTheCaptionUntouched) {
    WipeCaption();
    RunTicks(3);
    EXPECT_TRUE(IsWhite(Surface(), Caption()));
    const std::lock_guard guard(g_simLock);
    EXPECT_EQ(g_lastShownCoefficient, -1.0);
}

TEST_F(RunCommandsTest, AnEqualEstimateIsNotDrawnAgain) {
    SetEstimate(0.5);
    RunTicks(2);
    // The wipe makes a redraw visible: 0.5 is already recorded as shown, so three more ticks must
    // leave the rectangle white, and only the change to 0.75 brings ink back.
    WipeCaption();
    RunTicks(3);
    EXPECT_TRUE(IsWhite(Surface(), Caption()));

    SetEstimate(0.75);
    RunTicks(2);
    EXPECT_TRUE(HasInk(Surface(), Caption()));
}

class RebuildTest : public RunCommandsTest, public ::testing::WithParamInterface<int> {};

// "Initialiser" and a new document rebuild the run: the previous run's caption goes at once,
// and the new run's first estimate is drawn even when it equals the last one shown, as 0.000000
// does before any ion has crossed.
TEST_P(RebuildTest, ClearsThePreviousCaptionAndDrawsTheNextEstimate) {
    SetEstimate(0.0);
    RunTicks(2);
    ASSERT_TRUE(HasInk(Surface(), Caption()));

    Frame().OnCommand(GetParam());
    EXPECT_TRUE(IsWhite(Surface(), Caption()));
    {
        const std::lock_guard guard(g_simLock);
        EXPECT_EQ(g_lastShownCoefficient, -1.0);
    }
    // The rebuilt lattice has no estimate yet, so ticking alone must not bring a caption back.
    RunTicks(3);
    EXPECT_TRUE(IsWhite(Surface(), Caption()));

    // The same 0.0 as before the rebuild: it is drawn because the last shown value went back to
    // -1.0, which no longer equals it.
    SetEstimate(0.0);
    RunTicks(1);
    EXPECT_TRUE(HasInk(Surface(), Caption()));
}

INSTANTIATE_TEST_SUITE_P(InitialiseOrNewDocument, RebuildTest,
                         ::testing::Values(CommandInitialise, CommandFileNew),
                         [](const auto& testInfo) {
                             return testInfo.param == CommandInitialise ? "Initialise" : "New";
                         });

TEST_F(RunCommandsTest, AFullRepaintDrawsTheCaptionOfTheEstimateWithoutRecordingIt) {
    SetEstimate(0.125);
    RunTicks(1);
    const QImage drawnByTheWorker = Surface().copy(Caption());
    {
        const std::lock_guard guard(g_simLock);
        // A marker that differs from both the estimate, 0.125, and the reset value, -1.0: a
        // repaint that recorded what it drew would overwrite it.
        g_lastShownCoefficient = 0.9;
    }
    View().Invalidate();
    // repaint() paints before it returns, so the surface can be read without running the event
    // loop.
    View().repaint();
    EXPECT_EQ(Surface().copy(Caption()), drawnByTheWorker);
    const std::lock_guard guard(g_simLock);
    EXPECT_EQ(g_lastShownCoefficient, 0.9);
}

TEST_F(RunCommandsTest, AFullRepaintWithoutEstimateErasesTheCaption) {
    SetEstimate(0.125);
    RunTicks(1);
    SetEstimate(-1.0);
    // The worker is paused, so dropping the estimate changes no pixel yet; the old caption must
    // still be there for the repaint to erase.
    ASSERT_TRUE(HasInk(Surface(), Caption()));
    View().Invalidate();
    View().repaint();
    EXPECT_TRUE(IsWhite(Surface(), Caption()));
}

TEST_F(RunCommandsTest, TheCaptionTextFitsItsRectangle) {
    // The text has the 13 rows between 5 and 18 below the frame.
    EXPECT_LE(QFontMetrics(View().TextFont()).height(), 13);
    SetEstimate(0.253571);
    RunTicks(1);
    const QImage surface = Surface();
    const std::lock_guard guard(g_simLock);
    const int height = g_scene->height;
    // Nothing drawn between the frame and the caption, nor under the caption.
    EXPECT_TRUE(IsWhite(surface, QRect(0, height, g_scene->width, 5)));
    // For a height of 470 these are rows 488 to 492, the last of the 493 in the client area.
    EXPECT_TRUE(IsWhite(surface, QRect(0, height + 18, g_scene->width, 5)));
}

// The pace items' radio marks as the "Vitesse" popup shows them when it opens.
struct PaceMarks {
    bool slow = false;
    bool fast = false;
};

// Finds the popup by its text and calls OnInitMenuPopup by hand, as opening it would, so the marks
// are brought up to date before they are read. Nothing is shown on screen.
PaceMarks OpenSpeedMenu(CMainFrame& frame) {
    PaceMarks marks;
    for (QAction* top : frame.menuBar()->actions()) {
        for (QAction* item : top->menu()->actions()) {
            if (item->menu() == nullptr || item->text() != QStringLiteral("Vitesse")) {
                continue;
            }
            frame.OnInitMenuPopup(*item->menu());
            for (QAction* pace : item->menu()->actions()) {
                // Every id other than CommandSlow is stored as the fast mark, so a third pace in
                // this popup would overwrite it.
                const int id = CommandIdOf(*pace);
                (id == CommandSlow ? marks.slow : marks.fast) = pace->isChecked();
                EXPECT_TRUE(pace->isEnabled());
            }
        }
    }
    return marks;
}

TEST_F(RunCommandsTest, PaceMarksFollowThePaceAndSurviveInitialise) {
    View().OnSpeed(CommandSlow);
    PaceMarks marks = OpenSpeedMenu(Frame());
    EXPECT_TRUE(marks.slow);
    EXPECT_FALSE(marks.fast);

    Frame().OnCommand(CommandFast);
    EXPECT_EQ(g_speedCommand, CommandFast);
    marks = OpenSpeedMenu(Frame());
    EXPECT_FALSE(marks.slow);
    EXPECT_TRUE(marks.fast);

    // Both ways of rebuilding the run are tried, since neither may put the pace back to a default.
    View().OnInitialise();
    Frame().OnCommand(CommandFileNew);
    EXPECT_EQ(g_speedCommand, CommandFast);
    marks = OpenSpeedMenu(Frame());
    EXPECT_TRUE(marks.fast);
}

TEST(PaceSleepTest, OnlyTheSlowCommandSleepsLong) {
    EXPECT_EQ(PaceSleep(CommandSlow), 400ms);
    // Neighbouring ids, zero and a negative value show that the short sleep is the fallback, not
    // something tied to CommandFast.
    for (int command : {CommandFast, CommandFast + 1, 0, -1, CommandSlow + 1}) {
        EXPECT_EQ(PaceSleep(command), 10ms) << command;
    }
}

class RepeatedInitialUpdateTest : public RunCommandsTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(RepeatedInitialUpdateTest, RebuildsTheRunInPlaceWithTheOneWorker) {
    const bool running = GetParam();
    View().OnStart();
    WaitForTicks(5);
    if (!running) {
        View().OnStop();
    }
    // Kept only to compare addresses after the new document: the same worker must go on serving
    // the rebuilt run.
    const CWorkerThread* worker = g_worker.get();
    {
        const std::lock_guard guard(g_simLock);
        // Moves every checked setting off its default, 50, 60 and 10 against 70, 80 and 40, so
        // that finding the defaults later proves the new document restored them.
        g_settings.rows = 50;
        g_settings.columns = 60;
        g_settings.ionPercent = 10;
        g_threadParams->ionPercent = 10;
        View().OnInitialise();
    }
    Frame().OnCommand(CommandFileNew);
    {
        const std::lock_guard guard(g_simLock);
        EXPECT_EQ(g_worker.get(), worker);
        EXPECT_EQ(g_running, running);
        EXPECT_EQ(g_settings.rows, 70);
        EXPECT_EQ(g_settings.columns, 80);
        EXPECT_EQ(g_settings.ionPercent, 40);
        EXPECT_EQ(g_threadParams->ionPercent, 40);
        EXPECT_EQ(g_lattice->rows, 70);
        EXPECT_EQ(g_threadParams->lattice, g_lattice.get());
        // A running worker may already have ticked between the command and this lock, so the zero
        // count holds only for the paused case.
        if (!running) {
            EXPECT_EQ(g_stepCount, 0);
        }
    }
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Sans titre - Quellane"));
    if (running) {
        WaitForTicks(1);
        const std::lock_guard guard(g_simLock);
        EXPECT_EQ(g_lattice->series.sampleCount, (g_stepCount - 1) / TicksPerSample + 1);
    } else {
        Pump(100ms);
        EXPECT_EQ(StepCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(RunningOrPaused, RepeatedInitialUpdateTest, ::testing::Bool(),
                         [](const auto& testInfo) {
                             return testInfo.param ? "Running" : "Paused";
                         });

TEST_F(RunCommandsTest, TheWindowFitsTheFrameAndCaptionBothWays) {
    // The frame is 5 pixels per cell and 120 rows more; the caption and its margins add 23.
    struct Case {
        int rows;
        int columns;
        QSize client;
    };
    // The cases grow the window from its first size, shrink it, then return to that size. For 40
    // rows and 52 columns the width is 52 * 5 = 260 and the height 40 * 5 + 120 + 23 = 343.
    const Case cases[] = {
        {100, 140, {700, 620 + 23}},
        {40, 52, {260, 320 + 23}},
        {70, 80, {400, 470 + 23}},
    };
    EXPECT_EQ(View().size(), QSize(400, 470 + 23));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        g_settings.rows = c.rows;
        g_settings.columns = c.columns;
        View().OnInitialise();
        // The new size may reach the window only after OnInitialise has returned, so it is waited
        // for.
        EXPECT_TRUE(WaitUntil([&] { return View().size() == c.client; }));
        EXPECT_EQ(ShownFrame(), ExpectedFrame());
    }
}

class TeardownTest : public RunCommandsTest, public ::testing::WithParamInterface<int> {};

// 0: new, never started; 1: running; 2: paused; 3: running at the slow pace.
TEST_P(TeardownTest, EndsTheWorkerAndFreesTheRun) {
    const int state = GetParam();
    if (state == 3) {
        // At this pace the worker spends most of its time in a 400 ms sleep, so teardown is likely
        // to meet it there.
        View().OnSpeed(CommandSlow);
    }
    if (state != 0) {
        View().OnStart();
        WaitForTicks(1);
    }
    if (state == 2) {
        View().OnStop();
    }
    // Destroys the application with its view and frame; from here on only the globals may be
    // looked at.
    app.reset();
    EXPECT_EQ(g_worker, nullptr);
    EXPECT_EQ(g_threadParams, nullptr);
    EXPECT_EQ(g_lattice, nullptr);
    EXPECT_EQ(g_scene, nullptr);
    EXPECT_FALSE(g_running);
}

std::string StateName(const ::testing::TestParamInfo<int>& testInfo) {
    const char* const names[] = {"New", "Running", "Paused", "Slow"};
    // The parameter indexes the array directly, so a state added to the suite below needs its name
    // here, in the same order.
    return names[testInfo.param];
}

INSTANTIATE_TEST_SUITE_P(EveryState, TeardownTest, ::testing::Values(0, 1, 2, 3), StateName);

}  // namespace
