/*
 * Drives the channel table for one side of one device: reads that side into model_, pushes it to
 * the view and writes label changes to the HAL. The view holds the chosen device and segment and
 * is asked each time, while side_ says which side model_ was read for. Rows are zero-based indexes
 * into model_.names and channel numbers are row + 1; shown_ and selected_ stay in ascending order
 * because the searches depend on it. After a write the side is read again, and the before and
 * after states go to recorder_ as a LabelStep, which replay() can apply in either direction.
 */
#include "editor/ChannelEditor.h"

#include "audio/CA.h"
#include "editor/ChannelFilter.h"
#include "editor/DeviceText.h"
#include "editor/EditorView.h"
#include "editor/StatusText.h"
#include "labels/Originals.h"
#include "labels/SideLabels.h"
#include "platform/Defaults.h"

#include <algorithm>
#include <iterator>

namespace {
QString key(const char* k) {
    return QLatin1String(k);
}

QString sideWord(bool isInput) {
    return isInput ? QStringLiteral("Input") : QStringLiteral("Output");
}

FourCC scopeOf(bool isInput) {
    return isInput ? Scope::input : Scope::output;
}

// A binary search, so the rows must be in ascending order.
bool contains(const std::vector<int>& sorted, int row) {
    return std::binary_search(sorted.begin(), sorted.end(), row);
}
} // namespace

ChannelEditor::ChannelEditor(Hal& hal, Defaults& defaults, EditorView& view)
    : hal_(hal), defaults_(defaults), view_(view) {}

// Returns a copy, which stays usable after devs_ is replaced; reloadDevices() relies on that for
// its comparison.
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
    return scopeOf(isInput());
}

QString ChannelEditor::scopeWord() const {
    return sideWord(isInput());
}

void ChannelEditor::reloadDevices(const std::optional<QString>& keepUID) {
    // Must be taken before devs_ is replaced, because the view's row is an index into the old
    // list.
    const std::optional<Dev> before = current();
    devs_ = CA::devices(hal_);
    view_.reloadDeviceList();
    if (!devs_.empty()) {
        // Without a UID to keep, or when that device is gone, the first device is selected.
        int row = 0;
        if (keepUID) {
            const auto it =
                std::find_if(devs_.begin(), devs_.end(), [&](const Dev& d) { return d.uid == *keepUID; });
            if (it != devs_.end())
                row = static_cast<int>(it - devs_.begin());
        }
        view_.selectDeviceRow(row);
    }
    // A device that came or went elsewhere leaves the shown side alone unless
    // its labels changed too: a big side is not learned and shown afresh for it.
    const std::optional<Dev> now = current();
    showDevice(before && now && sameDevice(*before, *now) ? SideReload::whenChanged : SideReload::always);
}

void ChannelEditor::deviceChanged() {
    showDevice(SideReload::always);
}

