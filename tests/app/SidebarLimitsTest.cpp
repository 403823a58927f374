#include "WindowFixture.h"

#include <QSplitter>

namespace {

// The window with a stored placement, launched offscreen.
class SidebarLimits : public WindowTest {
protected:
    void store(const std::optional<double>& sidebarWidth, const QString& frame = {}) {
        Defaults prefs(QStringLiteral("com.example.window-test"));
        prefs.set(QStringLiteral("sidebarWidth"), sidebarWidth ? QVariant(*sidebarWidth) : QVariant());
        prefs.set(QStringLiteral("windowFrame"), frame.isEmpty() ? QVariant() : QVariant(frame));
    }

    QSplitter* split() { return delegate->split(); }
    int sidebarWidth() { return split()->sizes().value(0); }
    // The channel side: everything right of the sidebar, divider included.
    int channelSide() { return split()->width() - sidebarWidth(); }

    void resizeWindow(int width) {
        delegate->window()->resize(width, delegate->window()->height());
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(SidebarLimits, StoredWidthIsRestoredWithinTheLimits) {
    struct Case {
        const char* name;
        std::optional<double> stored;
        QString frame; // the stored window frame, none for the design size (940 wide)
        int sidebar;   // negative: the split view's width less this
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, {}, 290},
        {"below the minimum", 150, {}, 290},
        {"within", 350, {}, 350},
        {"at the maximum", 480, {}, 480},
        {"beyond the maximum", 600, {}, 480},
        // The stored frames include the decorations, which the offscreen
        // platform makes a few points wide: the split view is a little
        // narrower than the frame, and the sidebar leaves the channel side 420.
        {"beyond what a narrow window leaves", 600, QStringLiteral("{{100, 100}, {800, 600}}"), -420},
        {"the narrowest window", 450, QStringLiteral("{{100, 100}, {760, 460}}"), -420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored, c.frame);
        launch();
        QCoreApplication::processEvents();
        if (c.sidebar > 0) {
            EXPECT_EQ(sidebarWidth(), c.sidebar);
        } else {
            ASSERT_GE(split()->width(), 760 - 10);
            EXPECT_EQ(sidebarWidth(), split()->width() + c.sidebar);
        }
        EXPECT_GE(channelSide(), 420);
        delegate.reset();
        defaults.reset();
    }
}

TEST_F(SidebarLimits, EveryResizeKeepsTheLimits) {
    store(450);
    launch();
    ASSERT_EQ(sidebarWidth(), 450);
    struct Step {
        int windowWidth;
        int sidebar; // negative: the split view's width less this
    };
    // Shrinking squeezes the sidebar first, so the channel side keeps 420;
    // growing again leaves the sidebar where the squeeze put it.
    const Step steps[] = {{940, 450}, {870, 450}, {800, 380}, {760, 340}, {1200, 340}, {1600, 340}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.windowWidth);
        resizeWindow(s.windowWidth);
        ASSERT_EQ(split()->width(), s.windowWidth);
        EXPECT_EQ(sidebarWidth(), s.sidebar);
        EXPECT_GE(channelSide(), 420);
        EXPECT_GE(sidebarWidth(), 200);
        EXPECT_LE(sidebarWidth(), 480);
    }
}
