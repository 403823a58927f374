#pragma once

#include <QHeaderView>

// A header whose sections are measured in the font their titles are painted
// in. Qt's own header measures them in the bold version of that font, which
// loads a font only to size the header; a bold face as tall as the regular one
// (as in the usual families) leaves the header as tall as Qt makes it. Honours
// a model's font, size hint and picture for a section; shows no sort
// indicator.
class ShownFontHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit ShownFontHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
