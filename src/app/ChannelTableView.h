#pragma once

#include "app/LabelField.h"
#include "editor/ChannelEditor.h"

#include <QPointer>
#include <QTableView>

class ChannelTableModel;

// The channel table: rows of channels, a label field over one of them while
// it is being edited, and the keys and clicks that start editing. A primary
// button double-click, F2 or Enter asks for an edit; the field is opened and
// closed by whoever answers. While it is open, a click anywhere else in the
// window finishes it before the click does anything (scrolling the table and
// opening a menu do not).
class ChannelTableView : public QTableView {
    Q_OBJECT
public:
    explicit ChannelTableView(QWidget* parent = nullptr);

    ChannelTableModel* channelModel() const;

    // The field over the label of `channel` (a channel index the model
    // shows), holding `text`, all of it selected, with the keyboard focus.
    void openLabelField(int channel, const QString& text);
    // Closes it without handing anything back.
    void closeLabelField();
    LabelField* labelField() const { return field_; }
    // Puts the field back over its channel's label after the rows moved.
    void placeLabelField();

Q_SIGNALS:
    void editRequested(int row);
    void labelFinished(const QString& text, EditMove move);
    void labelCancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void updateEditorGeometries() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(EditMove move);
    bool clickFinishesField(QWidget* target) const;

    QPointer<LabelField> field_;
    int fieldChannel_ = -1;
    Qt::MouseButton doubleClickButton_ = Qt::NoButton;
};
