#include "editor/ChannelEditor.h"

#include "audio/CA.h"
#include "editor/DeviceText.h"
#include "editor/EditorView.h"
#include "editor/StatusText.h"
#include "labels/Originals.h"
#include "platform/Defaults.h"

#include <algorithm>

namespace {
QString key(const char* k) {
    return QLatin1String(k);
}
} // namespace

ChannelEditor::ChannelEditor(Hal& hal, Defaults& defaults, EditorView& view)
    : hal_(hal), defaults_(defaults), view_(view) {}

std::optional<Dev> ChannelEditor::current() const {
    const int row = view_.selectedDeviceRow();
    if (row < 0 || static_cast<std::size_t>(row) >= devs_.size())
        return std::nullopt;
    return devs_[static_cast<std::size_t>(row)];
}

bool ChannelEditor::isInput() const {
    return view_.selectedSegment() == 0;
}

FourCC ChannelEditor::scope() const {
    return isInput() ? Scope::input : Scope::output;
}

QString ChannelEditor::scopeWord() const {
    return isInput() ? QStringLiteral("Input") : QStringLiteral("Output");
}

void ChannelEditor::reloadDevices(const std::optional<QString>& keepUID) {
    devs_ = CA::devices(hal_);
    view_.reloadDeviceList();
    if (!devs_.empty()) {
        int row = 0;
        if (keepUID) {
            const auto it =
                std::find_if(devs_.begin(), devs_.end(), [&](const Dev& d) { return d.uid == *keepUID; });
            if (it != devs_.end())
                row = static_cast<int>(it - devs_.begin());
        }
        view_.selectDeviceRow(row);
    }
    deviceChanged();
}

void ChannelEditor::deviceChanged() {
    const std::optional<Dev> dev = current();
    if (!dev) {
        view_.setDeviceTitle(QStringLiteral("No device"));
        view_.setDeviceSubtitle(QString());
        model_.names.clear();
        view_.reloadChannelTable();
        return;
    }
    view_.setDeviceTitle(dev->name);
    defaults_.set(key(lastDeviceUIDKey), dev->uid);
    const QString manufacturer = CA::str(hal_, dev->id, Sel::manufacturer);
    view_.setDeviceSubtitle(deviceSubtitle(*dev, manufacturer));
    view_.showDeviceIcon(*dev);
    view_.setSegmentEnabled(0, dev->ins > 0);
    view_.setSegmentEnabled(1, dev->outs > 0);
    const int seg = view_.selectedSegment();
    if ((seg == 0 && dev->ins == 0) || (seg == 1 && dev->outs == 0))
        view_.selectSegment(dev->outs > 0 ? 1 : 0);
    view_.setStatus(QString());
    reloadNames();
}

void ChannelEditor::scopeChanged() {
    view_.setStatus(QString());
    defaults_.set(key(lastScopeIsInputKey), isInput());
    reloadNames();
}

void ChannelEditor::refreshAll() {
    view_.setStatus(QString());
    const std::optional<Dev> dev = current();
    reloadDevices(dev ? std::optional<QString>(dev->uid) : std::nullopt);
}

void ChannelEditor::reloadNames() {
    const std::optional<Dev> selected = current();
    if (!selected)
        return;
    const Dev dev = *selected;
    const bool input = isInput();
    const FourCC sc = scope();
    const std::int64_t n = std::max<std::int64_t>(0, input ? dev.ins : dev.outs);

    model_.names.clear();
    model_.names.reserve(static_cast<std::size_t>(n));
    for (std::int64_t ch = 1; ch <= n; ++ch)
        model_.names.push_back(CA::name(hal_, dev.id, sc, ch));
    // A server backend knows every label somebody set; the simulated set keeps them in its settings file.
    if (std::optional<Originals::CustomNames> onServer = hal_.customNames(dev.uid, input))
        model_.customs = std::move(*onServer);
    else
        model_.customs = Originals::customNames(hal_.settingsPath(), dev.uid, input);
    model_.aggSources = CA::aggregateSources(hal_, dev, sc);

    std::vector<std::optional<QString>> originals;
    originals.reserve(static_cast<std::size_t>(n));
    if (model_.aggSources) {
        const std::vector<AggregateSource>& sources = *model_.aggSources;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            if (i < sources.size())
                originals.emplace_back(CA::name(hal_, sources[i].id, sc, sources[i].ch));
            else
                originals.emplace_back(std::nullopt);
        }
    } else {
        // The learning pass: a label nobody set is the driver's, so it is the original.
        for (std::int64_t ch = 1; ch <= n; ++ch) {
            const QString& label = model_.names[static_cast<std::size_t>(ch - 1)];
            if (model_.customs.contains(ch) || label.isEmpty())
                continue;
            Originals::remember(defaults_, dev.uid, input, ch, label);
        }
        for (std::int64_t ch = 1; ch <= n; ++ch)
            originals.push_back(Originals::original(defaults_, dev.uid, input, ch));
    }
    model_.originals = std::move(originals);

    view_.reloadChannelTable();
    view_.setRestoreEnabled(n > 0);
}

void ChannelEditor::apply(int row, const QString& text) {
    const std::optional<Dev> dev = current();
    if (!dev)
        return;
    if (row < 0 || static_cast<std::size_t>(row) >= model_.names.size())
        return;
    const QString label = text.trimmed();
    if (label == model_.names[static_cast<std::size_t>(row)])
        return;
    const std::int64_t ch = row + 1;
    if (!label.isEmpty()) {
        const OSStatus status = CA::setName(hal_, dev->id, scope(), ch, label);
        if (status == 0)
            view_.setStatus(StatusText::renamed(scopeWord(), ch, CA::name(hal_, dev->id, scope(), ch)));
        else
            view_.setStatus(StatusText::renameFailed(scopeWord(), ch, status));
    } else if (const std::optional<QString> now = restore(*dev, ch)) {
        view_.setStatus(StatusText::restored(scopeWord(), ch, *now));
    } else {
        view_.setStatus(StatusText::originalUnknown(scopeWord(), ch));
    }
    reloadNames();
}

std::optional<QString> ChannelEditor::restore(const Dev& dev, std::int64_t ch) {
    const FourCC sc = scope();
    CA::setName(hal_, dev.id, sc, ch, QString());
    const QString cleared = CA::name(hal_, dev.id, sc, ch);
    if (!cleared.isEmpty())
        return cleared;

    std::optional<QString> original;
    const auto i = static_cast<std::size_t>(ch - 1);
    if (ch >= 1 && i < model_.originals.size() && model_.originals[i])
        original = model_.originals[i];
    else
        original = Originals::original(defaults_, dev.uid, isInput(), ch);
    if (!original || original->isEmpty())
        return std::nullopt;
    CA::setName(hal_, dev.id, sc, ch, *original);
    return CA::name(hal_, dev.id, sc, ch);
}

void ChannelEditor::restoreSelected() {
    const std::optional<Dev> dev = current();
    if (!dev)
        return;
    std::vector<int> rows = view_.selectedChannelRows();
    if (rows.empty()) {
        view_.setStatus(StatusText::nothingSelected());
        return;
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::int64_t> unknown;
    for (int r : rows) {
        if (!restore(*dev, r + 1))
            unknown.push_back(r + 1);
    }
    const auto selected = static_cast<std::int64_t>(rows.size());
    const auto restored = selected - static_cast<std::int64_t>(unknown.size());
    view_.setStatus(unknown.empty() ? StatusText::restoredAll(restored)
                                    : StatusText::restoredSome(restored, selected, unknown));
    reloadNames();
}