void ChannelEditor::showDevice(SideReload sideReload) {
    const std::optional<Dev> dev = current();
    if (!dev) {
        // The field is closed while the model still has its rows.
        cancelEdit();
        view_.setDeviceTitle(QStringLiteral("No device"));
        view_.setDeviceSubtitle(QString());
        model_.names.clear();
        // With side_ empty, the next reloadNames() sees a side change even if the same device
        // returns, so selection and filter result are built afresh.
        side_.reset();
        shown_.clear();
        selected_.clear();
        filterIndexValid_ = false;
        view_.reloadChannelTable();
        // Nothing is shown, so there is nothing to restore.
        view_.setRestoreEnabled(false);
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
    // A side without channels cannot stay selected: an output-only device moves segment 0 to 1,
    // and a device with no channels at all ends on 0. This comes before the calls below because
    // they read the side from the segment.
    if ((seg == 0 && dev->ins == 0) || (seg == 1 && dev->outs == 0))
        view_.selectSegment(dev->outs > 0 ? 1 : 0);
    showStatus(QString());
    // The header is up to date by now; only the channel reload is skipped.
    if (sideReload == SideReload::whenChanged && shownSideIsCurrent(*dev))
        return;
    reloadNames();
}

// The id counts as well as the UID, so a device that comes back under a new id is treated as
// changed.
bool ChannelEditor::sameDevice(const Dev& a, const Dev& b) {
    return a.id == b.id && a.uid == b.uid && a.name == b.name && a.ins == b.ins && a.outs == b.outs &&
           a.transport == b.transport;
}

// Compares what the HAL reports now with model_, cheapest checks first, and stops at the first
// difference.
bool ChannelEditor::shownSideIsCurrent(const Dev& dev) const {
    const bool input = isInput();
    // An aggregate's originals are its sub-devices' labels, which any device
    // change may have changed: it is always read again.
    if (!side_ || side_->uid != dev.uid || side_->isInput != input || model_.aggSources)
        return false;
    const std::int64_t n = std::max<std::int64_t>(0, input ? dev.ins : dev.outs);
    if (model_.count() != n)
        return false;
    // Held until the function returns, so the reads below belong to one pass.
    const Hal::ReadPass pass(hal_);
    const FourCC sc = scopeOf(input);
    for (std::int64_t ch = 1; ch <= n; ++ch)
        if (CA::name(hal_, dev.id, sc, ch) != model_.names[static_cast<std::size_t>(ch - 1)])
            return false;
    // Equal names are not enough: a custom label with the same text as the driver's changes only
    // the custom set. The last check catches a device that has become an aggregate since it was
    // read.
    return customNamesOf(hal_, dev.uid, input) == model_.customs && !CA::aggregateSources(hal_, dev, sc);
}

void ChannelEditor::scopeChanged() {
    showStatus(QString());
    defaults_.set(key(lastScopeIsInputKey), isInput());
    reloadNames();
}

void ChannelEditor::refreshAll() {
    showStatus(QString());
    const std::optional<Dev> dev = current();
    // Selecting by UID keeps the device even when its position in the new list differs.
    reloadDevices(dev ? std::optional<QString>(dev->uid) : std::nullopt);
}

void ChannelEditor::reloadNames() {
    const std::optional<Dev> selected = current();
    if (!selected)
        return;
    const Dev dev = *selected;
    const bool input = isInput();
    const std::int64_t n = std::max<std::int64_t>(0, input ? dev.ins : dev.outs);
    const SideKey side{dev.uid, input};
    // Decides below whether the selection and the filter result survive the reload.
    const bool sideChanged = side_ != side;

    // The field is closed before any row changes under it.
    if (editing_ && (sideChanged || editing_->ch > n))
        cancelEdit();

    model_ = readSide(hal_, defaults_, dev, input, Learning::remember);
    // The index was built from the old names; refilter() builds a new one when a filter next needs
    // it.
    filterIndexValid_ = false;

    // With n = 8, row 7 (channel 8) stays and row 8 is dropped.
    const auto beyond = [n](int row) { return row >= n; };
    if (sideChanged) {
        side_ = side;
        selected_.clear();
        refilter();
    } else {
        std::erase_if(selected_, beyond);
        // On the same side an active filter is not run again: a row just renamed stays visible
        // even if its new label no longer matches. Without a filter the list is rebuilt, which
        // also brings in added channels.
        if (filter_.trimmed().isEmpty())
            refilter();
        else
            std::erase_if(shown_, beyond);
    }

    view_.reloadChannelTable();
    view_.setRestoreEnabled(n > 0);
    // On an unchanged side the count would overwrite the message that apply() or restoreSelected()
    // has just set.
    if (sideChanged && !filter_.trimmed().isEmpty())
        showFilterCount();
}

void ChannelEditor::refilter() {
    const std::size_t n = model_.names.size();
    // A filter of only spaces counts as none, and each row is shown.
    if (filter_.trimmed().isEmpty()) {
        shown_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            shown_[i] = static_cast<int>(i);
        return;
    }
    // Built on the first filtering after a reload and reused for further typing.
    if (!filterIndexValid_) {
        filterIndex_ = ChannelFilter::index(model_);
        filterIndexValid_ = true;
    }
    shown_ = ChannelFilter::matches(filterIndex_, filter_);
    // The row being edited stays listed even when it does not match, so the open field keeps its
    // row. Inserting at the upper bound keeps the order: row 5 turns {2, 7} into {2, 5, 7}.
    if (const std::optional<int> row = editingRow(); row && !contains(shown_, *row))
        shown_.insert(std::upper_bound(shown_.begin(), shown_.end(), *row), *row);
}

void ChannelEditor::setFilter(const QString& text) {
    // Stored even when no device is selected, so it applies to the next side shown.
    filter_ = text;
    if (!current())
        return;
    refilter();
    view_.reloadChannelTable();
    // Clearing the filter removes its own count from the status, but leaves any other message
    // standing.
    if (!filter_.trimmed().isEmpty())
        showFilterCount();
    else if (countShown_)
        showStatus(QString());
}

void ChannelEditor::showFilterCount() {
    view_.setStatus(StatusText::filterShown(static_cast<std::int64_t>(shown_.size()),
                                            static_cast<std::int64_t>(model_.names.size())));
    // Set after the view call and reset by showStatus(), so it tells whether the status now
    // showing is the filter count.
    countShown_ = true;
}

void ChannelEditor::showStatus(const QString& text) {
    view_.setStatus(text);
    countShown_ = false;
}

// Accepts rows in any order and with repeats: {5, 2, 5, -1} becomes {2, 5}. selectedShownRows()
// needs the result sorted.
void ChannelEditor::setSelectedRows(std::vector<int> rows) {
    const auto n = static_cast<int>(model_.names.size());
    std::erase_if(rows, [n](int row) { return row < 0 || row >= n; });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    selected_ = std::move(rows);
}

// Selected {1, 4, 6} with shown {0, 4, 6, 9} gives {4, 6}. Row 1 remains in selected_ and counts
// again once the filter shows it.
std::vector<int> ChannelEditor::selectedShownRows() const {
    std::vector<int> rows;
    std::set_intersection(selected_.begin(), selected_.end(), shown_.begin(), shown_.end(),
                          std::back_inserter(rows));
    return rows;
}

// ---- the label field ----------------------------------------------------------

bool ChannelEditor::beginEdit(int row) {
    const std::optional<Dev> dev = current();
    if (!dev || row < 0 || static_cast<std::size_t>(row) >= model_.names.size() || !contains(shown_, row))
        return false;
    // The device and side are stored with the channel, so commitEdit() can tell whether the view
    // has since moved elsewhere.
    editing_ = EditTarget{dev->uid, isInput(), row + 1};
    view_.openLabelEditor(row, model_.names[static_cast<std::size_t>(row)]);
    return true;
}

void ChannelEditor::commitEdit(const QString& text, EditMove move) {
    if (!editing_)
        return;
    const EditTarget target = *editing_;
    // Cleared before the field closes, so a further commit or cancel arriving during the close
    // finds no edit and does nothing.
    editing_.reset();
    view_.closeLabelEditor();
    const std::optional<Dev> dev = current();
    // The text belongs to another device or side than the one selected now, and is dropped rather
    // than written to the wrong channel.
    if (!dev || dev->uid != target.uid || isInput() != target.isInput)
        return;
    const int row = static_cast<int>(target.ch - 1);
    apply(row, text);
    if (move == EditMove::Stay)
        return;
    // Looked up after apply(), whose reload can change shown_. With shown {2, 5, 9} and row 5,
    // Next goes to 9 and the other direction to 2.
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), row);
    std::optional<int> next;
    if (move == EditMove::Next) {
        // If the row is no longer listed, the lower bound is already the row after it and must not
        // be stepped over.
        const auto after = (at != shown_.end() && *at == row) ? at + 1 : at;
        if (after != shown_.end())
            next = *after;
    } else if (at != shown_.begin()) {
        next = *(at - 1);
    }
    // At either end of the list editing simply stops; it does not wrap around.
    if (!next)
        return;
    selected_ = {*next};
    view_.showChannelSelection();
    beginEdit(*next);
}

