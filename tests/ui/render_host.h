#pragma once
// A plain window that shows widgets under the application theme and reports the colours drawn.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QVBoxLayout>
#include <QWidget>

namespace qv::test {

class RenderHost {
public:
    RenderHost() : layout_(new QVBoxLayout(&window_)) { window_.resize(360, 120); }

    template <class W>
    W* add(W* widget) {
        layout_->addWidget(widget);
        return widget;
    }

    // Shows the window and lets queued work (polish, relayout) finish.
    void show() {
        window_.show();
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    // The colour at `point` of `widget`, in the widget's own coordinates.
    QColor colour_at(const QWidget* widget, QPoint point) {
        const QImage image = window_.grab().toImage();
        return image.pixelColor(widget->mapTo(&window_, point));
    }

    QWidget& window() { return window_; }

private:
    QWidget window_;
    QVBoxLayout* layout_;
};

}  // namespace qv::test
