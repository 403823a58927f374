#pragma once

#include "audio/Dev.h"

#include <QString>
#include <vector>

// What the channel editor needs of the window: the selection it reads afresh
// on every use, and the views it fills. The window implements it; tests use a
// plain recording object.
class EditorView {
public:
    virtual ~EditorView() = default;

    // Sidebar: the selected row, negative when none.
    virtual int selectedDeviceRow() const = 0;
    virtual void reloadDeviceList() = 0;
    // Replaces the selection with exactly this row and scrolls it into view.
    virtual void selectDeviceRow(int row) = 0;

    // Side switch: segment 0 is the input side, 1 the output side.
    virtual int selectedSegment() const = 0;
    virtual void selectSegment(int segment) = 0;
    virtual void setSegmentEnabled(int segment, bool enabled) = 0;

    // Header above the channel table.
    virtual void setDeviceTitle(const QString& title) = 0;
    virtual void setDeviceSubtitle(const QString& subtitle) = 0;
    virtual void showDeviceIcon(const Dev& dev) = 0;

    virtual void setStatus(const QString& text) = 0;

    // Channel table: every cell, the rows shown and the selected channels are
    // read again from the editor. An open label field keeps its text.
    virtual void reloadChannelTable() = 0;
    // Only the selected channels changed.
    virtual void showChannelSelection() = 0;
    virtual void setRestoreEnabled(bool enabled) = 0;

    // The label field: opened over a channel's label with its whole text
    // selected, and closed without handing anything back.
    virtual void openLabelEditor(int row, const QString& text) = 0;
    virtual void closeLabelEditor() = 0;
};