void ChannelEditor::cancelEdit() {
    if (!editing_)
        return;
    editing_.reset();
    view_.closeLabelEditor();
}

// Compared with side_, the side model_ holds, because the row is an index into that model.
std::optional<int> ChannelEditor::editingRow() const {
    if (!editing_ || !side_ || side_->uid != editing_->uid || side_->isInput != editing_->isInput)
        return std::nullopt;
    return static_cast<int>(editing_->ch - 1);
}

// ---- rename and restore -------------------------------------------------------

void ChannelEditor::apply(int row, const QString& text) {
    const std::optional<Dev> dev = current();
    if (!dev)
        return;
    if (row < 0 || static_cast<std::size_t>(row) >= model_.names.size())
        return;
    const QString label = text.trimmed();
    // Nothing is written or recorded for an unchanged label, which includes empty text on a
    // channel that has no label.
    if (label == model_.names[static_cast<std::size_t>(row)])
        return;
    const std::int64_t ch = row + 1;
    const bool input = isInput();
    // Read from the HAL rather than model_, so a change made elsewhere since the last reload is
    // part of what undo brings back.
    const LabelState before = labelState(dev->uid, input, ch);
    QString stepText;
    if (!label.isEmpty()) {
        stepText = QStringLiteral("Rename ") + scopeWord() + QLatin1Char(' ') + QString::number(ch);
        const OSStatus status = CA::setName(hal_, dev->id, scope(), ch, label);
        // The message quotes the label as read back, which is what the device now reports, not
        // what was typed.
        if (status == 0)
            showStatus(StatusText::renamed(scopeWord(), ch, CA::name(hal_, dev->id, scope(), ch)));
        else
            showStatus(StatusText::renameFailed(scopeWord(), ch, status));
    } else {
        // Empty text asks for the driver's label.
        stepText = QStringLiteral("Restore ") + scopeWord() + QLatin1Char(' ') + QString::number(ch);
        const Restored result = restore(*dev, ch);
        switch (result.outcome) {
        case RestoreOutcome::Restored:
            showStatus(StatusText::restored(scopeWord(), ch, result.label));
            break;
        case RestoreOutcome::Unknown:
            showStatus(StatusText::originalUnknown(scopeWord(), ch));
            break;
        case RestoreOutcome::Failed:
            showStatus(StatusText::restoreFailed(scopeWord(), ch, result.status));
            break;
        }
    }
    // Needed before shownState(), which answers from model_.
    reloadNames();
    const LabelState after = shownState(ch);
    // A refused write that altered neither the label nor its custom state leaves no step behind.
    if (after != before)
        record({stepText, {{dev->uid, input, ch, before, after}}});
}

