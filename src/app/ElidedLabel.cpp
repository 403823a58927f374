/*
 * Draws plain text cut with an ellipsis to fit the label, on one line or wrapped, and offers the
 * whole text as a tooltip when it was cut. layoutText() alone decides the lines and whether they
 * are cut; painting, shownLines() and isElided() all go through it. A tooltip that cannot be
 * settled yet is marked stale, and the next paint or tooltip event settles it.
 */
#include "app/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

// QLabel::setText() is not virtual, so a call through a QLabel pointer bypasses this and leaves
// the tooltip as it was.
void ElidedLabel::setText(const QString& text) {
    QLabel::setText(text);
    updateToolTip();
}

void ElidedLabel::setWrapping(bool wrapping) {
    wrapping_ = wrapping;
    updateToolTip();
    update();
}

ElidedLabel::Layout ElidedLabel::layoutText() const {
    const QRect r = contentsRect();
    const QFontMetrics fm = fontMetrics();
    const QString whole = text();
    if (!wrapping_) {
        const QString shown = fm.elidedText(whole, Qt::ElideRight, r.width());
        return {{shown}, shown != whole};
    }
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<std::pair<int, int>> ranges;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the next createLine(), since it decides how much text
        // this line takes.
        line.setLineWidth(r.width());
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // At least one line is shown, even in a label lower than a line, and the inner max keeps the
    // division from being by zero. A height of 50 with a spacing of 16 gives 3 lines.
    const auto fits = static_cast<qsizetype>(std::max(1, r.height() / std::max(1, fm.lineSpacing())));
    Layout out;
    for (qsizetype i = 0; i < ranges.size() && i < fits; ++i) {
        // With five wrapped lines and room for three, the first two are kept as wrapped and the
        // third gets everything from its start on. simplified() turns line breaks in that rest
        // into spaces, so it can be drawn as one line.
        if (i == fits - 1 && ranges.size() > fits) {
            // The last line that fits takes the rest of the text, cut at its end.
            out.lines << fm.elidedText(whole.mid(ranges[i].first).simplified(), Qt::ElideRight, r.width());
            out.elided = true;
        } else {
            out.lines << whole.mid(ranges[i].first, ranges[i].second).trimmed();
        }
    }
    return out;
}

QStringList ElidedLabel::shownLines() const {
    return layoutText().lines;
}

bool ElidedLabel::isElided() const {
    return layoutText().elided;
}

void ElidedLabel::updateToolTip() {
    // Laying out the text costs as much as painting it. A label not on screen
    // shows no tooltip, so while the window is being built the tooltip waits
    // for the label's first paint, which lays the text out anyway.
    if (!isVisible()) {
        toolTipStale_ = true;
        return;
    }
    showWholeTextWhen(isElided());
}

void ElidedLabel::showWholeTextWhen(bool elided) {
    // Both the deferred and the direct path end here, so the mark is cleared in one place.
    toolTipStale_ = false;
    setToolTip(elided ? text() : QString());
}

bool ElidedLabel::event(QEvent* event) {
    // A tooltip can be asked for before the first paint has settled it, so it is brought up to
    // date before QLabel shows it.
    if (event->type() == QEvent::ToolTip && toolTipStale_)
        showWholeTextWhen(isElided());
    return QLabel::event(event);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Another font changes the text's width and line height, and with them whether it is cut.
    if (event->type() == QEvent::FontChange)
        updateToolTip();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect();
    // An enabled label uses the Active colours even in an inactive window, so its text does not
    // dim there.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.setFont(font());
    const Layout layout = layoutText();
    // This layout is reused for the tooltip, which saves laying the text out twice.
    if (toolTipStale_)
        showWholeTextWhen(layout.elided);
    const QStringList& lines = layout.lines;
    if (!wrapping_) {
        p.drawText(r, static_cast<int>(alignment()) | Qt::TextSingleLine, lines.value(0));
        return;
    }
    const int spacing = fontMetrics().lineSpacing();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect line(r.left(), r.top() + static_cast<int>(i) * spacing, r.width(), spacing);
        // Wrapped lines are stacked from the top, so only the horizontal part of the alignment is
        // used; the vertical part would have no effect on the block.
        p.drawText(line,
                   static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter |
                       Qt::TextSingleLine,
                   lines[i]);
    }
}
