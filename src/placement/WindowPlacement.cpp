#include "placement/WindowPlacement.h"

#include "placement/Placement.h"
#include "platform/Defaults.h"

#include <utility>

namespace {

const QString kFrame = QStringLiteral("windowFrame");
const QString kDisplay = QStringLiteral("windowDisplay");
const QString kFrameOnDisplay = QStringLiteral("windowFrameOnDisplay");
const QString kSidebarWidth = QStringLiteral("sidebarWidth");
const QString kOldFrame = QStringLiteral("NSWindow Frame main");

} // namespace

WindowPlacement::WindowPlacement(Defaults& defaults, DisplaySource displays, Clock clock)
    : defaults_(defaults), displays_(std::move(displays)), clock_(std::move(clock)) {}

void WindowPlacement::migrateOldFrame() {
    if (defaults_.string(kFrame))
        return;
    const std::optional<QString> old = defaults_.string(kOldFrame);
    if (!old)
        return;
    if (const std::optional<Rect> r = Placement::rectFromOldFrameText(*old))
        defaults_.set(kFrame, rectToText(*r));
}

void WindowPlacement::centre(const Placement::Displays& displays) {
    if (!window_)
        return;
    const Rect f = window_->frame();
    std::optional<Placement::Display> d = Placement::displayOf(f, displays);
    if (!d && !displays.empty())
        d = displays.front();
    if (!d)
        return;
    const Rect& v = d->visibleFrame;
    window_->setFrame({v.midX() - f.width / 2, v.midY() - f.height / 2, f.width, f.height}, false);
}

Rect WindowPlacement::restoreWindowState() {
    migrateOldFrame();
    if (!window_)
        return {};

    const Placement::Displays displays = displays_();
    // The first display carries the desktop's panels: the natural home of a
    // window whose display is gone.
    const std::optional<Placement::Display> fallback =
        displays.empty() ? std::nullopt : std::optional<Placement::Display>(displays.front());
    const Size minSize = window_->minSize();

    Rect result;
    const std::optional<QString> frameText = defaults_.string(kFrame);
    if (!frameText) {
        centre(displays);
        result = window_->frame();
    } else {
        const Rect saved = rectFromText(*frameText);
        const std::optional<QVariantMap> record = defaults_.dictionary(kDisplay);
        const std::optional<QString> onDisplayText = defaults_.string(kFrameOnDisplay);
        if (record && onDisplayText) {
            if (const std::optional<Placement::Display> s = Placement::findScreen(*record, displays)) {
                Rect r = rectFromText(*onDisplayText);
                r.x += s->frame.x;
                r.y += s->frame.y;
                result = Placement::fit(r, *s, minSize);
            } else if (fallback) {
                const Rect f = Placement::fit(saved, *fallback, minSize);
                const Rect& v = fallback->visibleFrame;
                result = {v.midX() - f.width / 2, v.midY() - f.height / 2, f.width, f.height};
            } else {
                result = saved;
            }
        } else {
            const Placement::Display* best = nullptr;
            double bestArea = 0;
            for (const Placement::Display& d : displays) {
                const double area = intersectionArea(saved, d.frame);
                if (area > bestArea) {
                    best = &d;
                    bestArea = area;
                }
            }
            if (best) {
                result = Placement::fit(saved, *best, minSize);
            } else {
                if (fallback)
                    window_->setFrame(Placement::fit(saved, *fallback, minSize), false);
                centre(displays);
                result = window_->frame();
            }
        }
    }
    window_->setFrame(result, false);
    return result;
}

void WindowPlacement::applyPlacement(const Rect& r) {
    if (!window_)
        return;
    window_->setFrame(r, true);
    window_->layoutSplit();
    window_->setDividerPosition(Placement::initialDivider(defaults_.real(kSidebarWidth)));
}

void WindowPlacement::saveWindowState() {
    if (restoring_ || windowClosed_ || clock_() < ignoreMovesUntil_ || !window_)
        return;
    const Rect frame = window_->frame();
    defaults_.set(kFrame, rectToText(frame));
    if (const std::optional<Placement::Display> d = Placement::displayOf(frame, displays_())) {
        defaults_.set(kDisplay, Placement::displayInfo(*d));
        defaults_.set(kFrameOnDisplay,
                      rectToText({frame.x - d->frame.x, frame.y - d->frame.y, frame.width, frame.height}));
    }
    if (const std::optional<double> w = window_->firstPaneWidth())
        defaults_.set(kSidebarWidth, *w);
}

void WindowPlacement::windowWillClose() {
    saveWindowState();
    windowClosed_ = true;
}

void WindowPlacement::screensChanged() {
    ignoreMovesUntil_ = clock_() + screenChangeQuietTime;
}