// Clears the custom label first and looks at what the device then reports; only if that is empty
// is the known original written. The caller must reload model_ afterwards.
ChannelEditor::Restored ChannelEditor::restore(const Dev& dev, std::int64_t ch) {
    const FourCC sc = scope();
    // Prefers the original read with the shown side and falls back to the one stored in the
    // defaults.
    const auto knownOriginal = [&]() -> std::optional<QString> {
        const auto i = static_cast<std::size_t>(ch - 1);
        if (ch >= 1 && i < model_.originals.size() && model_.originals[i])
            return model_.originals[i];
        return Originals::original(defaults_, dev.uid, isInput(), ch);
    };

    const OSStatus cleared = CA::setName(hal_, dev.id, sc, ch, QString());
    const QString back = CA::name(hal_, dev.id, sc, ch);
    if (!back.isEmpty()) {
        // Clearing brought a label back. When the clear was refused, what
        // shows is the label that was there, which counts only if it already
        // is the original.
        if (cleared == 0)
            return {RestoreOutcome::Restored, back, 0};
        const std::optional<QString> original = knownOriginal();
        if (original && back == *original)
            return {RestoreOutcome::Restored, back, 0};
        return {RestoreOutcome::Failed, {}, cleared};
    }

    const std::optional<QString> original = knownOriginal();
    // There is no text to write back, so the channel is reported as unknown rather than failed.
    if (!original || original->isEmpty())
        return {RestoreOutcome::Unknown, {}, 0};
    const OSStatus written = CA::setName(hal_, dev.id, sc, ch, *original);
    const QString now = CA::name(hal_, dev.id, sc, ch);
    // The label read back decides, not the write's status, which is only passed on for the failure
    // message.
    if (now == *original)
        return {RestoreOutcome::Restored, now, 0};
    return {RestoreOutcome::Failed, {}, written};
}

