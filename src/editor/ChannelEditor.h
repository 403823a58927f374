#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"
#include "editor/ChannelNames.h"
#include "editor/LabelStep.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class Defaults;
class EditorView;

// Where the label field goes once a label is committed.
enum class EditMove { Stay, Next, Previous };

// The channel editor's rules: which device and side are shown, the channel
// name model and where originals are learned, which channels the filter shows
// and which are selected, the label being edited, renaming and restoring, and
// writing a recorded step back. It reads the device and side from the view on
// every use; the channel selection, the filter and the edited channel belong
// to the device and side they were made on.
class ChannelEditor {
public:
    static constexpr const char* lastDeviceUIDKey = "lastDeviceUID";
    static constexpr const char* lastScopeIsInputKey = "lastScopeIsInput";

    ChannelEditor(Hal& hal, Defaults& defaults, EditorView& view);

    // The devices in sidebar order, and the model of the selected device and side.
    const std::vector<Dev>& devs() const { return devs_; }
    const ChannelNames& model() const { return model_; }

    // Selection accessors.
    std::optional<Dev> current() const;
    bool isInput() const;
    FourCC scope() const;
    QString scopeWord() const;

    // Device list and selection.
    void reloadDevices(const std::optional<QString>& keepUID);
    void deviceChanged();
    void scopeChanged();
    void refreshAll();

    // Rebuilds the model from the HAL and the label memory, learning originals.
    void reloadNames();

    // The filter: the rows (channel indices, ascending) the table shows. They
    // are chosen when the filter text, the device or the side changes, and
    // stay while labels change under them, so a row never slips away while
    // it is being worked on. The edited channel is always shown.
    const QString& filterText() const { return filter_; }
    const std::vector<int>& shownRows() const { return shown_; }
    void setFilter(const QString& text);

    // The selected channels (indices, ascending). The user's selection
    // replaces it; a change of device or side clears it; the filter leaves it
    // alone, so rows it hides stay selected and come back selected.
    const std::vector<int>& selectedRows() const { return selected_; }
    void setSelectedRows(std::vector<int> rows);
    // The selected channels the table shows: what restoring acts on.
    std::vector<int> selectedShownRows() const;

    // The label field. Editing belongs to one channel of one device and side:
    // a change that loses that channel closes the field without writing.
    bool beginEdit(int row);
    void commitEdit(const QString& text, EditMove move);
    void cancelEdit();
    std::optional<int> editingRow() const;

    // Rename and restore.
    void apply(int row, const QString& text);
    enum class RestoreOutcome { Restored, Unknown, Failed };
    struct Restored {
        RestoreOutcome outcome = RestoreOutcome::Unknown;
        QString label;         // the label now in effect, when restored
        std::int32_t status{}; // the refused write's status, when failed
    };
    Restored restore(const Dev& dev, std::int64_t ch);
    void restoreSelected();

    // Steps. Every rename and restore that changed a label is handed to the
    // recorder as one step, after it has been written.
    void setStepRecorder(std::function<void(LabelStep)> recorder) { recorder_ = std::move(recorder); }
    // The label in effect and whether it is custom, read now.
    LabelState labelState(const QString& uid, bool isInput, std::int64_t ch) const;
    // Whether any channel of the step is on a device that is here now.
    bool isPresent(const LabelStep& step) const;
    // Writes the step's labels from before (Undo) or after (Redo) it through
    // the HAL, skipping channels whose device is gone, shows the step's
    // device and side when it is one, selects its channels and reports in the
    // status line. One reload. False when none of its devices is here.
    bool replay(const LabelStep& step, StepDirection direction);

private:
    // Whether showing the selected device reads its side again when the side
    // shown is already that device's and its labels read as shown.
    enum class SideReload { always, whenChanged };
    void showDevice(SideReload sideReload);
    static bool sameDevice(const Dev& a, const Dev& b);
    bool shownSideIsCurrent(const Dev& dev) const;
    const Dev* deviceByUID(const QString& uid) const;
    std::int64_t channelCount(const Dev& dev, bool isInput) const;
    void refilter();
    void showFilterCount();
    void showStatus(const QString& text);
    void record(LabelStep step);
    LabelState shownState(std::int64_t ch) const;

    struct EditTarget {
        QString uid;
        bool isInput = false;
        std::int64_t ch = 0;
    };
    struct SideKey {
        QString uid;
        bool isInput = false;
        bool operator==(const SideKey&) const = default;
    };

    Hal& hal_;
    Defaults& defaults_;
    EditorView& view_;
    std::vector<Dev> devs_;
    ChannelNames model_;
    // The device and side the model, the selection and the shown rows belong to.
    std::optional<SideKey> side_;
    QString filter_;
    std::vector<int> shown_;
    std::vector<QString> filterIndex_; // built on the first filtering after a reload
    bool filterIndexValid_ = false;
    std::vector<int> selected_;
    bool countShown_ = false; // the status line says how many rows the filter shows
    std::optional<EditTarget> editing_;
    std::function<void(LabelStep)> recorder_;
};
