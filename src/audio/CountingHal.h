/*
 * Measures HAL traffic by standing in front of another HAL: the four property operations are noted
 * first and then forwarded with their arguments, and the inner status comes back unchanged. A note
 * raises the running totals and appends to a log, from which the counts of a single selector are
 * worked out on request. The log grows until reset(). Listener, settings, custom-name and
 * read-pass calls are forwarded without being counted.
 */
#pragma once

#include "audio/Hal.h"

#include <QString>
#include <cstddef>
#include <vector>

// Passes every call through to another HAL and counts them by kind, to
// measure what an operation costs in HAL calls.
class CountingHal : public Hal {
public:
    // Held by reference and not owned: the inner HAL must outlive this object.
    explicit CountingHal(Hal& inner) : inner_(inner) {}

    struct Counts {
        std::size_t has = 0;
        std::size_t sizeQueries = 0;
        std::size_t reads = 0;
        std::size_t writes = 0;
        std::size_t total() const { return has + sizeQueries + reads + writes; }
    };
    // Calls per selector can be asked for; `selector` 0 counts every selector.
    Counts counts(FourCC selector = 0) const { return selector ? perSelector(selector) : all_; }
    // Totals and log are cleared together; otherwise counts() and counts(selector) would disagree.
    void reset() {
        all_ = {};
        log_.clear();
    }

    bool hasProperty(ObjectID id, const PropertyAddress& a) override {
        note(a, &Counts::has);
        return inner_.hasProperty(id, a);
    }
    OSStatus getPropertyDataSize(ObjectID id, const PropertyAddress& a, std::uint32_t& size) override {
        note(a, &Counts::sizeQueries);
        return inner_.getPropertyDataSize(id, a, size);
    }
    OSStatus getPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t& ioSize,
                             void* data) override {
        note(a, &Counts::reads);
        return inner_.getPropertyData(id, a, ioSize, data);
    }
    OSStatus setPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t size,
                             const void* data) override {
        note(a, &Counts::writes);
        return inner_.setPropertyData(id, a, size, data);
    }
    int addDeviceListListener(Listener listener) override {
        return inner_.addDeviceListListener(std::move(listener));
    }
    void removeDeviceListListener(int token) override { inner_.removeDeviceListListener(token); }
    QString settingsPath() const override { return inner_.settingsPath(); }
    std::optional<CustomNames> customNames(const QString& uid, bool isInput) override {
        return inner_.customNames(uid, isInput);
    }
    // The base versions do nothing, so without this pair the inner backend would not learn of a
    // pass.
    void beginReadPass() override { inner_.beginReadPass(); }
    void endReadPass() override { inner_.endReadPass(); }

private:
    struct Entry {
        FourCC selector;
        // Points at the member of Counts to raise, so one note() serves all four kinds.
        std::size_t Counts::*kind;
    };
    void note(const PropertyAddress& a, std::size_t Counts::*kind) {
        // Runs before the inner call, so a call that fails is counted too.
        ++(all_.*kind);
        log_.push_back({a.selector, kind});
    }
    Counts perSelector(FourCC selector) const {
        Counts c;
        for (const Entry& e : log_) {
            if (e.selector == selector)
                ++(c.*e.kind);
        }
        return c;
    }

    Hal& inner_;
    Counts all_;
    std::vector<Entry> log_;
};