void ChannelEditor::restoreSelected() {
    const std::optional<Dev> dev = current();
    if (!dev)
        return;
    // Only what the table shows: a row the filter hides is not touched.
    const std::vector<int> rows = selectedShownRows();
    if (rows.empty()) {
        showStatus(StatusText::nothingSelected());
        return;
    }
    const bool input = isInput();
    // Read once for the whole selection instead of once per channel.
    const Originals::CustomNames customs = customNamesOf(hal_, dev->uid, input);
    std::vector<LabelState> before;
    before.reserve(rows.size());
    // All states are taken before the first restore() starts clearing labels.
    for (int r : rows)
        before.push_back({CA::name(hal_, dev->id, scope(), r + 1), customs.contains(r + 1)});

    std::vector<std::int64_t> unknown;
    std::vector<std::int64_t> failed;
    for (int r : rows) {
        switch (restore(*dev, r + 1).outcome) {
        case RestoreOutcome::Restored:
            break;
        case RestoreOutcome::Unknown:
            unknown.push_back(r + 1);
            break;
        case RestoreOutcome::Failed:
            failed.push_back(r + 1);
            break;
        }
    }
    const auto selected = static_cast<std::int64_t>(rows.size());
    // With 5 rows selected, 1 unknown and 1 failed, 3 were restored.
    const auto restored =
        selected - static_cast<std::int64_t>(unknown.size()) - static_cast<std::int64_t>(failed.size());
    showStatus(unknown.empty() && failed.empty()
                   ? StatusText::restoredAll(restored)
                   : StatusText::restoredSome(restored, selected, unknown, failed));
    // One reload after the last write; the states compared below come from it.
    reloadNames();

    LabelStep step;
    // Row 2 alone reads "Restore Input 3"; four rows read "Restore 4 Input Channels".
    step.text = rows.size() == 1 ? QStringLiteral("Restore ") + scopeWord() + QLatin1Char(' ') +
                                       QString::number(rows.front() + 1)
                                 : QStringLiteral("Restore ") + QString::number(selected) + QLatin1Char(' ') +
                                       scopeWord() + QStringLiteral(" Channels");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t ch = rows[i] + 1;
        const LabelState after = shownState(ch);
        // Channels that ended as they began are left out, so undo does not write them.
        if (after != before[i])
            step.changes.push_back({dev->uid, input, ch, before[i], after});
    }
    // The whole selection is one step and is undone at once.
    record(std::move(step));
}

// ---- steps ----------------------------------------------------------------------

void ChannelEditor::record(LabelStep step) {
    // A step without changes is dropped here, so callers need not check.
    if (!step.changes.empty() && recorder_)
        recorder_(std::move(step));
}

// Answers from model_, so it is current only after reloadNames(); a channel outside the model
// gives an empty state.
LabelState ChannelEditor::shownState(std::int64_t ch) const {
    const auto i = static_cast<std::size_t>(ch - 1);
    if (ch < 1 || i >= model_.names.size())
        return {};
    return {model_.names[i], model_.customs.contains(ch)};
}

// The pointer leads into devs_ and must not be kept across reloadDevices(), which replaces the
// list.
const Dev* ChannelEditor::deviceByUID(const QString& uid) const {
    const auto it = std::find_if(devs_.begin(), devs_.end(), [&](const Dev& d) { return d.uid == uid; });
    return it == devs_.end() ? nullptr : &*it;
}

std::int64_t ChannelEditor::channelCount(const Dev& dev, bool isInput) const {
    return isInput ? dev.ins : dev.outs;
}

// Asks the HAL directly, so it also works for a side that is not shown. A device that is gone
// gives an empty state.
LabelState ChannelEditor::labelState(const QString& uid, bool isInput, std::int64_t ch) const {
    const Dev* dev = deviceByUID(uid);
    if (!dev)
        return {};
    return {CA::name(hal_, dev->id, scopeOf(isInput), ch), customNamesOf(hal_, uid, isInput).contains(ch)};
}

// One reachable change is enough, since replay() skips the others.
bool ChannelEditor::isPresent(const LabelStep& step) const {
    return std::any_of(step.changes.begin(), step.changes.end(), [this](const LabelChange& c) {
        const Dev* dev = deviceByUID(c.uid);
        return dev && c.ch >= 1 && c.ch <= channelCount(*dev, c.isInput);
    });
}

