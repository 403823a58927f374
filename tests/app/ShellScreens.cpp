/*
 * Describes each screen as a JSON object, passes the list to the running platform plugin through a
 * function looked up by name, then drains the event queue. By the time the call returns, the
 * application's screen list reflects the new layout, so callers can check it at once.
 */
#include "ShellScreens.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

void setVirtualScreens(const std::initializer_list<VirtualScreen>& screens) {
    QJsonArray list;
    for (const VirtualScreen& s : screens) {
        list.append(QJsonObject{{QStringLiteral("name"), s.name},
                                {QStringLiteral("x"), s.geometry.x()},
                                {QStringLiteral("y"), s.geometry.y()},
                                {QStringLiteral("width"), s.geometry.width()},
                                {QStringLiteral("height"), s.geometry.height()}});
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // A failed assertion returns from this helper only, so the calling test carries on with its
    // old screens.
    ASSERT_NE(native, nullptr);
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    void* resource = native->nativeResourceForIntegration("setConfiguration");
    ASSERT_NE(resource, nullptr) << "the offscreen platform takes no screen configuration";
    // The lookup yields an untyped pointer, so the compiler cannot check this signature against
    // the plugin's.
    reinterpret_cast<SetConfiguration>(resource)(QJsonObject{{QStringLiteral("screens"), list}}, native);
    // Screen changes arrive as queued window-system events: deliver them now.
    QWindowSystemInterface::flushWindowSystemEvents();
}
