#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"
#include "editor/ChannelNames.h"

#include <QString>
#include <optional>
#include <vector>

class Defaults;
class EditorView;

// The channel editor's rules: which device and side are shown, the channel
// name model and where originals are learned, renaming and restoring. It
// reads the selection from the view on every use and keeps nothing else
// about it.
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

    // Rename and restore.
    void apply(int row, const QString& text);
    std::optional<QString> restore(const Dev& dev, std::int64_t ch);
    void restoreSelected();

private:
    Hal& hal_;
    Defaults& defaults_;
    EditorView& view_;
    std::vector<Dev> devs_;
    ChannelNames model_;
};