bool ChannelEditor::replay(const LabelStep& step, StepDirection direction) {
    // Holds pointers into the step's changes, leaving out devices that are gone and channels
    // beyond the current count.
    std::vector<const LabelChange*> present;
    for (const LabelChange& c : step.changes) {
        const Dev* dev = deviceByUID(c.uid);
        if (dev && c.ch >= 1 && c.ch <= channelCount(*dev, c.isInput))
            present.push_back(&c);
    }
    if (present.empty())
        return false;
    // Closed before the device or segment moves, and its text is discarded.
    cancelEdit();

    const LabelChange& first = *present.front();
    const bool oneSide = std::all_of(present.begin(), present.end(), [&](const LabelChange* c) {
        return c->uid == first.uid && c->isInput == first.isInput;
    });
    const std::optional<Dev> shown = current();
    // The view switches only when all the changes lie on one side and that side is not showing; a
    // step across several sides leaves the view where it is.
    const bool showSide = oneSide && (!shown || shown->uid != first.uid || isInput() != first.isInput);
    if (showSide) {
        const Dev* dev = deviceByUID(first.uid);
        // The device's position in devs_ is its row in the view.
        view_.selectDeviceRow(static_cast<int>(dev - devs_.data()));
        view_.selectSegment(first.isInput ? 0 : 1);
    }

    const auto wanted = [direction](const LabelChange& c) -> const LabelState& {
        return direction == StepDirection::Undo ? c.before : c.after;
    };
    // One write per device side: a backend that keeps labels in a file
    // rewrites it once, not once per channel. A custom label is written back
    // as such; a driver's label comes back by clearing the custom one.
    std::vector<std::pair<const LabelChange*, std::vector<Hal::LabelWrite>>> sides;
    for (const LabelChange* c : present) {
        const auto side = std::find_if(sides.begin(), sides.end(), [&](const auto& s) {
            return s.first->uid == c->uid && s.first->isInput == c->isInput;
        });
        const LabelState& state = wanted(*c);
        // An empty label clears the custom one. Undoing the first rename of a channel has custom
        // false in its before state, so it clears instead of writing the driver's text as a custom
        // label.
        const Hal::LabelWrite write{static_cast<std::uint32_t>(c->ch),
                                    state.custom ? state.label : QString()};
        if (side == sides.end())
            sides.push_back({c, {write}});
        else
            side->second.push_back(write);
    }
    // The returned statuses are not used; the outcome is judged below by reading the labels back.
    for (const auto& [change, writes] : sides)
        hal_.setChannelLabels(deviceByUID(change->uid)->id, scopeOf(change->isInput), writes);
    if (showSide)
        deviceChanged();
    else
        reloadNames();

    // Asked again, because the selection may have moved above.
    const std::optional<Dev> now = current();
    const auto onShownSide = [&](const LabelChange& c) {
        return now && now->uid == c.uid && isInput() == c.isInput;
    };
    std::vector<std::int64_t> failed;
    std::vector<int> rows;
    for (const LabelChange* c : present) {
        // The shown side was just reloaded, so its labels come from model_; any other side is read
        // from the HAL.
        const QString label = onShownSide(*c)
                                  ? shownState(c->ch).label
                                  : CA::name(hal_, deviceByUID(c->uid)->id, scopeOf(c->isInput), c->ch);
        if (label != wanted(*c).label)
            failed.push_back(c->ch);
        if (onShownSide(*c))
            rows.push_back(static_cast<int>(c->ch - 1));
    }
    // Selects the replayed channels so the user sees what changed.
    if (oneSide && !rows.empty()) {
        setSelectedRows(std::move(rows));
        view_.showChannelSelection();
    }
    // Set last, because deviceChanged() clears the status on its way.
    if (direction == StepDirection::Undo)
        showStatus(failed.empty() ? StatusText::undone(step.text)
                                  : StatusText::undoFailed(step.text, failed));
    else
        showStatus(failed.empty() ? StatusText::redone(step.text)
                                  : StatusText::redoFailed(step.text, failed));
    return true;
}
