/*
 * Turns double-clicks and keys into editRequested() and hosts one LabelField over a name cell.
 * openLabelField() remembers the channel rather than the row, so placeLabelField() can find the
 * cell again after rows move, and it installs an application-wide event filter that
 * closeLabelField() removes. The end of an edit is only reported, through labelFinished or
 * labelCancelled; the field stays open until closeLabelField() is called.
 */
#include "app/ChannelTableView.h"

#include "app/ChannelRowDelegate.h"
#include "app/ChannelTableModel.h"
#include "app/LabelField.h"
#include "app/ShownFontHeaderView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScrollBar>

ChannelTableView::ChannelTableView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new ShownFontHeaderView(Qt::Horizontal, this));
    // The doubleClicked signal carries no button, so the handler reads the one that
    // mouseDoubleClickEvent() stored.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (doubleClickButton_ == Qt::LeftButton && index.isValid())
            Q_EMIT editRequested(index.row());
    });
}

ChannelTableModel* ChannelTableView::channelModel() const {
    return qobject_cast<ChannelTableModel*>(model());
}

void ChannelTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the primary button edits; the view reports every button alike.
    doubleClickButton_ = event->button();
    // The base class emits doubleClicked during this call, so the button has to be stored before
    // it and cleared only after it.
    QTableView::mouseDoubleClickEvent(event);
    doubleClickButton_ = Qt::NoButton;
}

void ChannelTableView::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad arrives with KeypadModifier set; masking it lets that key count as
    // unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool editKey =
        event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (editKey && mods == Qt::NoModifier && selectionModel()) {
        // The current row when it is selected, else the first selected one.
        int row = -1;
        const QModelIndex current = currentIndex();
        if (current.isValid() && selectionModel()->isRowSelected(current.row(), {}))
            row = current.row();
        else if (const QModelIndexList rows = selectionModel()->selectedRows(); !rows.isEmpty())
            row = std::min_element(rows.begin(), rows.end())->row();
        if (row >= 0) {
            // Returning without the base class keeps it from handling the same key too, such as
            // starting its own edit on F2.
            event->accept();
            Q_EMIT editRequested(row);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void ChannelTableView::openLabelField(int channel, const QString& text) {
    ChannelTableModel* rows = channelModel();
    const int row = rows ? rows->rowOf(channel) : -1;
    if (row < 0)
        return;
    // A field that is already open is reused for the new channel, which avoids a second set of
    // connections.
    if (!field_) {
        field_ = new LabelField(viewport());
        connect(field_, &LabelField::finished, this, &ChannelTableView::finish);
        connect(field_, &LabelField::cancelled, this, &ChannelTableView::labelCancelled);
        qApp->installEventFilter(this);
    }
    fieldChannel_ = channel;
    const QModelIndex label = rows->index(row, static_cast<int>(Column::Name));
    field_->setFont(label.data(Qt::FontRole).value<QFont>());
    field_->setText(text);
    field_->selectAll();
    // The label cell becomes the current one, so the keys go on from there.
    selectionModel()->setCurrentIndex(label, QItemSelectionModel::NoUpdate);
    // Scrolling comes before placing, because the field's position is taken from where the cell is
    // visible now.
    scrollTo(label);
    placeLabelField();
    field_->show();
    field_->setFocus(Qt::OtherFocusReason);
}

void ChannelTableView::closeLabelField() {
    if (!field_)
        return;
    LabelField* field = field_;
    // field_ is cleared first, so anything that calls back in while the field is closing finds
    // none and returns early.
    field_ = nullptr;
    fieldChannel_ = -1;
    qApp->removeEventFilter(this);
    disconnect(field, nullptr, this, nullptr);
    // The keyboard goes on in the table, unless the focus has already moved
    // on to where the user clicked.
    if (window()->focusWidget() == field)
        setFocus(Qt::OtherFocusReason);
    // Deletion is deferred, so without this a search by object name could still find the old
    // field.
    field->setObjectName(QString());
    field->hide();
    // Closing can be the answer to the field's own signal, while its code is still running, so it
    // must not be deleted at once.
    field->deleteLater();
}

void ChannelTableView::placeLabelField() {
    ChannelTableModel* rows = channelModel();
    if (!field_ || !rows)
        return;
    const int row = rows->rowOf(fieldChannel_);
    if (row < 0)
        return;
    const QRect cell = visualRect(rows->index(row, static_cast<int>(Column::Name)));
    const int inset = ChannelRowDelegate::textInset - 3;
    const int height = field_->sizeHint().height();
    QRect r = cell.adjusted(inset, 0, -inset, 0);
    // setTop() keeps the bottom edge and so changes the height, which is why setHeight() follows.
    // A cell at y 100, 30 high, has its centre at 114; a field 22 high then starts at 103.
    r.setTop(cell.center().y() - height / 2);
    r.setHeight(height);
    field_->setGeometry(r);
}

// Qt calls this when cells may have moved or changed size, which keeps the field on its label.
void ChannelTableView::updateEditorGeometries() {
    QTableView::updateEditorGeometries();
    placeLabelField();
}

void ChannelTableView::finish(EditMove move) {
    if (!field_)
        return;
    Q_EMIT labelFinished(field_->text(), move);
}

bool ChannelTableView::clickFinishesField(QWidget* target) const {
    // Clicks in other windows, such as a dialog or a popup menu, leave the field open.
    if (!field_ || !target || target->window() != window())
        return false;
    if (target == field_ || field_->isAncestorOf(target))
        return false;
    // Scrolling the table keeps the field; so does opening a menu.
    for (const QWidget* kept : {static_cast<const QWidget*>(verticalScrollBar()),
                                static_cast<const QWidget*>(horizontalScrollBar())}) {
        if (target == kept || kept->isAncestorOf(target))
            return false;
    }
    for (const QWidget* w = target; w; w = w->parentWidget()) {
        if (qobject_cast<const QMenuBar*>(w))
            return false;
    }
    return true;
}

bool ChannelTableView::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        watched->isWidgetType() && clickFinishesField(static_cast<QWidget*>(watched)))
        finish(EditMove::Stay);
    // The event is passed on, not swallowed, so the click still does its own work after the field
    // has reported.
    return QTableView::eventFilter(watched, event);
}
