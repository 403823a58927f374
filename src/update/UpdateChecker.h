#pragma once

// What the application asks of its updater. The window's code knows only
// this: the updater itself, with the network, TLS and archive libraries it
// needs, lives in a module loaded on the first check, so that start-up does
// not pay for loading them.
class UpdateChecker {
public:
    virtual ~UpdateChecker() {
        if (shared() == this)
            setShared(nullptr);
    }

    // Asks the update service for a newer build. Quiet checks (`interactive`
    // false) show a dialog only for an offer.
    virtual void check(bool interactive) = 0;

    // The application's updater, or nullptr before the window made one.
    static UpdateChecker* shared() { return slot(); }
    static void setShared(UpdateChecker* checker) { slot() = checker; }

private:
    static UpdateChecker*& slot() {
        static UpdateChecker* checker = nullptr;
        return checker;
    }
};
