#pragma once

#include <QImage>
#include <QWidget>

// Shows one image scaled proportionally up or down to fit, centred.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// The rectangle an image of `size` takes when scaled proportionally to fit `bounds`, centred.
QRectF fitProportionally(QSizeF size, const QRectF& bounds);
