#include "placement/WindowPlacement.h"

#include "placement/Placement.h"
#include "platform/Defaults.h"

#include <cmath>
#include <utility>

namespace {

const QString kFrame = QStringLiteral("windowFrame");
const QString kDisplay = QStringLiteral("windowDisplay");
const QString kFrameOnDisplay = QStringLiteral("windowFrameOnDisplay");
const QString kSidebarWidth = QStringLiteral("sidebarWidth");
const QString kOldFrame = QStringLiteral("NSWindow Frame main");
// Ours: the decorations the window had when the frame was stored, so that
// the next run can place the whole decorated window before the window
// manager has framed it.
const QString kFrameExtents = QStringLiteral("windowFrameExtents");

const char* const kSides[] = {"left", "right", "top", "bottom"};

QVariantMap extentsRecord(const Extents& e) {
    const double values[] = {e.left, e.right, e.top, e.bottom};
    QVariantMap record;
    for (int i = 0; i < 4; ++i)
        record.insert(QLatin1String(kSides[i]), values[i]);
    return record;
}

// Nothing stored, or anything but four sane widths, reads as no decorations.
Extents extentsFromRecord(const std::optional<QVariantMap>& record) {
    if (!record)
        return {};
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const QVariant v = record->value(QLatin1String(kSides[i]));
        const int type = v.typeId();
        if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
            return {};
        values[i] = v.toDouble();
        if (!std::isfinite(values[i]) || values[i] < 0 || values[i] > WindowPlacement::maxExtent)
            return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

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

    assumed_ = extentsFromRecord(defaults_.dictionary(kFrameExtents));
    window_->assumeFrameExtents(assumed_);

    const Placement::Displays displays = displays_();
    // The first display carries the desktop's panels: the natural home of a
    // window whose display is gone.
    const std::optional<Placement::Display> fallback =
        displays.empty() ? std::nullopt : std::optional<Placement::Display>(displays.front());
    const Size minSize = window_->minSize();

    Rect result;
    const std::optional<QString> frameText = defaults_.string(kFrame);
    storedFrame_ = frameText.has_value();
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
    storedSidebar_ = defaults_.object(kSidebarWidth).isValid();
    window_->setDividerPosition(Placement::initialDivider(defaults_.real(kSidebarWidth)));
}

void WindowPlacement::settle(const Rect& placed) {
    if (!window_)
        return;
    Rect target = placed;
    // The window manager framed the window otherwise than assumed (a first
    // run, another theme): the whole decorated window is fitted again.
    if (const std::optional<Extents> real = window_->frameExtents(); real && *real != assumed_)
        target = restoreWindowState();
    if (window_->frame() != target)
        applyPlacement(target);
    finishRestoring();
    // Only a stored placement can be lost to what start-up made of it.
    if (storedFrame_)
        settledFrame_ = window_->frame();
    if (storedSidebar_)
        settledPaneWidth_ = window_->firstPaneWidth();
}

namespace {

// Whole points apart at most: a placement rounded to the screen's pixels is
// still the same placement.
bool samePlace(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
           std::abs(a.height - b.height) <= 1;
}

} // namespace

void WindowPlacement::saveWindowState() {
    if (restoring_ || windowClosed_ || clock_() < ignoreMovesUntil_ || !window_)
        return;
    const Rect frame = window_->frame();
    // What start-up made of the stored placement (fitted to a smaller display,
    // the same display at a larger scale, a sidebar squeezed by a narrower
    // window) is not the user's: it is written only once the user changes it,
    // so the stored placement comes back whole where it fits again.
    const bool frameAsPlaced = settledFrame_ && samePlace(frame, *settledFrame_);
    if (!frameAsPlaced) {
        defaults_.set(kFrame, rectToText(frame));
        if (const std::optional<Placement::Display> d = Placement::displayOf(frame, displays_())) {
            defaults_.set(kDisplay, Placement::displayInfo(*d));
            defaults_.set(kFrameOnDisplay, rectToText({frame.x - d->frame.x, frame.y - d->frame.y,
                                                       frame.width, frame.height}));
        }
    }
    const std::optional<double> w = window_->firstPaneWidth();
    if (w && !(settledPaneWidth_ && *settledPaneWidth_ == w))
        defaults_.set(kSidebarWidth, *w);
    if (const std::optional<Extents> e = window_->frameExtents())
        defaults_.set(kFrameExtents, extentsRecord(*e));
}

void WindowPlacement::windowWillClose() {
    saveWindowState();
    windowClosed_ = true;
}

void WindowPlacement::screensChanged() {
    ignoreMovesUntil_ = clock_() + screenChangeQuietTime;
}
