/*
 * Keeps one image and draws it in paintEvent(), in the rectangle that fitProportionally() works
 * out from the image's device-independent size and the widget's.
 */
#include "app/ImageView.h"

#include <QPainter>

QRectF fitProportionally(QSizeF size, const QRectF& bounds) {
    if (size.isEmpty())
        return {};
    const QSizeF scaled = size.scaled(bounds.size(), Qt::KeepAspectRatio);
    // A 200x100 image in 100x100 bounds scales to 100x50 and starts 25 down.
    return {bounds.x() + (bounds.width() - scaled.width()) / 2,
            bounds.y() + (bounds.height() - scaled.height()) / 2, scaled.width(), scaled.height()};
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitProportionally(image_.deviceIndependentSize(), rect()), image_);
}
